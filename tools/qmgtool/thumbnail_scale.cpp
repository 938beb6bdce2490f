#include "tools/qmgtool/thumbnail_scale.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

namespace {

// Along one axis, lengths are counted in units of 1 / thumbLength source
// pixels: source pixel s spans [s x thumb, (s + 1) x thumb), thumbnail
// pixel t spans [t x length, (t + 1) x length). Since thumb <= length, a
// source pixel meets at most two thumbnail pixels: `first` and the next.
struct AxisShare {
    int32_t first;        // the thumbnail pixel where the source pixel begins
    uint32_t firstWeight; // units of it inside `first`; the rest of thumb in first + 1
};

std::vector<AxisShare> AxisShares(int32_t length, int32_t thumb) {
    std::vector<AxisShare> shares(static_cast<size_t>(length));
    for (int32_t s = 0; s < length; ++s) {
        const int64_t begin = int64_t(s) * thumb;
        const int32_t first = int32_t(begin / length);
        const int64_t firstEnd = int64_t(first + 1) * length;
        const int64_t end = begin + thumb;
        shares[size_t(s)] = {first, uint32_t((end < firstEnd ? end : firstEnd) - begin)};
    }
    return shares;
}

// The weighted sums of one source row, channel by channel, into `sums`
// (3 x thumbWidth, zeroed by the caller).
void AddRow(const uint8_t* row, int32_t width, int32_t depth, const uint8_t* palette,
            const std::vector<AxisShare>& columns, uint32_t thumbWidth, uint64_t* sums) {
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t* colour = depth == 8 ? palette + 4 * size_t(row[x]) : row + 3 * size_t(x);
        const AxisShare share = columns[size_t(x)];
        uint64_t* first = sums + 3 * size_t(share.first);
        first[0] += uint64_t(share.firstWeight) * colour[0];
        first[1] += uint64_t(share.firstWeight) * colour[1];
        first[2] += uint64_t(share.firstWeight) * colour[2];
        const uint32_t rest = thumbWidth - share.firstWeight;
        if (rest != 0) {
            first[3] += uint64_t(rest) * colour[0];
            first[4] += uint64_t(rest) * colour[1];
            first[5] += uint64_t(rest) * colour[2];
        }
    }
}

} // namespace

void ThumbnailSize(int32_t width, int32_t height, int32_t limit, int32_t* thumbWidth,
                   int32_t* thumbHeight) {
    *thumbWidth = width;
    *thumbHeight = height;
    const int32_t longer = width > height ? width : height;
    if (longer <= limit)
        return;
    const int32_t shorter = width > height ? height : width;
    int64_t scaled = (2 * int64_t(shorter) * limit + longer) / (2 * int64_t(longer));
    if (scaled < 1)
        scaled = 1;
    *thumbWidth = width > height ? limit : int32_t(scaled);
    *thumbHeight = width > height ? int32_t(scaled) : limit;
}

bool ScaleByAreaAverage(const uint8_t* source, int32_t width, int32_t height, int32_t depth,
                        const uint8_t* palette, uint8_t* out, int32_t thumbWidth,
                        int32_t thumbHeight) {
    try {
        const std::vector<AxisShare> columns = AxisShares(width, thumbWidth);
        const std::vector<AxisShare> rows = AxisShares(height, thumbHeight);
        const size_t sumCount = 3 * size_t(thumbWidth);
        std::vector<uint64_t> rowSums(sumCount + 3);
        // Sums of the thumbnail row being filled and of the next, which the
        // source row at their border shares.
        std::vector<uint64_t> current(sumCount), next(sumCount);
        const size_t sourceRow = size_t(width) * (depth == 8 ? 1 : 3);
        const uint64_t area = uint64_t(width) * uint64_t(height);
        int32_t filling = 0;
        for (int32_t y = 0; y < height; ++y) {
            std::fill(rowSums.begin(), rowSums.end(), 0);
            AddRow(source + size_t(y) * sourceRow, width, depth, palette, columns,
                   uint32_t(thumbWidth), rowSums.data());
            const AxisShare share = rows[size_t(y)];
            const uint64_t rest = uint64_t(thumbHeight) - share.firstWeight;
            for (size_t at = 0; at < sumCount; ++at) {
                current[at] += share.firstWeight * rowSums[at];
                next[at] += rest * rowSums[at];
            }
            // The thumbnail row is complete once a source row reaches its end.
            const bool rowEnds =
                rest != 0 || int64_t(y + 1) * thumbHeight == int64_t(filling + 1) * height;
            if (!rowEnds)
                continue;
            uint8_t* target = out + size_t(filling) * sumCount;
            for (size_t at = 0; at < sumCount; ++at)
                target[at] = uint8_t((current[at] + area / 2) / area);
            current.swap(next);
            std::fill(next.begin(), next.end(), 0);
            filling += 1;
            if (filling == thumbHeight)
                break;
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

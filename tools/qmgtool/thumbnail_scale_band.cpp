// The thumbnail from decoded pixels: the records go through the picture's
// own run decoder a band of rows at a time, into a buffer that stays in the
// cache; each row is summed into the thumbnail columns with weights worked
// out once per column, and the row sums into the thumbnail rows.

#include "tools/qmgtool/thumbnail_scale.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "image/qmg_format.h"

namespace {

// Large enough that the work per band is small beside its pixels, small
// enough that the band stays in the cache between decoding and summing.
constexpr size_t BandBytes = 64 * 1024;

// At depth 8 the whole pixels of one column are summed in one 64-bit word,
// blue, green and red in lanes of 21 bits, through a palette packed the
// same way: one add a pixel, for up to LaneLimit pixels.
constexpr int LaneBits = 21;
constexpr uint64_t LaneMask = (uint64_t(1) << LaneBits) - 1;
constexpr uint64_t LaneLimit = LaneMask / 255;

// Along a row, lengths are counted in units of 1 / thumbWidth source
// pixels: source pixel x spans [x thumbWidth, (x + 1) thumbWidth),
// thumbnail column t spans [t width, (t + 1) width). Column t covers source
// pixel `first` by firstWeight units, the `whole` pixels after it wholly,
// and the next one by lastWeight units (0: none).
struct ColumnSpan {
    int32_t first;
    int32_t whole;
    uint32_t firstWeight;
    uint32_t lastWeight;
};

std::vector<ColumnSpan> ColumnSpans(int32_t width, int32_t thumbWidth) {
    std::vector<ColumnSpan> spans(static_cast<size_t>(thumbWidth));
    for (int32_t t = 0; t < thumbWidth; ++t) {
        const int64_t begin = int64_t(t) * width;
        const int64_t end = begin + width;
        const int64_t first = begin / thumbWidth;
        const int64_t firstEnd = (first + 1) * thumbWidth;
        ColumnSpan& span = spans[size_t(t)];
        span.first = int32_t(first);
        if (end <= firstEnd) {
            span.whole = 0;
            span.firstWeight = uint32_t(end - begin);
            span.lastWeight = 0;
            continue;
        }
        const int64_t last = (end - 1) / thumbWidth;
        span.whole = int32_t(last - first - 1);
        span.firstWeight = uint32_t(firstEnd - begin);
        span.lastWeight = uint32_t(end - last * thumbWidth);
    }
    return spans;
}

uint64_t PackColour(const uint8_t* colour) {
    return uint64_t(colour[0]) | uint64_t(colour[1]) << LaneBits |
           uint64_t(colour[2]) << (2 * LaneBits);
}

// sums[0..2] = weight x each lane of `packed`, added.
void AddLanes(uint64_t* sums, uint64_t weight, uint64_t packed) {
    sums[0] += weight * (packed & LaneMask);
    sums[1] += weight * (packed >> LaneBits & LaneMask);
    sums[2] += weight * (packed >> (2 * LaneBits));
}

void AddChannels(uint64_t* sums, uint64_t weight, const uint8_t* colour) {
    sums[0] += weight * colour[0];
    sums[1] += weight * colour[1];
    sums[2] += weight * colour[2];
}

// A whole row of palette indices into three sums a column, in units.
void SumRow8(const uint8_t* row, const uint64_t* palette, const std::vector<ColumnSpan>& spans,
             uint64_t thumbWidth, uint64_t* sums) {
    for (const ColumnSpan& span : spans) {
        const uint8_t* pixel = row + span.first;
        uint64_t whole = 0;
        for (int32_t k = 1; k <= span.whole; ++k)
            whole += palette[pixel[k]];
        sums[0] = sums[1] = sums[2] = 0;
        AddLanes(sums, span.firstWeight, palette[pixel[0]]);
        AddLanes(sums, thumbWidth, whole);
        if (span.lastWeight != 0)
            AddLanes(sums, span.lastWeight, palette[pixel[span.whole + 1]]);
        sums += 3;
    }
}

// A whole row of blue, green, red into three sums a column, in units.
void SumRow24(const uint8_t* row, const std::vector<ColumnSpan>& spans, uint64_t thumbWidth,
              uint64_t* sums) {
    for (const ColumnSpan& span : spans) {
        const uint8_t* pixel = row + 3 * size_t(span.first);
        uint32_t blue = 0, green = 0, red = 0;
        for (int32_t k = 1; k <= span.whole; ++k) {
            blue += pixel[3 * k];
            green += pixel[3 * k + 1];
            red += pixel[3 * k + 2];
        }
        sums[0] = uint64_t(blue) * thumbWidth;
        sums[1] = uint64_t(green) * thumbWidth;
        sums[2] = uint64_t(red) * thumbWidth;
        AddChannels(sums, span.firstWeight, pixel);
        if (span.lastWeight != 0)
            AddChannels(sums, span.lastWeight, pixel + 3 * size_t(span.whole + 1));
        sums += 3;
    }
}

// The row where the records end: its first `covered` pixels, the rest black
// as in the other way of summing. One row of a picture, so it may go pixel
// by pixel.
void SumRowPrefix(const uint8_t* row, int32_t covered, const ThumbnailSource& source,
                  int32_t thumbWidth, uint64_t* sums) {
    std::fill(sums, sums + 3 * size_t(thumbWidth), 0);
    const int64_t width = source.width;
    for (int32_t x = 0; x < covered; ++x) {
        const uint8_t* colour =
            source.depth == 8 ? source.palette + 4 * size_t(row[x]) : row + 3 * size_t(x);
        const int64_t begin = int64_t(x) * thumbWidth;
        const int64_t end = begin + thumbWidth;
        const int64_t column = begin / width;
        const int64_t inFirst = std::min(end, (column + 1) * width) - begin;
        AddChannels(sums + 3 * column, uint64_t(inFirst), colour);
        if (inFirst != thumbWidth)
            AddChannels(sums + 3 * (column + 1), uint64_t(thumbWidth - inFirst), colour);
    }
}

// Where the decoding of the records stands between bands: the next whole
// record, and the pixels still owed by the run that the last band cut.
struct RecordCursor {
    const uint8_t* record;
    const uint8_t* end; // after the last whole record
    size_t recordSize;  // 2 or 4
    uint8_t colour[3];  // the cut run's value
    uint32_t left;      // its pixels not yet written
};

// The records from `record` on whose counts add up to `pixels`, or all
// that are left: returns the end of the last one taken, and in `reached`
// their count (at least `pixels` unless the records ran out).
template <size_t recordSize>
const uint8_t* RecordsCovering(const uint8_t* record, const uint8_t* end, uint64_t pixels,
                               uint64_t* reached) {
    constexpr size_t block = 16;
    uint64_t sum = 0;
    // Counts are summed a block of records at a time while the block stays
    // short of the band: one test a block.
    while (size_t(end - record) >= block * recordSize) {
        uint32_t blockSum = 0;
        for (size_t k = 0; k < block; ++k)
            blockSum += record[k * recordSize + recordSize - 1];
        if (sum + blockSum >= pixels)
            break;
        sum += blockSum;
        record += block * recordSize;
    }
    while (record != end && sum < pixels) {
        sum += record[recordSize - 1];
        record += recordSize;
    }
    *reached = sum;
    return record;
}

// Decodes the next `pixels` pixels into `band`; returns how many of them
// the records cover. The rest of the band is left as it was.
size_t DecodeBand(RecordCursor* cursor, int32_t depth, uint8_t* band, size_t pixels) {
    const size_t bytesPerPixel = depth == 8 ? 1 : 3;
    size_t filled = std::min<size_t>(cursor->left, pixels);
    for (size_t at = 0; at < filled; ++at)
        std::memcpy(band + at * bytesPerPixel, cursor->colour, bytesPerPixel);
    cursor->left -= uint32_t(filled);
    if (filled == pixels)
        return filled;
    const uint64_t needed = pixels - filled;
    uint64_t reached = 0;
    const uint8_t* begin = cursor->record;
    cursor->record = cursor->recordSize == 2
                         ? RecordsCovering<2>(begin, cursor->end, needed, &reached)
                         : RecordsCovering<4>(begin, cursor->end, needed, &reached);
    DecodeQmgRuns(begin, size_t(cursor->record - begin), depth, band + filled * bytesPerPixel,
                  size_t(needed) * bytesPerPixel);
    if (reached > needed) {
        const uint8_t* cut = cursor->record - cursor->recordSize;
        std::memcpy(cursor->colour, cut, bytesPerPixel);
        cursor->left = uint32_t(reached - needed);
        return pixels;
    }
    return filled + size_t(reached);
}

struct RowMerger {
    int32_t height, thumbHeight;
    size_t sumCount;                     // 3 x thumbWidth
    std::vector<uint64_t> current, next; // the thumbnail row being filled and the one after
    int32_t filling;                     // the thumbnail row in `current`
    uint64_t area;                       // units in one thumbnail pixel
    uint8_t* out;
};

// Source row y, summed into `rowSums` (units along the row), joins the
// thumbnail rows it meets: thumbnail row j spans [j height, (j + 1) height)
// in units of 1 / thumbHeight source rows. A thumbnail row that it
// completes is written out.
void MergeRow(RowMerger* m, int32_t y, const uint64_t* rowSums) {
    const int64_t begin = int64_t(y) * m->thumbHeight;
    const int64_t rowEnd = int64_t(m->filling + 1) * m->height;
    const uint64_t inCurrent = uint64_t(std::min<int64_t>(begin + m->thumbHeight, rowEnd) - begin);
    const uint64_t inNext = uint64_t(m->thumbHeight) - inCurrent;
    for (size_t at = 0; at < m->sumCount; ++at)
        m->current[at] += inCurrent * rowSums[at];
    if (inNext != 0)
        for (size_t at = 0; at < m->sumCount; ++at)
            m->next[at] += inNext * rowSums[at];
    if (begin + m->thumbHeight < rowEnd)
        return;
    WriteRoundedMeans(m->current.data(), m->sumCount, m->area,
                      m->out + size_t(m->filling) * m->sumCount);
    m->current.swap(m->next);
    std::fill(m->next.begin(), m->next.end(), 0);
    m->filling += 1;
}

} // namespace

bool BandsCanScale(const ThumbnailSource& source, int32_t thumbWidth) {
    const size_t rowSize = size_t(source.width) * (source.depth == 8 ? 1 : 3);
    // One column's whole pixels in one packed word at depth 8, in 32-bit
    // sums at depth 24: a row of at most MaxBandBytes keeps both.
    return rowSize <= MaxBandBytes &&
           (source.depth != 8 || uint64_t(source.width) / uint64_t(thumbWidth) + 2 <= LaneLimit);
}

bool ScaleByAreaAverageInBands(const ThumbnailSource& source, uint8_t* out, int32_t thumbWidth,
                               int32_t thumbHeight) {
    const size_t bytesPerPixel = source.depth == 8 ? 1 : 3;
    const size_t rowSize = size_t(source.width) * bytesPerPixel;
    const int32_t bandRows =
        int32_t(std::clamp<size_t>(BandBytes / rowSize, 1, size_t(source.height)));
    const size_t sumCount = 3 * size_t(thumbWidth);
    std::vector<ColumnSpan> spans;
    std::vector<uint8_t> band;
    std::vector<uint64_t> rowSums;
    RowMerger merger = {source.height,
                        thumbHeight,
                        sumCount,
                        {},
                        {},
                        0,
                        uint64_t(source.width) * uint64_t(source.height),
                        out};
    try {
        spans = ColumnSpans(source.width, thumbWidth);
        band.assign(rowSize * size_t(bandRows), 0);
        // Three more: a pixel in the last column of the row where the
        // records end adds a zero weight beyond it.
        rowSums.assign(sumCount + 3, 0);
        merger.current.assign(sumCount, 0);
        merger.next.assign(sumCount, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint64_t palette[256] = {};
    if (source.depth == 8)
        for (int entry = 0; entry < 256; ++entry)
            palette[entry] = PackColour(source.palette + 4 * entry);

    const size_t recordSize = source.depth == 8 ? 2 : 4;
    RecordCursor cursor = {source.runs,
                           source.runs + source.runsSize / recordSize * recordSize,
                           recordSize,
                           {0, 0, 0},
                           0};
    for (int32_t top = 0; top < source.height; top += bandRows) {
        const int32_t rows = std::min(bandRows, source.height - top);
        const size_t covered =
            DecodeBand(&cursor, source.depth, band.data(), size_t(rows) * size_t(source.width));
        for (int32_t r = 0; r < rows; ++r) {
            const uint8_t* row = band.data() + size_t(r) * rowSize;
            const size_t rowStart = size_t(r) * size_t(source.width);
            if (covered >= rowStart + size_t(source.width)) {
                if (source.depth == 8)
                    SumRow8(row, palette, spans, uint64_t(thumbWidth), rowSums.data());
                else
                    SumRow24(row, spans, uint64_t(thumbWidth), rowSums.data());
            } else {
                const size_t inRow = covered > rowStart ? covered - rowStart : 0;
                SumRowPrefix(row, int32_t(inRow), source, thumbWidth, rowSums.data());
            }
            MergeRow(&merger, top + r, rowSums.data());
        }
    }
    return true;
}

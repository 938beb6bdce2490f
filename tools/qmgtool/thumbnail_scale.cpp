#include "tools/qmgtool/thumbnail_scale.h"

#include <algorithm>
#include <new>
#include <thread>
#include <vector>

#include "tools/qmgtool/thumbnail_scale_cursor.h"

namespace {

constexpr unsigned MaxThumbnailThreads = 8;

// Along one axis, lengths are counted in units of 1 / thumb source pixels:
// source pixel s spans [s x thumb, (s + 1) x thumb), thumbnail pixel t
// spans [t x length, (t + 1) x length). Since thumb <= length, a source
// pixel meets at most two thumbnail pixels: `first` and the next. Worked
// out when needed, not kept for every source pixel: a file of a few bytes
// may claim a picture of some billion rows.
struct AxisShare {
    int32_t first;        // the thumbnail pixel where the source pixel begins
    uint32_t firstWeight; // units of it inside `first`; the rest of thumb in first + 1
};

AxisShare ShareOf(int32_t s, int32_t length, int32_t thumb) {
    const int64_t begin = int64_t(s) * thumb;
    const int32_t first = int32_t(begin / length);
    const int64_t firstEnd = int64_t(first + 1) * length;
    return {first, uint32_t(std::min(begin + thumb, firstEnd) - begin)};
}

// The source pixels [begin, end) that lie wholly inside thumbnail pixel t.
struct WholePixels {
    int32_t begin, end;
};

WholePixels WholePixelsOf(int32_t t, int32_t length, int32_t thumb) {
    return {int32_t((int64_t(t) * length + thumb - 1) / thumb),
            int32_t(int64_t(t + 1) * length / thumb)};
}

void AddColour(uint64_t* sums, uint64_t weight, const uint8_t* colour) {
    sums[0] += weight * colour[0];
    sums[1] += weight * colour[1];
    sums[2] += weight * colour[2];
}

struct Shrinking {
    const ThumbnailSource* source;
    int32_t thumbWidth, thumbHeight;
    std::vector<uint64_t> rowSums;       // the source row under way, by column
    std::vector<uint64_t> current, next; // the thumbnail row being filled and the one after
    int32_t filling;                     // the thumbnail row in `current`
    uint8_t* out;
};

// Pixels [x, x + count) of the row under way, all of `colour`.
void AddRun(Shrinking* s, int32_t x, const uint8_t* colour, int32_t count) {
    const AxisShare head = ShareOf(x, s->source->width, s->thumbWidth);
    const uint32_t thumb = uint32_t(s->thumbWidth);
    uint64_t* sums = s->rowSums.data();
    if (count == 1) {
        AddColour(sums + 3 * size_t(head.first), head.firstWeight, colour);
        if (head.firstWeight != thumb)
            AddColour(sums + 3 * size_t(head.first + 1), thumb - head.firstWeight, colour);
        return;
    }
    // The run spans [x x thumb, (x + count) x thumb) in units; each column
    // it meets takes its overlap.
    const int64_t width = s->source->width;
    const int64_t begin = int64_t(x) * thumb;
    const int64_t end = int64_t(x + count) * thumb;
    const AxisShare tail = ShareOf(x + count - 1, s->source->width, s->thumbWidth);
    const int32_t last = tail.first + (tail.firstWeight != thumb ? 1 : 0);
    for (int32_t column = head.first; column <= last; ++column) {
        const int64_t overlap =
            std::min(end, int64_t(column + 1) * width) - std::max(begin, int64_t(column) * width);
        AddColour(sums + 3 * size_t(column), uint64_t(overlap), colour);
    }
}

// The thumbnail row being filled has all its rows: out with it.
void CompleteRow(Shrinking* s) {
    const size_t sumCount = 3 * size_t(s->thumbWidth);
    const uint64_t area = uint64_t(s->source->width) * uint64_t(s->source->height);
    WriteRoundedMeans(s->current.data(), sumCount, area, s->out + size_t(s->filling) * sumCount);
    s->current.swap(s->next);
    std::fill(s->next.begin(), s->next.end(), 0);
    s->filling += 1;
}

// Source row y, summed in rowSums, joins the thumbnail rows it meets, and a
// thumbnail row that it completes is written out. rowSums is left as it is.
// Thumbnail row j spans [j height, (j + 1) height) in units of 1 /
// thumbHeight source rows, and the row begins inside the one being filled.
void JoinRow(Shrinking* s, int32_t y) {
    const int64_t begin = int64_t(y) * s->thumbHeight;
    const int64_t end = begin + s->thumbHeight;
    const int64_t rowEnd = int64_t(s->filling + 1) * s->source->height;
    const uint64_t inCurrent = uint64_t(std::min(end, rowEnd) - begin);
    const uint64_t rest = uint64_t(s->thumbHeight) - inCurrent;
    const size_t sumCount = 3 * size_t(s->thumbWidth);
    for (size_t at = 0; at < sumCount; ++at) {
        s->current[at] += inCurrent * s->rowSums[at];
        s->next[at] += rest * s->rowSums[at];
    }
    if (end >= rowEnd)
        CompleteRow(s);
}

// Source rows [y, end), all alike and summed in rowSums: those that lie
// wholly inside one thumbnail row join it together, so that the rows no
// run reaches cost as many steps as the thumbnail has rows.
void JoinAlikeRows(Shrinking* s, int32_t y, int32_t end) {
    const size_t sumCount = 3 * size_t(s->thumbWidth);
    while (y < end) {
        const int64_t rowEnd = int64_t(s->filling + 1) * s->source->height;
        const int64_t inside = std::min<int64_t>(end, rowEnd / s->thumbHeight) - y;
        if (inside <= 0) {
            JoinRow(s, y);
            y += 1;
            continue;
        }
        const uint64_t weight = uint64_t(inside) * uint64_t(s->thumbHeight);
        for (size_t at = 0; at < sumCount; ++at)
            s->current[at] += weight * s->rowSums[at];
        y += int32_t(inside);
        if (int64_t(y) * s->thumbHeight == rowEnd)
            CompleteRow(s);
    }
}

// Source row y is complete: it joins the thumbnail rows, and rowSums is
// emptied for the next.
void FinishRow(Shrinking* s, int32_t y) {
    JoinRow(s, y);
    std::fill(s->rowSums.begin(), s->rowSums.end(), 0);
}

// Colours summed in one 64-bit word: blue, green and red in lanes of 21
// bits, so that one add sums all three, for up to LaneLimit pixels.
constexpr int LaneBits = 21;
constexpr uint64_t LaneMask = (uint64_t(1) << LaneBits) - 1;
constexpr uint32_t LaneLimit = uint32_t(LaneMask / 255);

uint64_t PackColour(const uint8_t* colour) {
    return uint64_t(colour[0]) | uint64_t(colour[1]) << LaneBits |
           uint64_t(colour[2]) << (2 * LaneBits);
}

void AddPacked(uint64_t* sums, uint64_t weight, uint64_t packed) {
    sums[0] += weight * (packed & LaneMask);
    sums[1] += weight * (packed >> LaneBits & LaneMask);
    sums[2] += weight * (packed >> (2 * LaneBits));
}

// The row under way is complete with the open column: on to the next row.
// True when it was the last.
bool EndRow(Shrinking* s, int32_t openColumn, uint64_t* open, int32_t* x, int32_t* y) {
    AddPacked(s->rowSums.data() + 3 * size_t(openColumn), uint32_t(s->thumbWidth), *open);
    *open = 0;
    FinishRow(s, *y);
    *x = 0;
    *y += 1;
    return *y == s->source->height;
}

// Walks the records. Runs that lie wholly inside one column, the most of
// them when a picture is shrunk much, are summed unweighted in one packed
// word and added to that column with the full weight once a run goes
// elsewhere (or the word is nearly full); the others go through AddRun.
template <size_t recordSize> bool SumRuns(Shrinking* s, RecordCursor* cursor) {
    const ThumbnailSource& source = *s->source;
    const uint32_t thumb = uint32_t(s->thumbWidth);
    constexpr bool indexed = recordSize == 2;
    uint64_t palette[256] = {};
    if (indexed)
        for (int entry = 0; entry < 256; ++entry)
            palette[entry] = PackColour(source.palette + 4 * entry);
    const int32_t width = source.width;
    const uint8_t* record = cursor->record;
    const uint8_t* end = cursor->end;
    // One column of one row never holds more pixels than a packed word
    // takes, unless the picture is shrunk more than some thousand times; then
    // every run goes through AddRun.
    const bool packedFits = uint64_t(width) / thumb + 2 <= LaneLimit;
    int32_t openColumn = 0;
    WholePixels inOpen = WholePixelsOf(0, width, s->thumbWidth); // the pixels wholly inside it
    uint64_t open = 0;                                           // packed sums of the open column
    int32_t x = 0;                                               // where the next run begins
    int32_t y = 0;
    for (;;) {
        if (record == end) {
            cursor->record = record;
            if (!NextPiece(cursor))
                break;
            record = cursor->record;
            end = cursor->end;
        }
        // The runs that stay inside the open column of this row, in a loop
        // of their own that keeps everything in registers.
        while (packedFits && record != end) {
            const int32_t count = record[recordSize - 1];
            const int32_t last = x + count - 1;
            if (count == 0) {
                record += recordSize;
                continue;
            }
            if (x < inOpen.begin || last >= inOpen.end)
                break;
            open += uint64_t(count) * (indexed ? palette[record[0]] : PackColour(record));
            x += count;
            record += recordSize;
            if (x == width)
                break;
        }
        if (x == width) {
            if (EndRow(s, openColumn, &open, &x, &y))
                return true;
            continue;
        }
        if (record == end)
            continue;
        const uint64_t packed = indexed ? palette[record[0]] : PackColour(record);
        int32_t count = record[recordSize - 1];
        record += recordSize;
        // A run goes on across row ends.
        while (count > 0) {
            const int32_t here = std::min(count, width - x);
            // The column where pixel x begins, and whether the run's pixels
            // in this row all lie wholly inside it.
            const int32_t column = int32_t(int64_t(x) * thumb / width);
            if (packedFits && int64_t(x + here) * thumb <= int64_t(column + 1) * width) {
                AddPacked(s->rowSums.data() + 3 * size_t(openColumn), thumb, open);
                open = uint64_t(here) * packed;
                openColumn = column;
                inOpen = WholePixelsOf(column, width, s->thumbWidth);
            } else {
                const uint8_t colour[3] = {uint8_t(packed & LaneMask),
                                           uint8_t(packed >> LaneBits & LaneMask),
                                           uint8_t(packed >> (2 * LaneBits))};
                AddRun(s, x, colour, here);
            }
            x += here;
            count -= here;
            if (x == width && EndRow(s, openColumn, &open, &x, &y))
                return true;
        }
    }
    AddPacked(s->rowSums.data() + 3 * size_t(openColumn), thumb, open);
    // Pixels after the last run are as the decoder leaves them: zero, so
    // palette entry 0 at depth 8. Black adds nothing, but its rows still
    // complete the thumbnail. The rows after the one where the runs end are
    // all alike: their sums are made once and stay in rowSums.
    const uint8_t* uncovered = UncoveredColour(source);
    const bool black = uncovered[0] == 0 && uncovered[1] == 0 && uncovered[2] == 0;
    if (y < source.height) {
        if (!black)
            AddRun(s, x, uncovered, width - x);
        FinishRow(s, y);
        y += 1;
    }
    if (!black && y < source.height)
        AddRun(s, 0, uncovered, width);
    JoinAlikeRows(s, y, source.height);
    return true;
}

} // namespace

void ThumbnailSize(int32_t width, int32_t height, int32_t limit, int32_t* thumbWidth,
                   int32_t* thumbHeight) {
    *thumbWidth = width;
    *thumbHeight = height;
    const int32_t longer = std::max(width, height);
    if (longer <= limit)
        return;
    const int32_t shorter = std::min(width, height);
    const int64_t scaled =
        std::max<int64_t>(1, (2 * int64_t(shorter) * limit + longer) / (2 * int64_t(longer)));
    *thumbWidth = width > height ? limit : int32_t(scaled);
    *thumbHeight = width > height ? int32_t(scaled) : limit;
}

const uint8_t* UncoveredColour(const ThumbnailSource& source) {
    static const uint8_t black[3] = {0, 0, 0};
    return source.depth == 8 ? source.palette : black;
}

void WriteRoundedMeans(const uint64_t* sums, size_t count, uint64_t area, uint8_t* out) {
    // A sum is below 2^40 (at most 2^31 pixels of 255), so it converts to a
    // double exactly and the product is off by less than one: one step up
    // or down makes it exact.
    const double inverse = 1.0 / double(area);
    for (size_t at = 0; at < count; ++at) {
        const uint64_t rounded = sums[at] + area / 2;
        uint64_t mean = uint64_t(double(rounded) * inverse);
        if ((mean + 1) * area <= rounded)
            mean += 1;
        else if (mean * area > rounded)
            mean -= 1;
        out[at] = uint8_t(mean);
    }
}

bool ScaleByAreaAverage(const ThumbnailSource& source, uint8_t* out, int32_t thumbWidth,
                        int32_t thumbHeight) {
    if (!BandsCanScale(source, thumbHeight))
        return ScaleByAreaAverageFromRuns(source, out, thumbWidth, thumbHeight);
    // A picture of some million pixels is worth a few threads; a small one
    // would spend more on starting them.
    const unsigned processors = std::thread::hardware_concurrency();
    const bool large = uint64_t(source.width) * uint64_t(source.height) >= (uint64_t(1) << 20);
    const bool shareable = source.supply == nullptr || source.supply->seekable;
    const int parts = large && shareable ? int(std::clamp(processors, 1u, MaxThumbnailThreads)) : 1;
    return ScaleByAreaAverageInBands(source, out, thumbWidth, thumbHeight, parts);
}

bool ScaleByAreaAverageFromRuns(const ThumbnailSource& source, uint8_t* out, int32_t thumbWidth,
                                int32_t thumbHeight) {
    Shrinking s;
    try {
        // Three more: a pixel in the last column adds a zero weight beyond it.
        s.rowSums.assign(3 * size_t(thumbWidth) + 3, 0);
        s.current.assign(3 * size_t(thumbWidth), 0);
        s.next.assign(3 * size_t(thumbWidth), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    s.source = &source;
    s.thumbWidth = thumbWidth;
    s.thumbHeight = thumbHeight;
    s.filling = 0;
    s.out = out;

    const size_t recordSize = source.depth == 8 ? 2 : 4;
    RecordCursor cursor = CursorOverMemory(source.runs, source.runsSize, recordSize);
    const uint8_t nothing[3] = {0, 0, 0};
    if (source.supply != nullptr && !OpenCursor(&cursor, source.supply, 0, recordSize, nothing, 0))
        return false;
    const bool summed = recordSize == 2 ? SumRuns<2>(&s, &cursor) : SumRuns<4>(&s, &cursor);
    CloseCursor(&cursor);
    return summed;
}

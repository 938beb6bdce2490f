// The thumbnail from decoded pixels: the records go through the picture's
// own run decoder a band of rows at a time, into a buffer that stays in the
// cache. The rows that lie wholly inside one thumbnail row are summed down
// each source column, then once along into the thumbnail columns with
// weights worked out once per column; a row that two thumbnail rows share
// goes along at once with its two weights. A large picture's rows are
// split into parts, each on a thread of its own.

#include "tools/qmgtool/thumbnail_scale.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <thread>
#include <vector>

#include "tools/qmgtool/thumbnail_scale_cursor.h"

namespace {

// Large enough that the work per band is small beside its pixels, small
// enough that the band stays in the cache between decoding and summing.
constexpr size_t BandBytes = 64 * 1024;

// At depth 8 the pixels of one source column are summed down the rows in
// one 64-bit word, blue, green and red in lanes of 21 bits, through a
// palette packed the same way: one add a pixel, for up to LaneLimit rows.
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

// Adds factor x the three lanes of `packed` to `sums`.
inline void AddLanes(uint64_t* sums, uint64_t factor, uint64_t packed) {
    sums[0] += factor * (packed & LaneMask);
    sums[1] += factor * (packed >> LaneBits & LaneMask);
    sums[2] += factor * (packed >> (2 * LaneBits));
}

template <typename Channel>
inline void AddChannels(uint64_t* sums, uint64_t factor, const Channel* colour) {
    sums[0] += factor * colour[0];
    sums[1] += factor * colour[1];
    sums[2] += factor * colour[2];
}

// Adds weight x the sums along a row, in units, to the three sums of each
// thumbnail column. `colour(x, factor, three)` adds factor x the channels
// of column x of what is summed (a row, or the rows summed so far) to
// `three`.
template <typename Colour>
void SumAlongRow(const std::vector<ColumnSpan>& spans, uint64_t thumbWidth, uint64_t weight,
                 Colour colour, uint64_t* sums) {
    for (const ColumnSpan& span : spans) {
        uint64_t whole[3] = {0, 0, 0};
        for (int32_t k = 1; k <= span.whole; ++k)
            colour(span.first + k, 1, whole);
        uint64_t edges[3] = {0, 0, 0};
        colour(span.first, span.firstWeight, edges);
        if (span.lastWeight != 0)
            colour(span.first + span.whole + 1, span.lastWeight, edges);
        for (int channel = 0; channel < 3; ++channel)
            sums[channel] += weight * (thumbWidth * whole[channel] + edges[channel]);
        sums += 3;
    }
}

// The source rows that lie wholly inside the thumbnail row being filled,
// summed column by column before they are summed along: one add a pixel
// (at depth 8 a packed palette entry, at depth 24 each byte). A row shared
// with the next thumbnail row goes along at once, with its two weights.
struct ColumnSums {
    std::vector<uint64_t> packed;   // depth 8: a packed colour a source column
    std::vector<uint32_t> channels; // depth 24: blue, green, red a source column
    int32_t rows;                   // rows summed since the last flush
};

// The sum of `count` pixels, one from each row, goes to its column at
// once: one store for them all.
template <int count>
void AddRowGroup(ColumnSums* columns, const uint8_t* rows, size_t rowSize,
                 const uint64_t* palette) {
    if (palette != nullptr) {
        uint64_t* packed = columns->packed.data();
        for (size_t x = 0; x < rowSize; ++x) {
            uint64_t sum = 0;
            for (int k = 0; k < count; ++k)
                sum += palette[rows[size_t(k) * rowSize + x]];
            packed[x] += sum;
        }
    } else {
        uint32_t* channels = columns->channels.data();
        for (size_t at = 0; at < rowSize; ++at) {
            uint32_t sum = 0;
            for (int k = 0; k < count; ++k)
                sum += rows[size_t(k) * rowSize + at];
            channels[at] += sum;
        }
    }
}

// Adds `count` rows, `rowSize` bytes apart, to the column sums.
void AddRowsToColumns(ColumnSums* columns, const uint8_t* rows, int32_t count, size_t rowSize,
                      const uint64_t* palette) {
    columns->rows += count;
    for (; count >= 4; count -= 4, rows += 4 * rowSize)
        AddRowGroup<4>(columns, rows, rowSize, palette);
    if (count >= 2) {
        AddRowGroup<2>(columns, rows, rowSize, palette);
        rows += 2 * rowSize;
        count -= 2;
    }
    if (count == 1)
        AddRowGroup<1>(columns, rows, rowSize, palette);
}

// The summed rows, each of weight thumbHeight, along into `sums`; then
// empty again.
void FlushColumns(ColumnSums* columns, const std::vector<ColumnSpan>& spans, uint64_t thumbWidth,
                  uint64_t thumbHeight, uint64_t* sums) {
    if (columns->rows == 0)
        return;
    if (!columns->packed.empty()) {
        const uint64_t* packed = columns->packed.data();
        SumAlongRow(
            spans, thumbWidth, thumbHeight,
            [packed](int32_t x, uint64_t factor, uint64_t* three) {
                AddLanes(three, factor, packed[x]);
            },
            sums);
        std::fill(columns->packed.begin(), columns->packed.end(), 0);
    } else {
        const uint32_t* channels = columns->channels.data();
        SumAlongRow(
            spans, thumbWidth, thumbHeight,
            [channels](int32_t x, uint64_t factor, uint64_t* three) {
                AddChannels(three, factor, channels + 3 * size_t(x));
            },
            sums);
        std::fill(columns->channels.begin(), columns->channels.end(), 0);
    }
    columns->rows = 0;
}

// One row along, weight 1, into `sums` (set, not added).
void SumRow(const uint8_t* row, const uint64_t* palette, const std::vector<ColumnSpan>& spans,
            uint64_t thumbWidth, uint64_t* sums) {
    std::fill(sums, sums + 3 * spans.size(), 0);
    if (palette != nullptr)
        SumAlongRow(
            spans, thumbWidth, 1,
            [row, palette](int32_t x, uint64_t factor, uint64_t* three) {
                AddLanes(three, factor, palette[row[x]]);
            },
            sums);
    else
        SumAlongRow(
            spans, thumbWidth, 1,
            [row](int32_t x, uint64_t factor, uint64_t* three) {
                AddChannels(three, factor, row + 3 * size_t(x));
            },
            sums);
}

// The thumbnail rows under way, and what it takes to add a source row.
struct BandShrinking {
    int32_t width, height, thumbHeight;
    size_t rowSize;
    uint64_t thumbWidth;
    std::vector<ColumnSpan> spans;
    const uint64_t* palette; // packed, at depth 8; null at depth 24
    ColumnSums columns;
    std::vector<uint64_t> rowSums;       // a shared row along
    std::vector<uint64_t> uncoveredRow;  // a row that no run reaches, along; empty when black
    std::vector<uint64_t> current, next; // the thumbnail row being filled and the one after
    int32_t filling;                     // the thumbnail row in `current`
    uint64_t area;                       // units in one thumbnail pixel
    uint8_t* out;
};

// The thumbnail row being filled has all its rows: out with it.
void CompleteRow(BandShrinking* s) {
    const size_t sumCount = s->current.size();
    FlushColumns(&s->columns, s->spans, s->thumbWidth, uint64_t(s->thumbHeight), s->current.data());
    WriteRoundedMeans(s->current.data(), sumCount, s->area, s->out + size_t(s->filling) * sumCount);
    s->current.swap(s->next);
    std::fill(s->next.begin(), s->next.end(), 0);
    s->filling += 1;
}

// Source row y, summed along into `along` (null: it adds nothing), joins
// the thumbnail rows it meets: thumbnail row j spans [j height, (j + 1)
// height) in units of 1 / thumbHeight source rows. For a row that the
// thumbnail row being filled shares with the next one, and for rows that no
// run reaches.
void AddRow(BandShrinking* s, int32_t y, const uint64_t* along) {
    const int64_t begin = int64_t(y) * s->thumbHeight;
    const int64_t rowEnd = int64_t(s->filling + 1) * s->height;
    const uint64_t inCurrent = uint64_t(std::min<int64_t>(begin + s->thumbHeight, rowEnd) - begin);
    const uint64_t inNext = uint64_t(s->thumbHeight) - inCurrent;
    if (along != nullptr) {
        const size_t sumCount = s->current.size();
        for (size_t at = 0; at < sumCount; ++at)
            s->current[at] += inCurrent * along[at];
        if (inNext != 0)
            for (size_t at = 0; at < sumCount; ++at)
                s->next[at] += inNext * along[at];
    }
    if (begin + s->thumbHeight >= rowEnd)
        CompleteRow(s);
}

// Source rows y .. y + count - 1, all decoded, at rowSize bytes apart from
// `rows`. Those that lie inside one thumbnail row go to the column sums
// together.
void AddDecodedRows(BandShrinking* s, int32_t y, const uint8_t* rows, int32_t count) {
    while (count > 0) {
        const int64_t rowEnd = int64_t(s->filling + 1) * s->height;
        // Rows before rowEnd / thumbHeight end inside the thumbnail row.
        const int32_t inside = int32_t(std::min<int64_t>(count, rowEnd / s->thumbHeight - y));
        if (inside > 0) {
            AddRowsToColumns(&s->columns, rows, inside, s->rowSize, s->palette);
            y += inside;
            rows += size_t(inside) * s->rowSize;
            count -= inside;
            if (int64_t(y) * s->thumbHeight == rowEnd)
                CompleteRow(s);
        } else {
            SumRow(rows, s->palette, s->spans, s->thumbWidth, s->rowSums.data());
            AddRow(s, y, s->rowSums.data());
            y += 1;
            rows += s->rowSize;
            count -= 1;
        }
    }
}

// Rows [top, top + rows) of the picture into thumbnail rows
// [thumbTop, thumbTop + thumbRows), with the records from `cursor` on. The
// parts meet where a source row and a thumbnail row begin together, so
// each is a picture of its own with the proportions of the whole, and its
// means are those of the whole. With a supply, the cursor only says where
// the part begins: the part's own thread opens a reader there.
struct BandPart {
    int32_t top, rows, thumbTop, thumbRows;
    RecordCursor cursor;
    bool done; // false: no memory for its working rows, or no reader
};

void ShrinkRows(const ThumbnailSource& source, int32_t thumbWidth, BandPart* part, uint8_t* out);

void ShrinkPart(const ThumbnailSource& source, int32_t thumbWidth, BandPart* part, uint8_t* out) {
    part->done = false;
    if (source.supply == nullptr) {
        ShrinkRows(source, thumbWidth, part, out);
        return;
    }
    const RecordCursor start = part->cursor;
    if (!OpenCursor(&part->cursor, source.supply, CursorOffset(start), start.recordSize,
                    start.colour, start.left))
        return;
    ShrinkRows(source, thumbWidth, part, out);
    CloseCursor(&part->cursor);
}

void ShrinkRows(const ThumbnailSource& source, int32_t thumbWidth, BandPart* part, uint8_t* out) {
    const size_t bytesPerPixel = source.depth == 8 ? 1 : 3;
    const size_t rowSize = size_t(source.width) * bytesPerPixel;
    const int32_t bandRows =
        int32_t(std::clamp<size_t>(BandBytes / rowSize, 1, size_t(part->rows)));
    uint64_t palette[256] = {};
    BandShrinking s;
    s.width = source.width;
    s.height = part->rows;
    s.thumbHeight = part->thumbRows;
    s.rowSize = rowSize;
    s.thumbWidth = uint64_t(thumbWidth);
    s.palette = source.depth == 8 ? palette : nullptr;
    s.columns.rows = 0;
    s.filling = 0;
    s.area = uint64_t(source.width) * uint64_t(part->rows);
    s.out = out + 3 * size_t(thumbWidth) * size_t(part->thumbTop);
    std::vector<uint8_t> band;
    try {
        s.spans = ColumnSpans(source.width, thumbWidth);
        if (source.depth == 8)
            s.columns.packed.assign(size_t(source.width), 0);
        else
            s.columns.channels.assign(rowSize, 0);
        const size_t sumCount = 3 * size_t(thumbWidth);
        s.rowSums.assign(sumCount, 0);
        s.current.assign(sumCount, 0);
        s.next.assign(sumCount, 0);
        band.assign(rowSize * size_t(bandRows), 0);
        if (PackColour(UncoveredColour(source)) != 0)
            s.uncoveredRow.assign(sumCount, 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (source.depth == 8)
        for (int entry = 0; entry < 256; ++entry)
            palette[entry] = PackColour(source.palette + 4 * entry);
    if (!s.uncoveredRow.empty()) {
        const uint64_t uncovered = PackColour(UncoveredColour(source));
        SumAlongRow(
            s.spans, s.thumbWidth, 1,
            [uncovered](int32_t, uint64_t factor, uint64_t* three) {
                AddLanes(three, factor, uncovered);
            },
            s.uncoveredRow.data());
    }
    const uint64_t* uncoveredRow = s.uncoveredRow.empty() ? nullptr : s.uncoveredRow.data();

    const size_t width = size_t(source.width);
    for (int32_t top = 0; top < part->rows; top += bandRows) {
        const int32_t rows = std::min(bandRows, part->rows - top);
        const size_t covered =
            DecodeBand(&part->cursor, source.depth, band.data(), size_t(rows) * width);
        // The decoder leaves what no run reaches as it was; the rest of the
        // row where the runs end is made zero, as in a new picture. The
        // rows after it are all of the one colour summed above.
        int32_t decodedRows = int32_t(covered / width);
        const size_t inLastRow = covered % width;
        if (inLastRow != 0) {
            std::fill(band.begin() + std::ptrdiff_t(covered * bytesPerPixel),
                      band.begin() + std::ptrdiff_t((covered + width - inLastRow) * bytesPerPixel),
                      uint8_t(0));
            decodedRows += 1;
        }
        AddDecodedRows(&s, top, band.data(), decodedRows);
        for (int32_t r = decodedRows; r < rows; ++r)
            AddRow(&s, top + r, uncoveredRow);
    }
    part->done = true;
}

int32_t GreatestCommonDivisor(int32_t a, int32_t b) {
    while (b != 0) {
        const int32_t rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

} // namespace

bool BandsCanScale(const ThumbnailSource& source, int32_t thumbHeight) {
    const uint64_t rowSize = uint64_t(source.width) * (source.depth == 8 ? 1 : 3);
    // The source rows wholly inside one thumbnail row, summed in a packed
    // word a column at depth 8, in 32-bit sums at depth 24.
    const uint64_t rowsInOne = uint64_t(source.height) / uint64_t(thumbHeight) + 1;
    const uint64_t limit = source.depth == 8 ? LaneLimit : UINT32_MAX / 255;
    return rowSize <= MaxBandBytes && rowsInOne <= limit;
}

bool ScaleByAreaAverageInBands(const ThumbnailSource& source, uint8_t* out, int32_t thumbWidth,
                               int32_t thumbHeight, int parts) {
    // Source and thumbnail rows begin together every height / g source rows.
    const int32_t g = GreatestCommonDivisor(source.height, thumbHeight);
    if (source.supply != nullptr && !source.supply->seekable)
        parts = 1;
    // What one part holds beside its piece of records: its band and the
    // sums of its source columns.
    const size_t rowSize = size_t(source.width) * (source.depth == 8 ? 1 : 3);
    const size_t partBytes = std::max(BandBytes, rowSize) +
                             (source.depth == 8 ? 8 * size_t(source.width) : 4 * rowSize) +
                             (source.supply != nullptr ? source.supply->pieceBytes : 0);
    parts = int(std::min<size_t>(size_t(std::max(parts, 1)),
                                 std::max<size_t>(1, PartsMemoryBudget / partBytes)));
    const int32_t steps = std::max(1, std::min(parts, g));
    const int32_t stepRows = source.height / g, stepThumbRows = thumbHeight / g;
    const size_t recordSize = source.depth == 8 ? 2 : 4;
    RecordCursor cursor = CursorOverMemory(source.runs, source.runsSize, recordSize);
    const uint8_t nothing[3] = {0, 0, 0};
    // Where each part begins is found by counting the records from the
    // start, on this thread, with a reader of its own that is closed before
    // the parts open theirs.
    if (steps > 1 && source.supply != nullptr &&
        !OpenCursor(&cursor, source.supply, 0, recordSize, nothing, 0))
        return false;
    std::vector<BandPart> split;
    try {
        split.resize(size_t(steps));
    } catch (const std::bad_alloc&) {
        CloseCursor(&cursor);
        return false;
    }
    for (int32_t k = 0; k < steps; ++k) {
        const int32_t first = int32_t(int64_t(g) * k / steps);
        const int32_t last = int32_t(int64_t(g) * (k + 1) / steps);
        BandPart& part = split[size_t(k)];
        part.top = first * stepRows;
        part.rows = (last - first) * stepRows;
        part.thumbTop = first * stepThumbRows;
        part.thumbRows = (last - first) * stepThumbRows;
        part.cursor = cursor;
        if (k + 1 < steps)
            SkipPixels(&cursor, uint64_t(part.rows) * uint64_t(source.width));
    }
    CloseCursor(&cursor);
    // The first part on this thread, the others on threads of their own; a
    // part whose thread cannot start is done here afterwards.
    std::vector<std::thread> threads;
    std::vector<BandPart*> here;
    try {
        threads.reserve(split.size());
        here.reserve(split.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    here.push_back(&split[0]);
    for (size_t k = 1; k < split.size(); ++k) {
        try {
            threads.emplace_back(ShrinkPart, std::cref(source), thumbWidth, &split[k], out);
        } catch (const std::exception&) {
            here.push_back(&split[k]);
        }
    }
    for (BandPart* part : here)
        ShrinkPart(source, thumbWidth, part, out);
    for (std::thread& thread : threads)
        thread.join();
    for (const BandPart& part : split)
        if (!part.done)
            return false;
    return true;
}

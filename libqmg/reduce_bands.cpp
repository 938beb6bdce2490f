// A reduced size from decoded pixels: the records go through the run
// decoder a band of rows at a time, into a buffer that stays in the cache.
// The rows that lie wholly inside one output row are summed down each
// source column, then once along into the output columns with weights
// worked out once per column; a row that two output rows share goes along
// at once with its two weights. One add a pixel whatever the runs' lengths.

#include <stdlib.h>
#include <string.h>

#include "libqmg/decoder.h"
#include "libqmg/reduce.h"

namespace libqmg {

namespace {

// Large enough that the work per band is small beside its pixels, small
// enough that the band stays in the cache between decoding and summing.
constexpr size_t BandBytes = 64 * 1024;
constexpr size_t MaxBandRowBytes = size_t(1) << 20;

// Output column t covers source pixel `first` by firstWeight units, the
// `whole` pixels after it wholly, and the next one by lastWeight units (0:
// none).
struct ColumnSpan {
    int32_t first;
    int32_t whole;
    uint32_t firstWeight;
    uint32_t lastWeight;
};

void MakeColumnSpans(int32_t width, int32_t thumbWidth, ColumnSpan* spans) {
    for (int32_t t = 0; t < thumbWidth; ++t) {
        const int64_t begin = int64_t(t) * width;
        const int64_t end = begin + width;
        const int64_t first = begin / thumbWidth;
        const int64_t firstEnd = (first + 1) * thumbWidth;
        ColumnSpan& span = spans[t];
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
}

template <typename Channel>
inline void AddChannels(uint64_t* sums, uint64_t factor, const Channel* colour) {
    sums[0] += factor * colour[0];
    sums[1] += factor * colour[1];
    sums[2] += factor * colour[2];
}

// Adds weight x the sums along a row, in units, to the three sums of each
// output column. `colour(x, factor, three)` adds factor x the channels of
// column x of what is summed (a row, or the rows summed so far) to `three`.
template <typename Colour>
void SumAlongRow(const ColumnSpan* spans, int32_t count, uint64_t thumbWidth, uint64_t weight,
                 Colour colour, uint64_t* sums) {
    for (const ColumnSpan* span = spans; span != spans + count; ++span) {
        uint64_t whole[3] = {0, 0, 0};
        for (int32_t k = 1; k <= span->whole; ++k)
            colour(span->first + k, 1, whole);
        uint64_t edges[3] = {0, 0, 0};
        colour(span->first, span->firstWeight, edges);
        if (span->lastWeight != 0)
            colour(span->first + span->whole + 1, span->lastWeight, edges);
        for (int channel = 0; channel < 3; ++channel)
            sums[channel] += weight * (thumbWidth * whole[channel] + edges[channel]);
        sums += 3;
    }
}

} // namespace

// The output rows under way, and the band of decoded source rows.
struct BandReducer {
    int32_t width, height, thumbWidth, thumbHeight;
    size_t rowSize, bytesPerPixel;
    ColumnSpan* spans;       // thumbWidth
    const uint64_t* palette; // packed, at depth 8; null at depth 24
    uint64_t packedPalette[256];
    // The source rows wholly inside the output row being filled, summed
    // column by column: a packed colour a column at depth 8, blue, green,
    // red a column at depth 24.
    uint64_t* packed;
    uint32_t* channels;
    int32_t columnRows;     // rows summed since the last flush
    uint64_t* rowSums;      // a shared row along
    uint64_t* uncoveredRow; // a row that no run reaches, along; null when black
    uint64_t* current;      // the output row being filled
    uint64_t* next;         // and the one after
    int32_t filling;        // the output row in `current`
    uint64_t area;          // units in one output pixel
    uint8_t* band;
    int32_t bandRows;
    size_t bandBytes;   // decoded into the band so far
    int32_t bandFilled; // rows of the band decoded, to be summed
    int32_t bandUsed;   // of which summed
    bool ended;         // the records ended: the rows after the band are uncovered
    int32_t y;          // the next source row to sum
};

namespace {

// The sum of `count` pixels, one from each row, goes to its column at
// once: one store for them all.
template <int count> void AddRowGroup(BandReducer* s, const uint8_t* rows) {
    const size_t rowSize = s->rowSize;
    if (s->palette != nullptr) {
        uint64_t* packed = s->packed;
        for (size_t x = 0; x < rowSize; ++x) {
            uint64_t sum = 0;
            for (int k = 0; k < count; ++k)
                sum += s->palette[rows[size_t(k) * rowSize + x]];
            packed[x] += sum;
        }
    } else {
        uint32_t* channels = s->channels;
        for (size_t at = 0; at < rowSize; ++at) {
            uint32_t sum = 0;
            for (int k = 0; k < count; ++k)
                sum += rows[size_t(k) * rowSize + at];
            channels[at] += sum;
        }
    }
}

void AddRowsToColumns(BandReducer* s, const uint8_t* rows, int32_t count) {
    s->columnRows += count;
    for (; count >= 4; count -= 4, rows += 4 * s->rowSize)
        AddRowGroup<4>(s, rows);
    if (count >= 2) {
        AddRowGroup<2>(s, rows);
        rows += 2 * s->rowSize;
        count -= 2;
    }
    if (count == 1)
        AddRowGroup<1>(s, rows);
}

// The summed rows, each of weight thumbHeight, along into `sums`; then
// empty again.
void FlushColumns(BandReducer* s, uint64_t* sums) {
    if (s->columnRows == 0)
        return;
    const uint64_t thumbWidth = uint64_t(s->thumbWidth);
    const uint64_t weight = uint64_t(s->thumbHeight);
    if (s->palette != nullptr) {
        const uint64_t* packed = s->packed;
        SumAlongRow(
            s->spans, s->thumbWidth, thumbWidth, weight,
            [packed](int32_t x, uint64_t factor, uint64_t* three) {
                AddPacked(three, factor, packed[x]);
            },
            sums);
        memset(s->packed, 0, size_t(s->width) * sizeof *s->packed);
    } else {
        const uint32_t* channels = s->channels;
        SumAlongRow(
            s->spans, s->thumbWidth, thumbWidth, weight,
            [channels](int32_t x, uint64_t factor, uint64_t* three) {
                AddChannels(three, factor, channels + 3 * size_t(x));
            },
            sums);
        memset(s->channels, 0, s->rowSize * sizeof *s->channels);
    }
    s->columnRows = 0;
}

// One row along, weight 1, into `sums` (set, not added).
void SumRow(const BandReducer* s, const uint8_t* row, uint64_t* sums) {
    memset(sums, 0, 3 * size_t(s->thumbWidth) * sizeof *sums);
    const uint64_t thumbWidth = uint64_t(s->thumbWidth);
    if (s->palette != nullptr) {
        const uint64_t* palette = s->palette;
        SumAlongRow(
            s->spans, s->thumbWidth, thumbWidth, 1,
            [row, palette](int32_t x, uint64_t factor, uint64_t* three) {
                AddPacked(three, factor, palette[row[x]]);
            },
            sums);
    } else {
        SumAlongRow(
            s->spans, s->thumbWidth, thumbWidth, 1,
            [row](int32_t x, uint64_t factor, uint64_t* three) {
                AddChannels(three, factor, row + 3 * size_t(x));
            },
            sums);
    }
}

// The output row being filled has all its rows: out with it, into the
// caller's next row.
void CompleteRow(BandReducer* s, const Emit& emit) {
    FlushColumns(s, s->current);
    EmitRow(emit, uint32_t(s->thumbWidth), s->area, &s->current, &s->next);
    s->filling += 1;
}

// Source row y, summed along into `along` (null: it adds nothing), joins
// the output rows it meets: output row j spans [j height, (j + 1) height)
// in units of 1 / thumbHeight source rows.
void AddRow(BandReducer* s, int32_t y, const uint64_t* along, const Emit& emit) {
    const int64_t begin = int64_t(y) * s->thumbHeight;
    const int64_t rowEnd = int64_t(s->filling + 1) * s->height;
    const uint64_t inCurrent = uint64_t(Min<int64_t>(begin + s->thumbHeight, rowEnd) - begin);
    const uint64_t inNext = uint64_t(s->thumbHeight) - inCurrent;
    if (along != nullptr) {
        const size_t sumCount = 3 * size_t(s->thumbWidth);
        for (size_t at = 0; at < sumCount; ++at)
            s->current[at] += inCurrent * along[at];
        if (inNext != 0)
            for (size_t at = 0; at < sumCount; ++at)
                s->next[at] += inNext * along[at];
    }
    if (begin + s->thumbHeight >= rowEnd)
        CompleteRow(s, emit);
}

// The next decoded rows of the band up to the end of the output row being
// filled, or the one row that it shares with the next: completes at most
// one output row.
void AddDecodedStep(BandReducer* s, const Emit& emit) {
    const uint8_t* rows = s->band + size_t(s->bandUsed) * s->rowSize;
    const int32_t count = s->bandFilled - s->bandUsed;
    const int64_t rowEnd = int64_t(s->filling + 1) * s->height;
    // Rows before rowEnd / thumbHeight end inside the output row.
    const int32_t inside = int32_t(Min<int64_t>(count, rowEnd / s->thumbHeight - s->y));
    if (inside > 0) {
        AddRowsToColumns(s, rows, inside);
        s->y += inside;
        s->bandUsed += inside;
        if (int64_t(s->y) * s->thumbHeight == rowEnd)
            CompleteRow(s, emit);
        return;
    }
    SumRow(s, rows, s->rowSums);
    AddRow(s, s->y, s->rowSums, emit);
    s->y += 1;
    s->bandUsed += 1;
}

// After the records: the rows that lie wholly inside the output row being
// filled join it together, since they are all alike; a row it shares with
// the next goes alone. Completes at most one output row.
void AddUncoveredStep(BandReducer* s, const Emit& emit) {
    const int64_t rowEnd = int64_t(s->filling + 1) * s->height;
    const int64_t inside = Min<int64_t>(s->height, rowEnd / s->thumbHeight) - s->y;
    if (inside <= 0) {
        AddRow(s, s->y, s->uncoveredRow, emit);
        s->y += 1;
        return;
    }
    if (s->uncoveredRow != nullptr) {
        const uint64_t weight = uint64_t(inside) * uint64_t(s->thumbHeight);
        const size_t sumCount = 3 * size_t(s->thumbWidth);
        for (size_t at = 0; at < sumCount; ++at)
            s->current[at] += weight * s->uncoveredRow[at];
    }
    s->y += int32_t(inside);
    if (int64_t(s->y) * s->thumbHeight == rowEnd)
        CompleteRow(s, emit);
}

// Decodes the next band from row y on. False when the input ran out first.
bool FillBand(BandReducer* s, qmg_decoder* d, qmg_input* input) {
    const int32_t rows = Min(s->bandRows, s->height - s->y);
    const size_t bandBytes = size_t(rows) * s->rowSize;
    size_t written = 0;
    const SpanResult result =
        DecodeSpan(d, input, s->band + s->bandBytes, bandBytes - s->bandBytes, &written);
    s->bandBytes += written;
    if (result == SpanNeedsInput)
        return false;
    int32_t decoded = rows;
    if (result == SpanRecordsEnded) {
        // What no run reaches in the row where the runs end is made zero, as
        // in a new picture; the rows after it are all of the one colour.
        const size_t covered = s->bandBytes / s->bytesPerPixel;
        const size_t width = size_t(s->width);
        decoded = int32_t(covered / width);
        const size_t inLastRow = covered % width;
        if (inLastRow != 0) {
            memset(s->band + s->bandBytes, 0, (width - inLastRow) * s->bytesPerPixel);
            decoded += 1;
        }
        s->ended = true;
    }
    s->bandFilled = decoded;
    s->bandUsed = 0;
    s->bandBytes = 0;
    return true;
}

} // namespace

bool BandsCanReduce(const Header& header, uint32_t outHeight) {
    // The source rows wholly inside one output row, summed in a packed word
    // a column at depth 8, in 32-bit sums at depth 24.
    const uint64_t rowsInOne = uint64_t(header.height) / outHeight + 1;
    const uint64_t limit = header.depth == 8 ? LaneLimit : UINT32_MAX / 255;
    return header.rowBytes <= MaxBandRowBytes && rowsInOne <= limit;
}

BandReducer* MakeBandReducer(const qmg_decoder* d) {
    const Header& h = d->header;
    const int32_t thumbWidth = int32_t(d->outWidth);
    const size_t sumCount = 3 * size_t(thumbWidth);
    const int32_t bandRows = int32_t(Max<size_t>(1, Min<size_t>(BandBytes / h.rowBytes, h.height)));
    const uint8_t* palette = d->head + QMG_HEADER_SIZE;
    const uint8_t* uncovered = UncoveredColour(h.depth, palette);
    const bool black = PackColour(uncovered) == 0;

    // Measured first with no block, then carved out of one.
    Carving carving = {nullptr, 0};
    BandReducer* s = nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        void* at[9] = {};
        bool fits = Carve(&carving, 1, sizeof(BandReducer), &at[0]) &&
                    Carve(&carving, size_t(thumbWidth), sizeof(ColumnSpan), &at[1]) &&
                    Carve(&carving, h.depth == 8 ? size_t(h.width) : 0, 8, &at[2]) &&
                    Carve(&carving, h.depth == 24 ? h.rowBytes : 0, 4, &at[3]) &&
                    Carve(&carving, sumCount, 8, &at[4]) &&
                    Carve(&carving, black ? 0 : sumCount, 8, &at[5]) &&
                    Carve(&carving, sumCount, 8, &at[6]) && Carve(&carving, sumCount, 8, &at[7]) &&
                    Carve(&carving, size_t(bandRows), h.rowBytes, &at[8]);
        if (!fits)
            return nullptr;
        if (pass == 0) {
            carving.block = static_cast<uint8_t*>(calloc(1, carving.used));
            if (carving.block == nullptr)
                return nullptr;
            carving.used = 0;
            continue;
        }
        s = static_cast<BandReducer*>(at[0]);
        s->spans = static_cast<ColumnSpan*>(at[1]);
        s->packed = static_cast<uint64_t*>(at[2]);
        s->channels = static_cast<uint32_t*>(at[3]);
        s->rowSums = static_cast<uint64_t*>(at[4]);
        s->uncoveredRow = black ? nullptr : static_cast<uint64_t*>(at[5]);
        s->current = static_cast<uint64_t*>(at[6]);
        s->next = static_cast<uint64_t*>(at[7]);
        s->band = static_cast<uint8_t*>(at[8]);
    }
    s->width = int32_t(h.width);
    s->height = int32_t(h.height);
    s->thumbWidth = thumbWidth;
    s->thumbHeight = int32_t(d->outHeight);
    s->rowSize = h.rowBytes;
    s->bytesPerPixel = h.bytesPerPixel;
    s->area = uint64_t(h.width) * h.height;
    s->bandRows = bandRows;
    MakeColumnSpans(s->width, thumbWidth, s->spans);
    if (h.depth == 8) {
        PackPalette(palette, s->packedPalette);
        s->palette = s->packedPalette;
    }
    if (!black) {
        const uint64_t packedUncovered = PackColour(uncovered);
        SumAlongRow(
            s->spans, thumbWidth, uint64_t(thumbWidth), 1,
            [packedUncovered](int32_t, uint64_t factor, uint64_t* three) {
                AddPacked(three, factor, packedUncovered);
            },
            s->uncoveredRow);
    }
    return s;
}

void FreeBandReducer(BandReducer* reducer) {
    free(reducer); // the block begins with the record
}

qmg_status DecodeBandRows(qmg_decoder* d, qmg_input* input, qmg_rows* rows) {
    BandReducer* s = d->bands;
    const Emit emit = {d, rows};
    // Each step completes at most one output row, and there is room for one.
    while (s->filling < s->thumbHeight) {
        if (rows->pos == rows->rows)
            return QMG_OK;
        if (s->bandUsed < s->bandFilled) {
            AddDecodedStep(s, emit);
        } else if (s->ended) {
            AddUncoveredStep(s, emit);
        } else if (!FillBand(s, d, input)) {
            return QMG_NEED_INPUT;
        }
    }
    return QMG_OK;
}

} // namespace libqmg

// A reduced size summed straight from the run records: a run adds to the
// output columns it crosses, so long runs cost little, and the memory
// follows the output, not the picture: the way for rows of more than a
// mebibyte and for output rows that gather more source rows than the
// column sums of the bands hold. A source pixel meets at most two output
// pixels along each axis, since the output is never larger.

#include <stdlib.h>
#include <string.h>

#include "libqmg/decoder.h"
#include "libqmg/reduce.h"

namespace libqmg {

namespace {

// Where source pixel s begins among the output pixels of its axis, and how
// many units of it lie inside that one (the rest of `thumb` in the next).
// Worked out when needed, not kept for every source pixel: a file of a few
// bytes may claim a picture of some billion rows.
struct AxisShare {
    int32_t first;
    uint32_t firstWeight;
};

AxisShare ShareOf(int32_t s, int32_t length, int32_t thumb) {
    const int64_t begin = int64_t(s) * thumb;
    const int32_t first = int32_t(begin / length);
    const int64_t firstEnd = int64_t(first + 1) * length;
    return {first, uint32_t(Min(begin + thumb, firstEnd) - begin)};
}

// The source pixels [begin, end) that lie wholly inside output pixel t.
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

// After the last record: the rest of the row where the runs end, the sums
// of a row that no run reaches, then those rows in groups.
enum TailStep { Walking, TailFirstRow, TailAlikeSums, TailAlikeRows };

} // namespace

struct RunReducer {
    int32_t width, height, thumbWidth, thumbHeight;
    uint64_t palette[256]; // packed, at depth 8
    bool packedFits;       // a column of a row fits a packed word
    uint64_t* rowSums;     // the source row under way, by output column
    uint64_t* current;     // the output row being filled
    uint64_t* next;        // and the one after
    int32_t filling;       // the output row in `current`
    // Runs inside one output column of the row are summed unweighted in one
    // packed word, added to that column once a run goes elsewhere.
    int32_t openColumn;
    WholePixels inOpen; // the source pixels wholly inside it
    uint64_t open;
    int32_t x, y;       // where the next run begins
    uint64_t runPacked; // a record being spread across rows, packed
    int32_t runLeft;    // and its pixels still to spread
    TailStep tail;
    const uint8_t* uncovered;
    bool black;
};

namespace {

bool Full(const Emit& emit) {
    return emit.rows->pos == emit.rows->rows;
}

// Pixels [x, x + count) of the row under way, all of `colour`.
void AddRun(RunReducer* s, int32_t x, const uint8_t* colour, int32_t count) {
    const AxisShare head = ShareOf(x, s->width, s->thumbWidth);
    const uint32_t thumb = uint32_t(s->thumbWidth);
    uint64_t* sums = s->rowSums;
    if (count == 1) {
        AddColour(sums + 3 * size_t(head.first), head.firstWeight, colour);
        if (head.firstWeight != thumb)
            AddColour(sums + 3 * size_t(head.first + 1), thumb - head.firstWeight, colour);
        return;
    }
    // The run spans [x thumb, (x + count) thumb) in units; each column it
    // meets takes its overlap.
    const int64_t width = s->width;
    const int64_t begin = int64_t(x) * thumb;
    const int64_t end = int64_t(x + count) * thumb;
    const AxisShare tail = ShareOf(x + count - 1, s->width, s->thumbWidth);
    const int32_t last = tail.first + (tail.firstWeight != thumb ? 1 : 0);
    for (int32_t column = head.first; column <= last; ++column) {
        const int64_t overlap =
            Min(end, int64_t(column + 1) * width) - Max(begin, int64_t(column) * width);
        AddColour(sums + 3 * size_t(column), uint64_t(overlap), colour);
    }
}

// The output row being filled has all its rows: out with it, into the
// caller's next row.
void CompleteRow(RunReducer* s, const Emit& emit) {
    const uint64_t area = uint64_t(s->width) * uint64_t(s->height);
    EmitRow(emit, uint32_t(s->thumbWidth), area, &s->current, &s->next);
    s->filling += 1;
}

// Source row y, summed in rowSums, joins the output rows it meets; one
// that it completes goes out. Output row j spans [j height, (j + 1)
// height) in units of 1 / thumbHeight source rows.
void JoinRow(RunReducer* s, int32_t y, const Emit& emit) {
    const int64_t begin = int64_t(y) * s->thumbHeight;
    const int64_t end = begin + s->thumbHeight;
    const int64_t rowEnd = int64_t(s->filling + 1) * s->height;
    const uint64_t inCurrent = uint64_t(Min(end, rowEnd) - begin);
    const uint64_t rest = uint64_t(s->thumbHeight) - inCurrent;
    const size_t sumCount = 3 * size_t(s->thumbWidth);
    for (size_t at = 0; at < sumCount; ++at) {
        s->current[at] += inCurrent * s->rowSums[at];
        s->next[at] += rest * s->rowSums[at];
    }
    if (end >= rowEnd)
        CompleteRow(s, emit);
}

// Source row y is complete: it joins the output rows, and rowSums is
// emptied for the next.
void FinishRow(RunReducer* s, int32_t y, const Emit& emit) {
    JoinRow(s, y, emit);
    memset(s->rowSums, 0, (3 * size_t(s->thumbWidth) + 3) * sizeof *s->rowSums);
}

// The row under way is complete with the open column: on to the next row.
// True when it was the last.
bool EndRow(RunReducer* s, const Emit& emit) {
    AddPacked(s->rowSums + 3 * size_t(s->openColumn), uint32_t(s->thumbWidth), s->open);
    s->open = 0;
    FinishRow(s, s->y, emit);
    s->x = 0;
    s->y += 1;
    return s->y == s->height;
}

enum WalkResult { WalkOn, WalkFull, WalkDone, WalkNeedsRecords };

// The record taken last, spread over the rows it reaches.
WalkResult SpreadRun(RunReducer* s, const Emit& emit) {
    const uint32_t thumb = uint32_t(s->thumbWidth);
    const int32_t width = s->width;
    while (s->runLeft > 0) {
        const int32_t here = Min(s->runLeft, width - s->x);
        // The column where pixel x begins, and whether the run's pixels in
        // this row all lie wholly inside it.
        const int32_t column = int32_t(int64_t(s->x) * thumb / width);
        if (s->packedFits && int64_t(s->x + here) * thumb <= int64_t(column + 1) * width) {
            AddPacked(s->rowSums + 3 * size_t(s->openColumn), thumb, s->open);
            s->open = uint64_t(here) * s->runPacked;
            s->openColumn = column;
            s->inOpen = WholePixelsOf(column, width, s->thumbWidth);
        } else {
            const uint64_t packed = s->runPacked;
            const uint8_t colour[3] = {uint8_t(packed & LaneMask),
                                       uint8_t(packed >> LaneBits & LaneMask),
                                       uint8_t(packed >> (2 * LaneBits))};
            AddRun(s, s->x, colour, here);
        }
        s->x += here;
        s->runLeft -= here;
        if (s->x == width) {
            if (EndRow(s, emit))
                return WalkDone;
            if (Full(emit))
                return WalkFull;
        }
    }
    return WalkOn;
}

// Walks the records [*at, end). Runs that lie wholly inside the open
// column, the most of them when a picture is shrunk much, are summed in a
// loop of their own that keeps everything in registers; the others are
// spread by SpreadRun. Stops when the records are used, the picture is
// done, or an output row filled the caller's last row.
template <size_t recordSize>
WalkResult Walk(RunReducer* s, const uint8_t** at, const uint8_t* end, const Emit& emit) {
    constexpr bool indexed = recordSize == 2;
    const int32_t width = s->width;
    const uint8_t* record = *at;
    WalkResult result = WalkOn;
    while (result == WalkOn) {
        result = SpreadRun(s, emit);
        if (result != WalkOn)
            break;
        while (s->packedFits && record != end) {
            const int32_t count = record[recordSize - 1];
            const int32_t last = s->x + count - 1;
            if (count == 0) {
                record += recordSize;
                continue;
            }
            if (s->x < s->inOpen.begin || last >= s->inOpen.end)
                break;
            s->open += uint64_t(count) * (indexed ? s->palette[record[0]] : PackColour(record));
            s->x += count;
            record += recordSize;
            if (s->x == width)
                break;
        }
        if (s->x == width) {
            if (EndRow(s, emit))
                result = WalkDone;
            else if (Full(emit))
                result = WalkFull;
            continue;
        }
        if (record == end) {
            result = WalkNeedsRecords;
            break;
        }
        s->runPacked = indexed ? s->palette[record[0]] : PackColour(record);
        s->runLeft = record[recordSize - 1];
        record += recordSize;
    }
    *at = record;
    return result;
}

// One step of the rows after the records: completes at most one output row.
// Rows that lie wholly inside one output row join it together, so that the
// rows no run reaches cost as many steps as the output has rows.
void TailStepOnce(RunReducer* s, const Emit& emit) {
    const int32_t width = s->width;
    switch (s->tail) {
    case Walking:
        return;
    case TailFirstRow:
        // Pixels after the last run are as the decoder leaves them: palette
        // entry 0 at depth 8, black (which adds nothing) at depth 24.
        AddPacked(s->rowSums + 3 * size_t(s->openColumn), uint32_t(s->thumbWidth), s->open);
        s->open = 0;
        s->tail = TailAlikeSums;
        if (s->y < s->height) {
            if (!s->black)
                AddRun(s, s->x, s->uncovered, width - s->x);
            FinishRow(s, s->y, emit);
            s->y += 1;
        }
        return;
    case TailAlikeSums:
        // The rows after it are all alike: their sums are made once and
        // stay in rowSums.
        if (!s->black && s->y < s->height)
            AddRun(s, 0, s->uncovered, width);
        s->tail = TailAlikeRows;
        return;
    case TailAlikeRows: {
        const int64_t rowEnd = int64_t(s->filling + 1) * s->height;
        const int64_t inside = Min<int64_t>(s->height, rowEnd / s->thumbHeight) - s->y;
        if (inside <= 0) {
            JoinRow(s, s->y, emit);
            s->y += 1;
            return;
        }
        const uint64_t weight = uint64_t(inside) * uint64_t(s->thumbHeight);
        const size_t sumCount = 3 * size_t(s->thumbWidth);
        for (size_t at = 0; at < sumCount; ++at)
            s->current[at] += weight * s->rowSums[at];
        s->y += int32_t(inside);
        if (int64_t(s->y) * s->thumbHeight == rowEnd)
            CompleteRow(s, emit);
        return;
    }
    }
}

} // namespace

RunReducer* MakeRunReducer(const qmg_decoder* d) {
    const Header& h = d->header;
    const size_t sumCount = 3 * size_t(d->outWidth);
    // Three more row sums: a pixel in the last column adds a zero weight
    // beyond it.
    Carving carving = {nullptr, 0};
    void* at[4] = {};
    if (!Carve(&carving, 1, sizeof(RunReducer), nullptr) ||
        !Carve(&carving, sumCount + 3, 8, nullptr) || !Carve(&carving, sumCount, 8, nullptr) ||
        !Carve(&carving, sumCount, 8, nullptr))
        return nullptr;
    carving.block = static_cast<uint8_t*>(calloc(1, carving.used));
    if (carving.block == nullptr)
        return nullptr;
    carving.used = 0;
    Carve(&carving, 1, sizeof(RunReducer), &at[0]);
    Carve(&carving, sumCount + 3, 8, &at[1]);
    Carve(&carving, sumCount, 8, &at[2]);
    Carve(&carving, sumCount, 8, &at[3]);
    RunReducer* s = static_cast<RunReducer*>(at[0]);
    s->rowSums = static_cast<uint64_t*>(at[1]);
    s->current = static_cast<uint64_t*>(at[2]);
    s->next = static_cast<uint64_t*>(at[3]);
    s->width = int32_t(h.width);
    s->height = int32_t(h.height);
    s->thumbWidth = int32_t(d->outWidth);
    s->thumbHeight = int32_t(d->outHeight);
    const uint8_t* palette = d->head + QMG_HEADER_SIZE;
    if (h.depth == 8)
        PackPalette(palette, s->palette);
    // One column of one row never holds more pixels than a packed word
    // takes, unless the picture is shrunk more than some thousand times;
    // then every run goes through AddRun.
    s->packedFits = uint64_t(s->width) / uint32_t(s->thumbWidth) + 2 <= LaneLimit;
    s->inOpen = WholePixelsOf(0, s->width, s->thumbWidth);
    s->tail = Walking;
    s->uncovered = UncoveredColour(h.depth, palette);
    s->black = PackColour(s->uncovered) == 0;
    return s;
}

void FreeRunReducer(RunReducer* reducer) {
    free(reducer); // the block begins with the record
}

qmg_status DecodeRunRows(qmg_decoder* d, qmg_input* input, qmg_rows* rows) {
    RunReducer* s = d->runs;
    const Emit emit = {d, rows};
    while (s->filling < s->thumbHeight) {
        if (Full(emit))
            return QMG_OK;
        if (s->tail != Walking) {
            TailStepOnce(s, emit);
            continue;
        }
        const uint8_t* records = nullptr;
        size_t bytes = 0;
        PeekRecords(d, input, &records, &bytes);
        if (bytes == 0 && s->runLeft == 0) {
            if (!d->recordsEnded)
                return QMG_NEED_INPUT;
            s->tail = TailFirstRow;
            continue;
        }
        const uint8_t* at = records;
        if (d->header.depth == 8)
            Walk<2>(s, &at, records + bytes, emit);
        else
            Walk<4>(s, &at, records + bytes, emit);
        TakeRecords(d, input, size_t(at - records));
    }
    return QMG_OK;
}

} // namespace libqmg

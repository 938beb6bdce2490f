#pragma once
// Inside libqmg: the decoder record, the feed of whole records from the
// caller's input, and the output rows, shared by the full-size decoding
// (full_rows.cpp) and the two ways of reducing (reduce_bands.cpp,
// reduce_runs.cpp).

#include <stddef.h>
#include <stdint.h>

#include "libqmg/format.h"
#include "libqmg/run_decode.h"

namespace libqmg {

struct BandReducer;
struct RunReducer;

enum DecoderStage {
    StageHeader,  // reading the header
    StageReady,   // the header is read; options may be chosen
    StageRows,    // rows are being made
    StageSummary, // the records are being counted instead
    StageFailed,  // the header was refused: `failure` for good
};

} // namespace libqmg

struct qmg_decoder {
    libqmg::DecoderStage stage;
    qmg_status failure;
    uint64_t maxPixels; // 0: none

    uint8_t head[QMG_HEADER_SIZE + QMG_PALETTE_SIZE]; // the header as it arrives
    size_t headBytes;
    libqmg::Header header;

    // The output.
    qmg_layout layout;
    uint32_t outWidth, outHeight;
    uint32_t flags;
    size_t outPixelBytes;       // 1, 3 or 4
    uint8_t colours[1024];      // at depth 8: each palette entry in the layout, 4 bytes apart
    uint32_t rowsDone;          // output rows made
    size_t rowFilled;           // full size: bytes of the row under way already decoded
    libqmg::BandReducer* bands; // a reduced size, one of the two ways; owned
    libqmg::RunReducer* runs;

    // The feed of records.
    libqmg::RunCursor cursor;
    uint8_t pending[4]; // a record that the input cut, or one ready whole
    size_t pendingBytes;
    bool fromPending;  // the records last handed out are `pending`
    bool recordsEnded; // no records follow: what is left is uncovered

    // The summary instead of rows.
    uint64_t runBytes;
    uint64_t runPixels;
};

namespace libqmg {

// The next whole records: `pending` once completed from the input, else the
// input's whole records from its pos. 0 bytes when the input has no whole
// record left: a cut one is kept in `pending` (input->pos moves to its end),
// or, with input->end, the records have ended (recordsEnded).
void PeekRecords(qmg_decoder* d, qmg_input* input, const uint8_t** records, size_t* bytes);
// Marks `bytes` of what PeekRecords handed out as used.
void TakeRecords(qmg_decoder* d, qmg_input* input, size_t bytes);

enum SpanResult { SpanFilled, SpanNeedsInput, SpanRecordsEnded };

// Decodes records from the feed into a span of pixels in d->cursor's layout
// (natural unless the full size chose another) until it is full, the input
// has no whole record left, or the records have ended (the rest of the span
// is then untouched). *written gets the bytes written.
SpanResult DecodeSpan(qmg_decoder* d, qmg_input* input, uint8_t* span, size_t spanBytes,
                      size_t* written);

// The output row `rows->pos`, and what completes it at a reduced size:
// converting in place from the blue, green, red that the reducers write
// into the layout.
inline uint8_t* OutputRow(const qmg_rows* rows) {
    return static_cast<uint8_t*>(rows->data) + ptrdiff_t(rows->pos) * rows->stride;
}
void ConvertBgrRow(qmg_layout layout, uint8_t* row, uint32_t width);

// Full size: rows decoded straight into the layout.
qmg_status DecodeFullRows(qmg_decoder* d, qmg_input* input, qmg_rows* rows);

// Where a reduced size's finished rows go during one call: the caller's.
struct Emit {
    qmg_decoder* decoder;
    qmg_rows* rows;
};

// The output row whose sums (3 x width, of `area` parts each) are in
// *current is complete: its means go into the caller's row at rows->pos in
// the layout, *current and *next swap, and the new *next is emptied.
void EmitRow(const Emit& emit, uint32_t width, uint64_t area, uint64_t** current, uint64_t** next);

// A reduced size. Each Make returns null without memory; Free takes null.
BandReducer* MakeBandReducer(const qmg_decoder* d);
void FreeBandReducer(BandReducer* reducer);
qmg_status DecodeBandRows(qmg_decoder* d, qmg_input* input, qmg_rows* rows);
RunReducer* MakeRunReducer(const qmg_decoder* d);
void FreeRunReducer(RunReducer* reducer);
qmg_status DecodeRunRows(qmg_decoder* d, qmg_input* input, qmg_rows* rows);

// Whether summing decoded bands can make this reduction: rows of at most a
// mebibyte, and few enough source rows in one output row for the column
// sums (8,223 at depth 8, in 21-bit lanes; 2^32 / 255 at depth 24).
bool BandsCanReduce(const Header& header, uint32_t outHeight);

} // namespace libqmg

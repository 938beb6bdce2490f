#pragma once
// Writing QMG (the layout is drawn in image/qmg_format.h): greedy maximal
// runs of at most 255 pixels that go on across row ends, so that a picture
// has exactly one encoding, and decoding a file so encoded and encoding the
// picture again gives back the same bytes.

#include <cstddef>
#include <cstdint>

// The 12-byte header: depth, three zero bytes, width / 4, height / 4.
// Width and height are positive multiples of 4.
void PutQmgHeader(uint8_t* out, int32_t depth, int32_t width, int32_t height);

// The run that is still open when a row ends.
struct QmgRunState {
    uint32_t colour; // the pixel value (depth 8) or blue | green << 8 | red << 16
    uint32_t count;  // 0: no run open yet
};

// The most bytes that one call of EncodeQmgRow can produce: every pixel of a
// row may close a record.
size_t QmgRowRecordBytes(int32_t width, int32_t depth);

// Encodes one row of `width` pixels (1 byte each at depth 8; blue, green,
// red at depth 24) into `out`, which holds at least QmgRowRecordBytes bytes.
// The run open at the end of the row stays in `state` for the next row.
// Returns the number of bytes written.
size_t EncodeQmgRow(QmgRunState* state, const uint8_t* row, int32_t width, int32_t depth,
                    uint8_t* out);

// Closes the open run, if any, into `out` (at least 4 bytes). Returns the
// number of bytes written.
size_t FinishQmgRuns(QmgRunState* state, int32_t depth, uint8_t* out);

/*
 * Turns rows of pixels into run records, holding back the last run because the next row may
 * lengthen it. EncodeQmgRow measures each stretch of equal pixels, joins it to the run in the
 * state when the colours match, and writes a record when a run closes. The state must start with a
 * count of 0, take the rows in order at one depth, and go to FinishQmgRuns after the last row, or
 * the final run is lost.
 */
#include "tools/qmgtool/qmg_encode.h"

#include "base/byte_order.h"

namespace {

uint8_t* PutRecord(uint8_t* out, uint32_t colour, uint32_t count, int32_t depth) {
    if (depth == 8) {
        out[0] = uint8_t(colour);
        out[1] = uint8_t(count);
        return out + 2;
    }
    // The count takes the top byte, which Colour24 leaves clear: colour 0x030201 with count 5
    // becomes the bytes 01 02 03 05.
    PutLe32(out, colour | count << 24);
    return out + 4;
}

uint32_t Colour24(const uint8_t* pixel) {
    return uint32_t(pixel[0]) | uint32_t(pixel[1]) << 8 | uint32_t(pixel[2]) << 16;
}

// Pixels from `at` on that equal the one at `at`.
size_t StretchLength8(const uint8_t* row, size_t at, size_t width) {
    const uint8_t value = row[at];
    size_t end = at + 1;
    while (end < width && row[end] == value)
        ++end;
    return end - at;
}

size_t StretchLength24(const uint8_t* row, size_t at, size_t width) {
    const uint32_t colour = Colour24(row + 3 * at);
    size_t end = at + 1;
    while (end < width && Colour24(row + 3 * end) == colour)
        ++end;
    return end - at;
}

} // namespace

void PutQmgHeader(uint8_t* out, int32_t depth, int32_t width, int32_t height) {
    PutLe32(out + 0, uint32_t(depth)); // 0 depth, 1..3 zero
    PutLe32(out + 4, uint32_t(width / 4));
    PutLe32(out + 8, uint32_t(height / 4));
}

size_t QmgRowRecordBytes(int32_t width, int32_t depth) {
    return size_t(width) * (depth == 8 ? 2 : 4);
}

size_t EncodeQmgRow(QmgRunState* state, const uint8_t* row, int32_t width, int32_t depth,
                    uint8_t* out) {
    uint8_t* next = out;
    uint32_t colour = state->colour;
    uint32_t count = state->count;
    const size_t pixels = size_t(width);
    // A stretch of n equal pixels closes at most n records (the run before
    // it and every full 255), so a row never writes more than one record per
    // pixel.
    for (size_t at = 0; at < pixels;) {
        const size_t length =
            depth == 8 ? StretchLength8(row, at, pixels) : StretchLength24(row, at, pixels);
        const uint32_t stretchColour = depth == 8 ? row[at] : Colour24(row + 3 * at);
        uint64_t total = length;
        if (count != 0 && stretchColour == colour) {
            total += count;
        } else if (count != 0) {
            next = PutRecord(next, colour, count, depth);
        }
        colour = stretchColour;
        // A total of exactly 255 stays open, so count is at least 1 after a stretch. An open run
        // of 250 met by 300 more of its colour makes 550: 255 is written twice and 40 stay open.
        while (total > 255) {
            next = PutRecord(next, colour, 255, depth);
            total -= 255;
        }
        count = uint32_t(total);
        at += length;
    }
    state->colour = colour;
    state->count = count;
    return size_t(next - out);
}

size_t FinishQmgRuns(QmgRunState* state, int32_t depth, uint8_t* out) {
    if (state->count == 0)
        return 0;
    const size_t written = size_t(PutRecord(out, state->colour, state->count, depth) - out);
    // A second call then writes nothing, and the state can begin another picture.
    state->count = 0;
    return written;
}

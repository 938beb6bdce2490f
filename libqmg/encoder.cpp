// The encoder: greedy maximal runs of at most 255 pixels that go on across
// row ends, so that a picture has exactly one encoding, and decoding a file
// so encoded and encoding the picture again gives back the same bytes.

#include <stdlib.h>
#include <string.h>

#include "libqmg/format.h"

struct qmg_encoder {
    uint32_t width, height;
    int depth;
    uint8_t palette[QMG_PALETTE_SIZE];
    uint32_t rowsDone;
    // The run still open when a row ends.
    uint32_t colour; // the index, or blue | green << 8 | red << 16
    uint32_t count;  // 0: none open yet
};

namespace libqmg {

namespace {

uint8_t* PutRecord(uint8_t* out, uint32_t colour, uint32_t count, int depth) {
    if (depth == 8) {
        out[0] = uint8_t(colour);
        out[1] = uint8_t(count);
        return out + 2;
    }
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

// One row into `out`; the run open at its end stays in the encoder.
size_t EncodeRow(qmg_encoder* e, const uint8_t* row, uint8_t* out) {
    uint8_t* next = out;
    uint32_t colour = e->colour;
    uint32_t count = e->count;
    const size_t pixels = e->width;
    const int depth = e->depth;
    // A stretch of n equal pixels closes at most n records (the run before
    // it and every full 255), so a row never writes more than one record per
    // pixel.
    for (size_t at = 0; at < pixels;) {
        const size_t length =
            depth == 8 ? StretchLength8(row, at, pixels) : StretchLength24(row, at, pixels);
        const uint32_t stretchColour = depth == 8 ? row[at] : Colour24(row + 3 * at);
        uint64_t total = length;
        if (count != 0 && stretchColour == colour)
            total += count;
        else if (count != 0)
            next = PutRecord(next, colour, count, depth);
        colour = stretchColour;
        while (total > 255) {
            next = PutRecord(next, colour, 255, depth);
            total -= 255;
        }
        count = uint32_t(total);
        at += length;
    }
    e->colour = colour;
    e->count = count;
    return size_t(next - out);
}

} // namespace

} // namespace libqmg

using namespace libqmg;

qmg_status qmg_encoder_new(uint32_t width, uint32_t height, int depth, const uint8_t* palette,
                           qmg_encoder** encoder) {
    if (encoder == nullptr)
        return QMG_ERR_ARGUMENT;
    *encoder = nullptr;
    if (depth != 8 && depth != 24)
        return QMG_ERR_ARGUMENT;
    if (width == 0 || height == 0 || width % 4 != 0 || height % 4 != 0)
        return QMG_ERR_ENCODE_SIZE;
    // What the decoder would refuse is not written: the header's check,
    // with a palette of zeros behind it.
    uint8_t header[QMG_HEADER_SIZE + QMG_PALETTE_SIZE] = {uint8_t(depth)};
    PutLe32(header + 4, width / 4);
    PutLe32(header + 8, height / 4);
    Header checked;
    size_t needed = 0;
    if (CheckHeader(header, sizeof header, &checked, &needed) != QMG_OK)
        return QMG_ERR_IMAGE_SIZE;
    qmg_encoder* e = static_cast<qmg_encoder*>(calloc(1, sizeof(qmg_encoder)));
    if (e == nullptr)
        return QMG_ERR_MEMORY;
    e->width = width;
    e->height = height;
    e->depth = depth;
    if (depth == 8 && palette != nullptr)
        memcpy(e->palette, palette, QMG_PALETTE_SIZE);
    *encoder = e;
    return QMG_OK;
}

void qmg_encoder_free(qmg_encoder* encoder) {
    free(encoder);
}

size_t qmg_encoder_header(const qmg_encoder* encoder,
                          uint8_t out[QMG_HEADER_SIZE + QMG_PALETTE_SIZE]) {
    if (encoder == nullptr || out == nullptr)
        return 0;
    PutLe32(out + 0, uint32_t(encoder->depth)); // 0 depth, 1..3 zero
    PutLe32(out + 4, encoder->width / 4);
    PutLe32(out + 8, encoder->height / 4);
    if (encoder->depth != 8)
        return QMG_HEADER_SIZE;
    memcpy(out + QMG_HEADER_SIZE, encoder->palette, QMG_PALETTE_SIZE);
    return QMG_HEADER_SIZE + QMG_PALETTE_SIZE;
}

size_t qmg_encode_bound(const qmg_encoder* encoder, uint32_t rows) {
    if (encoder == nullptr)
        return 0;
    const uint64_t bound = uint64_t(rows) * encoder->width * (encoder->depth == 8 ? 2 : 4);
    return bound > SIZE_MAX ? SIZE_MAX : size_t(bound);
}

qmg_status qmg_encoder_rows(qmg_encoder* encoder, const void* rows, ptrdiff_t stride,
                            uint32_t count, void* out, size_t* written) {
    if (encoder == nullptr || written == nullptr)
        return QMG_ERR_ARGUMENT;
    *written = 0;
    if (count > encoder->height - encoder->rowsDone)
        return QMG_ERR_ARGUMENT;
    if (count != 0 && (rows == nullptr || out == nullptr))
        return QMG_ERR_ARGUMENT;
    const uint8_t* row = static_cast<const uint8_t*>(rows);
    uint8_t* to = static_cast<uint8_t*>(out);
    size_t made = 0;
    for (uint32_t y = 0; y < count; ++y)
        made += EncodeRow(encoder, row + ptrdiff_t(y) * stride, to + made);
    encoder->rowsDone += count;
    *written = made;
    return QMG_OK;
}

qmg_status qmg_encoder_finish(qmg_encoder* encoder, void* out, size_t* written) {
    if (encoder == nullptr || out == nullptr || written == nullptr)
        return QMG_ERR_ARGUMENT;
    *written = 0;
    if (encoder->rowsDone != encoder->height)
        return QMG_ERR_STATE;
    if (encoder->count == 0)
        return QMG_OK;
    uint8_t* end =
        PutRecord(static_cast<uint8_t*>(out), encoder->colour, encoder->count, encoder->depth);
    *written = size_t(end - static_cast<uint8_t*>(out));
    encoder->count = 0;
    return QMG_OK;
}

// Rows at the picture's own size. The run decoder writes pixels of the
// caller's layout straight into the caller's rows: into the whole block at
// once when the rows lie back to back, else a row at a time.

#include <string.h>

#include "libqmg/decoder.h"

namespace libqmg {

void ConvertBgrRow(qmg_layout layout, uint8_t* row, uint32_t width) {
    switch (layout) {
    case QMG_LAYOUT_INDEX:
    case QMG_LAYOUT_BGR:
        return;
    case QMG_LAYOUT_RGB:
        for (uint8_t* pixel = row; pixel != row + size_t(width) * 3; pixel += 3) {
            const uint8_t blue = pixel[0];
            pixel[0] = pixel[2];
            pixel[2] = blue;
        }
        return;
    case QMG_LAYOUT_BGRA:
    case QMG_LAYOUT_RGBA: {
        // From the last pixel back, so that no pixel is overwritten before
        // it is read: pixel i moves from 3 i to 4 i.
        const bool rgb = layout == QMG_LAYOUT_RGBA;
        for (size_t i = width; i-- > 0;) {
            const uint8_t* from = row + 3 * i;
            const uint8_t blue = from[0], green = from[1], red = from[2];
            uint8_t* to = row + 4 * i;
            to[0] = rgb ? red : blue;
            to[1] = green;
            to[2] = rgb ? blue : red;
            to[3] = 255;
        }
        return;
    }
    }
}

namespace {

RunLayout RunLayoutOf(const qmg_decoder* d) {
    if (d->layout == (d->header.depth == 8 ? QMG_LAYOUT_INDEX : QMG_LAYOUT_BGR))
        return {};
    const bool redFirst = d->layout == QMG_LAYOUT_RGB || d->layout == QMG_LAYOUT_RGBA;
    return {uint8_t(d->outPixelBytes), redFirst, d->colours};
}

// Pixels that no run reaches: index 0 (palette entry 0) or black, as a run
// of colour 0 over them.
void FillUncovered(const qmg_decoder* d, uint8_t* out, size_t bytes) {
    if (d->cursor.layout.pixelBytes == 0) {
        memset(out, 0, bytes);
        return;
    }
    RunCursor fill = {{0, 0, 0}, uint32_t(bytes / d->outPixelBytes), d->cursor.layout};
    size_t written = 0;
    DecodeRunsFrom(&fill, nullptr, 0, d->header.depth, out, bytes, &written);
}

} // namespace

qmg_status DecodeFullRows(qmg_decoder* d, qmg_input* input, qmg_rows* rows) {
    const Header& h = d->header;
    const size_t rowBytes = size_t(h.width) * d->outPixelBytes;
    const bool contiguous = rows->stride == ptrdiff_t(rowBytes);
    // The same on every call, before any record of this call is decoded.
    d->cursor.layout = RunLayoutOf(d);
    const bool leave = (d->flags & QMG_DECODE_LEAVE_UNCOVERED) != 0;
    while (rows->pos < rows->rows && d->rowsDone < h.height) {
        uint8_t* row = OutputRow(rows);
        const uint32_t spanRows =
            contiguous ? Min(rows->rows - rows->pos, h.height - d->rowsDone) : 1;
        uint8_t* span = row + d->rowFilled;
        const size_t spanBytes = size_t(spanRows) * rowBytes - d->rowFilled;
        size_t written = 0;
        const SpanResult result = DecodeSpan(d, input, span, spanBytes, &written);
        if (result == SpanRecordsEnded) {
            if (!leave)
                FillUncovered(d, span + written, spanBytes - written);
            written = spanBytes;
        }
        const size_t filled = d->rowFilled + written;
        const uint32_t complete = uint32_t(filled / rowBytes);
        d->rowFilled = filled % rowBytes;
        rows->pos += complete;
        d->rowsDone += complete;
        if (result == SpanNeedsInput)
            return QMG_NEED_INPUT;
    }
    return QMG_OK;
}

} // namespace libqmg

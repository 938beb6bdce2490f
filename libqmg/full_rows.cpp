// Rows at the picture's own size. The run decoder writes natural pixels
// (an index, or blue, green, red) straight into the caller's rows: into the
// whole block at once when the rows lie back to back in the natural layout,
// the fast case; else a row at a time into the start of each row, which a
// colour layout then widens in place once the row is complete.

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

void ConvertNaturalRow(const qmg_decoder* d, uint8_t* row, uint32_t width) {
    if (d->header.depth == 24) {
        ConvertBgrRow(d->layout, row, width);
        return;
    }
    if (d->layout == QMG_LAYOUT_INDEX)
        return;
    // Index i moves to outPixelBytes x i, never below i: from the last back.
    const size_t step = d->outPixelBytes;
    for (size_t i = width; i-- > 0;)
        memcpy(row + step * i, d->colours + 4 * size_t(row[i]), step);
}

qmg_status DecodeFullRows(qmg_decoder* d, qmg_input* input, qmg_rows* rows) {
    const Header& h = d->header;
    const size_t rowBytes = h.rowBytes;
    const bool natural = d->layout == (h.depth == 8 ? QMG_LAYOUT_INDEX : QMG_LAYOUT_BGR);
    const bool contiguous = natural && rows->stride == ptrdiff_t(rowBytes);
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
                memset(span + written, 0, spanBytes - written);
            written = spanBytes;
        }
        const size_t filled = d->rowFilled + written;
        const uint32_t complete = uint32_t(filled / rowBytes);
        d->rowFilled = filled % rowBytes;
        if (!natural && complete != 0)
            ConvertNaturalRow(d, row, h.width);
        rows->pos += complete;
        d->rowsDone += complete;
        if (result == SpanNeedsInput)
            return QMG_NEED_INPUT;
    }
    return QMG_OK;
}

} // namespace libqmg

#include "plugins/wic/frame_cursor.h"

#include <cstdlib>
#include <cstring>

namespace {

const size_t ChunkBytes = 1 << 20;
// Rows skipped or cut go through a band of about this size (one row at
// least), so that skipping costs few calls into the library.
const size_t BandTarget = 256 << 10;

// Gives the input the next bytes of the source once the library has taken
// every byte it had; at the end of the file the input is marked as ended.
CursorResult Refill(qmg_input* input, uint8_t* chunk, size_t capacity, const ByteSource* source) {
    size_t got = 0;
    if (!source->read(source->context, chunk, capacity, &got)) {
        return CursorReadFailed;
    }
    input->data = chunk;
    input->size = got;
    input->pos = 0;
    input->end = got == 0;
    return CursorOk;
}

CursorResult ReadHeaderInto(qmg_decoder* decoder, qmg_input* input, uint8_t* chunk, size_t capacity,
                            const ByteSource* source, qmg_info* info, qmg_status* status) {
    for (;;) {
        *status = qmg_decoder_read_header(decoder, input, info);
        if (*status == QMG_OK) {
            return CursorOk;
        }
        if (*status != QMG_NEED_INPUT) {
            return CursorRefused;
        }
        CursorResult result = Refill(input, chunk, capacity, source);
        if (result != CursorOk) {
            return result;
        }
    }
}

// Decodes until `rows` is full; the library completes the rows that no
// record reaches once the input has ended.
CursorResult DecodeRows(FrameCursor* cursor, const ByteSource* source, qmg_rows* rows) {
    while (rows->pos < rows->rows) {
        qmg_status status = qmg_decoder_rows(cursor->decoder, &cursor->input, rows);
        if (status == QMG_NEED_INPUT) {
            CursorResult result = Refill(&cursor->input, cursor->chunk, ChunkBytes, source);
            if (result != CursorOk) {
                return result;
            }
        } else if (status != QMG_OK) {
            cursor->status = status;
            return CursorRefused;
        } else if (rows->pos < rows->rows && qmg_decoder_done(cursor->decoder)) {
            // The caller checked the rectangle; rows past the end are a fault.
            cursor->status = QMG_ERR_STATE;
            return CursorRefused;
        }
    }
    return CursorOk;
}

CursorResult Restart(FrameCursor* cursor, const ByteSource* source, const RowRequest& request) {
    qmg_decoder_free(cursor->decoder);
    cursor->decoder = qmg_decoder_new();
    if (!cursor->decoder) {
        return CursorNoMemory;
    }
    if (!cursor->chunk) {
        cursor->chunk = static_cast<uint8_t*>(malloc(ChunkBytes));
        if (!cursor->chunk) {
            return CursorNoMemory;
        }
    }
    if (!source->rewind(source->context)) {
        return CursorReadFailed;
    }
    cursor->input = qmg_input{cursor->chunk, 0, 0, 0};
    qmg_info info = QMG_INFO_INIT;
    CursorResult result = ReadHeaderInto(cursor->decoder, &cursor->input, cursor->chunk, ChunkBytes,
                                         source, &info, &cursor->status);
    if (result != CursorOk) {
        return result;
    }
    qmg_decode_options options = QMG_DECODE_OPTIONS_INIT;
    options.layout = request.layout;
    if (request.width != info.width || request.height != info.height) {
        options.width = request.width;
        options.height = request.height;
    }
    cursor->status = qmg_decoder_start(cursor->decoder, &options);
    if (cursor->status != QMG_OK) {
        return CursorRefused;
    }
    cursor->layout = request.layout;
    cursor->width = request.width;
    cursor->height = request.height;
    cursor->nextRow = 0;
    return CursorOk;
}

// Rows [nextRow, nextRow + count) of the output, into the band, which
// holds `bandRows` of them.
CursorResult DecodeIntoBand(FrameCursor* cursor, const ByteSource* source, uint32_t count,
                            size_t rowBytes) {
    qmg_rows rows = {cursor->band, static_cast<ptrdiff_t>(rowBytes), count, 0};
    CursorResult result = DecodeRows(cursor, source, &rows);
    cursor->nextRow += rows.pos;
    return result;
}

} // namespace

CursorResult ReadFrameHeader(const ByteSource* source, qmg_info* info, uint8_t paletteBgra[1024],
                             qmg_status* status) {
    qmg_decoder* decoder = qmg_decoder_new();
    if (!decoder) {
        return CursorNoMemory;
    }
    // The header and palette only: no more than they need is read (the
    // 12 bytes first, the palette once the depth asks for it).
    uint8_t head[QMG_HEADER_SIZE + QMG_PALETTE_SIZE];
    qmg_input input = {head, 0, 0, 0};
    size_t given = 0;
    CursorResult result = CursorOk;
    for (;;) {
        *status = qmg_decoder_read_header(decoder, &input, info);
        if (*status != QMG_NEED_INPUT) {
            break;
        }
        const size_t wanted =
            (given < QMG_HEADER_SIZE ? QMG_HEADER_SIZE : QMG_HEADER_SIZE + QMG_PALETTE_SIZE) -
            given;
        size_t got = 0;
        if (!source->read(source->context, head, wanted, &got)) {
            result = CursorReadFailed;
            break;
        }
        given += got;
        input = qmg_input{head, got, 0, got == 0};
    }
    if (result == CursorOk && *status != QMG_OK) {
        result = CursorRefused;
    }
    if (result == CursorOk) {
        if (info->depth == 8) {
            qmg_decoder_palette(decoder, QMG_LAYOUT_BGRA, paletteBgra);
        } else {
            memset(paletteBgra, 0, 1024);
        }
    }
    qmg_decoder_free(decoder);
    return result;
}

CursorResult CopyFrameRows(FrameCursor* cursor, const ByteSource* source,
                           const RowRequest& request) {
    if (!cursor->decoder || cursor->layout != request.layout || cursor->width != request.width ||
        cursor->height != request.height || request.top < cursor->nextRow) {
        CursorResult result = Restart(cursor, source, request);
        if (result != CursorOk) {
            qmg_decoder_free(cursor->decoder);
            cursor->decoder = nullptr;
            return result;
        }
    }
    const size_t pixelBytes = static_cast<size_t>(qmg_layout_bytes(request.layout));
    const size_t rowBytes = pixelBytes * request.width;
    const bool wholeRows = request.left == 0 && request.columns == request.width;
    if (request.top > cursor->nextRow || !wholeRows) {
        const size_t wanted = rowBytes > BandTarget ? rowBytes : BandTarget - BandTarget % rowBytes;
        if (cursor->bandBytes < wanted) {
            free(cursor->band);
            cursor->band = static_cast<uint8_t*>(malloc(wanted));
            cursor->bandBytes = cursor->band ? wanted : 0;
            if (!cursor->band) {
                return CursorNoMemory;
            }
        }
    }
    const uint32_t bandRows = static_cast<uint32_t>(cursor->bandBytes / (rowBytes ? rowBytes : 1));

    CursorResult result = CursorOk;
    while (result == CursorOk && cursor->nextRow < request.top) {
        uint32_t count = request.top - cursor->nextRow;
        result = DecodeIntoBand(cursor, source, count < bandRows ? count : bandRows, rowBytes);
    }
    if (result == CursorOk && wholeRows) {
        qmg_rows rows = {request.pixels, request.stride, request.rows, 0};
        result = DecodeRows(cursor, source, &rows);
        cursor->nextRow += rows.pos;
    }
    for (uint32_t done = 0; result == CursorOk && !wholeRows && done < request.rows;) {
        uint32_t count = request.rows - done < bandRows ? request.rows - done : bandRows;
        result = DecodeIntoBand(cursor, source, count, rowBytes);
        for (uint32_t i = 0; result == CursorOk && i < count; ++i) {
            memcpy(request.pixels + static_cast<ptrdiff_t>(done + i) * request.stride,
                   cursor->band + i * rowBytes + request.left * pixelBytes,
                   request.columns * pixelBytes);
        }
        done += count;
    }
    if (result != CursorOk) {
        // Part of a band may have been made: the next copy starts again.
        qmg_decoder_free(cursor->decoder);
        cursor->decoder = nullptr;
    }
    return result;
}

void FreeFrameCursor(FrameCursor* cursor) {
    qmg_decoder_free(cursor->decoder);
    cursor->decoder = nullptr;
    free(cursor->chunk);
    cursor->chunk = nullptr;
    free(cursor->band);
    cursor->band = nullptr;
    cursor->bandBytes = 0;
}

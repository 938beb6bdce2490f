// The decoder: the header as it arrives, the choice of output, the feed of
// whole records from the caller's input, the summary, and the whole-buffer
// decode as a loop over the streaming calls.

#include <stdlib.h>
#include <string.h>

#include "libqmg/decoder.h"

namespace libqmg {

namespace {

bool InputOk(const qmg_input* input) {
    return input != nullptr && input->pos <= input->size &&
           (input->data != nullptr || input->size == 0);
}

qmg_status Fail(qmg_decoder* d, qmg_status status) {
    d->stage = StageFailed;
    d->failure = status;
    return status;
}

qmg_layout NaturalLayout(const Header& header) {
    return header.depth == 8 ? QMG_LAYOUT_INDEX : QMG_LAYOUT_BGR;
}

qmg_info InfoOf(const Header& header) {
    return {sizeof(qmg_info), header.depth,      header.width,
            header.height,    header.headerSize, header.pixelBytes};
}

void FreeReducers(qmg_decoder* d) {
    FreeBandReducer(d->bands);
    d->bands = nullptr;
    FreeRunReducer(d->runs);
    d->runs = nullptr;
}

// Palette entry `entry` in a colour layout, alpha 255.
void PutEntry(const uint8_t* stored, qmg_layout layout, uint8_t* out) {
    const bool rgb = layout == QMG_LAYOUT_RGB || layout == QMG_LAYOUT_RGBA;
    out[0] = stored[rgb ? 2 : 0];
    out[1] = stored[1];
    out[2] = stored[rgb ? 0 : 2];
    if (qmg_layout_bytes(layout) == 4)
        out[3] = 255;
}

} // namespace

void PeekRecords(qmg_decoder* d, qmg_input* input, const uint8_t** records, size_t* bytes) {
    *records = nullptr;
    *bytes = 0;
    d->fromPending = false;
    if (d->recordsEnded)
        return;
    const size_t recordSize = d->header.recordSize;
    const uint8_t* data = static_cast<const uint8_t*>(input->data);
    const size_t left = input->size - input->pos;
    if (d->pendingBytes > 0) {
        const size_t more = Min(recordSize - d->pendingBytes, left);
        if (more != 0)
            memcpy(d->pending + d->pendingBytes, data + input->pos, more);
        d->pendingBytes += more;
        input->pos += more;
        if (d->pendingBytes == recordSize) {
            *records = d->pending;
            *bytes = recordSize;
            d->fromPending = true;
        } else if (input->end) {
            d->recordsEnded = true; // a partial record at the end is ignored
        }
        return;
    }
    const size_t whole = left / recordSize * recordSize;
    if (whole != 0) {
        *records = data + input->pos;
        *bytes = whole;
        return;
    }
    if (input->end) {
        d->recordsEnded = true;
    } else if (left != 0) {
        memcpy(d->pending, data + input->pos, left);
        d->pendingBytes = left;
    }
    input->pos = input->size;
}

void TakeRecords(qmg_decoder* d, qmg_input* input, size_t bytes) {
    if (bytes == 0)
        return;
    if (d->fromPending) {
        d->pendingBytes = 0;
        d->fromPending = false;
    } else {
        input->pos += bytes;
    }
}

SpanResult DecodeSpan(qmg_decoder* d, qmg_input* input, uint8_t* span, size_t spanBytes,
                      size_t* written) {
    size_t total = 0;
    for (;;) {
        const uint8_t* records = nullptr;
        size_t bytes = 0;
        PeekRecords(d, input, &records, &bytes);
        // A run cut at the end of the last span is finished first, even
        // after the last record.
        if (bytes == 0 && d->cursor.left == 0) {
            *written = total;
            return d->recordsEnded ? SpanRecordsEnded : SpanNeedsInput;
        }
        size_t more = 0;
        const size_t taken = DecodeRunsFrom(&d->cursor, records, bytes, d->header.depth,
                                            span + total, spanBytes - total, &more);
        TakeRecords(d, input, taken);
        total += more;
        if (total == spanBytes) {
            *written = total;
            return SpanFilled;
        }
    }
}

} // namespace libqmg

using namespace libqmg;

qmg_decoder* qmg_decoder_new(void) {
    qmg_decoder* d = static_cast<qmg_decoder*>(calloc(1, sizeof(qmg_decoder)));
    if (d != nullptr)
        d->stage = StageHeader;
    return d;
}

void qmg_decoder_free(qmg_decoder* decoder) {
    if (decoder == nullptr)
        return;
    FreeReducers(decoder);
    free(decoder);
}

qmg_status qmg_decoder_set_limit(qmg_decoder* decoder, uint64_t max_pixels) {
    if (decoder == nullptr)
        return QMG_ERR_ARGUMENT;
    if (decoder->stage != StageHeader)
        return QMG_ERR_STATE;
    decoder->maxPixels = max_pixels;
    return QMG_OK;
}

qmg_status qmg_decoder_read_header(qmg_decoder* decoder, qmg_input* input, qmg_info* info) {
    qmg_decoder* d = decoder;
    if (d == nullptr || !InputOk(input) || !SizedStructOk(info, sizeof(qmg_info)))
        return QMG_ERR_ARGUMENT;
    if (d->stage == StageFailed)
        return d->failure;
    if (d->stage == StageHeader) {
        // Bytes are taken only up to the end of the header, which the depth
        // byte tells once 12 have come.
        for (;;) {
            size_t needed = 0;
            const qmg_status status = CheckHeader(d->head, d->headBytes, &d->header, &needed);
            if (status == QMG_OK)
                break;
            if (d->headBytes >= needed)
                return Fail(d, status);
            const size_t more = Min(needed - d->headBytes, input->size - input->pos);
            if (more != 0)
                memcpy(d->head + d->headBytes,
                       static_cast<const uint8_t*>(input->data) + input->pos, more);
            d->headBytes += more;
            input->pos += more;
            if (d->headBytes < needed)
                return input->end ? Fail(d, status) : QMG_NEED_INPUT;
        }
        const Header& h = d->header;
        if (d->maxPixels != 0 && uint64_t(h.width) * h.height > d->maxPixels)
            return Fail(d, QMG_ERR_LIMIT);
        d->stage = StageReady;
        d->layout = NaturalLayout(h);
        d->outWidth = h.width;
        d->outHeight = h.height;
        d->outPixelBytes = h.bytesPerPixel;
    }
    PutSizedStruct(info, InfoOf(d->header));
    return QMG_OK;
}

qmg_status qmg_decoder_palette(const qmg_decoder* decoder, qmg_layout layout, void* out) {
    if (decoder == nullptr || out == nullptr || qmg_layout_bytes(layout) == 0)
        return QMG_ERR_ARGUMENT;
    const DecoderStage stage = decoder->stage;
    if (stage == StageHeader || stage == StageFailed || decoder->header.depth != 8)
        return QMG_ERR_STATE;
    const uint8_t* stored = decoder->head + QMG_HEADER_SIZE;
    uint8_t* to = static_cast<uint8_t*>(out);
    if (layout == QMG_LAYOUT_INDEX) {
        memcpy(to, stored, QMG_PALETTE_SIZE);
        return QMG_OK;
    }
    const size_t step = size_t(qmg_layout_bytes(layout));
    for (size_t entry = 0; entry < 256; ++entry)
        PutEntry(stored + 4 * entry, layout, to + step * entry);
    return QMG_OK;
}

qmg_status qmg_decoder_start(qmg_decoder* decoder, const qmg_decode_options* options) {
    qmg_decoder* d = decoder;
    if (d == nullptr)
        return QMG_ERR_ARGUMENT;
    if (d->stage == StageFailed)
        return d->failure;
    if (d->stage != StageReady)
        return QMG_ERR_STATE;
    const Header& h = d->header;
    qmg_decode_options chosen = {sizeof(qmg_decode_options), NaturalLayout(h), 0, 0, 0};
    if (options != nullptr) {
        // The flags came last: a struct without them is taken too.
        if (!SizedStructOk(options, offsetof(qmg_decode_options, flags)))
            return QMG_ERR_ARGUMENT;
        GetSizedStruct(&chosen, *options);
    }
    if (qmg_layout_bytes(chosen.layout) == 0)
        return QMG_ERR_ARGUMENT;
    if ((chosen.width == 0) != (chosen.height == 0) || chosen.width > h.width ||
        chosen.height > h.height)
        return QMG_ERR_ARGUMENT;
    const uint32_t width = chosen.width == 0 ? h.width : chosen.width;
    const uint32_t height = chosen.height == 0 ? h.height : chosen.height;
    const bool reduced = width != h.width || height != h.height;
    if (chosen.layout == QMG_LAYOUT_INDEX && (h.depth == 24 || reduced))
        return QMG_ERR_ARGUMENT;
    if ((chosen.flags & ~QMG_DECODE_LEAVE_UNCOVERED) != 0)
        return QMG_ERR_ARGUMENT;
    if ((chosen.flags & QMG_DECODE_LEAVE_UNCOVERED) != 0 &&
        (reduced || chosen.layout != NaturalLayout(h)))
        return QMG_ERR_ARGUMENT;

    FreeReducers(d);
    d->layout = chosen.layout;
    d->outWidth = width;
    d->outHeight = height;
    d->flags = chosen.flags;
    d->outPixelBytes = size_t(qmg_layout_bytes(chosen.layout));
    if (h.depth == 8 && chosen.layout != QMG_LAYOUT_INDEX)
        for (size_t entry = 0; entry < 256; ++entry)
            PutEntry(d->head + QMG_HEADER_SIZE + 4 * entry, chosen.layout, d->colours + 4 * entry);
    if (!reduced)
        return QMG_OK;
    if (BandsCanReduce(h, height))
        d->bands = MakeBandReducer(d);
    else
        d->runs = MakeRunReducer(d);
    return d->bands != nullptr || d->runs != nullptr ? QMG_OK : QMG_ERR_MEMORY;
}

qmg_status qmg_decoder_rows(qmg_decoder* decoder, qmg_input* input, qmg_rows* rows) {
    qmg_decoder* d = decoder;
    if (d == nullptr || !InputOk(input) || rows == nullptr || rows->pos > rows->rows)
        return QMG_ERR_ARGUMENT;
    if (d->stage == StageFailed)
        return d->failure;
    if (d->stage != StageReady && d->stage != StageRows)
        return QMG_ERR_STATE;
    if (d->bands == nullptr && d->runs == nullptr &&
        (d->outWidth != d->header.width || d->outHeight != d->header.height))
        return QMG_ERR_MEMORY; // the last qmg_decoder_start found none
    if (rows->pos < rows->rows && rows->data == nullptr)
        return QMG_ERR_ARGUMENT;
    const uint64_t rowBytes = uint64_t(d->outWidth) * d->outPixelBytes;
    const uint64_t stride = uint64_t(rows->stride < 0 ? -rows->stride : rows->stride);
    if (rows->rows > 1 && stride < rowBytes)
        return QMG_ERR_ARGUMENT;
    d->stage = StageRows;
    if (d->rowsDone == d->outHeight || rows->pos == rows->rows)
        return QMG_OK;
    if (d->bands != nullptr)
        return DecodeBandRows(d, input, rows);
    if (d->runs != nullptr)
        return DecodeRunRows(d, input, rows);
    return DecodeFullRows(d, input, rows);
}

int qmg_decoder_done(const qmg_decoder* decoder) {
    return decoder != nullptr && decoder->stage == StageRows &&
           decoder->rowsDone == decoder->outHeight;
}

qmg_status qmg_decode_memory(const void* data, size_t size, const qmg_decode_options* options,
                             void* pixels, ptrdiff_t stride, qmg_info* info) {
    if (info != nullptr && !SizedStructOk(info, sizeof(qmg_info)))
        return QMG_ERR_ARGUMENT;
    qmg_decoder* d = qmg_decoder_new();
    if (d == nullptr)
        return QMG_ERR_MEMORY;
    qmg_input input = {data, size, 0, 1};
    qmg_info header = QMG_INFO_INIT;
    qmg_status status = qmg_decoder_read_header(d, &input, &header);
    if (status == QMG_OK && info != nullptr)
        PutSizedStruct(info, header);
    if (status == QMG_OK)
        status = qmg_decoder_start(d, options);
    if (status == QMG_OK) {
        qmg_rows rows = {pixels, stride, d->outHeight, 0};
        status = qmg_decoder_rows(d, &input, &rows);
    }
    qmg_decoder_free(d);
    return status;
}

qmg_status qmg_decoder_summarise(qmg_decoder* decoder, qmg_input* input, qmg_summary* summary) {
    qmg_decoder* d = decoder;
    if (d == nullptr || !InputOk(input) || !SizedStructOk(summary, sizeof(qmg_summary)))
        return QMG_ERR_ARGUMENT;
    if (d->stage == StageFailed)
        return d->failure;
    if (d->stage != StageReady && d->stage != StageSummary)
        return QMG_ERR_STATE;
    d->stage = StageSummary;
    const Header& h = d->header;
    if (!d->recordsEnded) {
        // The count is the last byte of each record, counted from the first
        // record of the file whatever the pieces the input comes in.
        const uint8_t* data = static_cast<const uint8_t*>(input->data) + input->pos;
        const size_t size = input->size - input->pos;
        const size_t recordSize = h.recordSize;
        uint64_t pixels = 0;
        for (size_t at = recordSize - 1 - size_t(d->runBytes % recordSize); at < size;
             at += recordSize)
            pixels += data[at];
        d->runPixels += pixels;
        d->runBytes += size;
        input->pos = input->size;
        d->recordsEnded = input->end != 0;
    }
    if (!d->recordsEnded)
        return QMG_NEED_INPUT;
    const uint64_t area = uint64_t(h.width) * h.height;
    qmg_summary counted = QMG_SUMMARY_INIT;
    counted.records = d->runBytes / h.recordSize;
    counted.partial_record = d->runBytes % h.recordSize != 0;
    counted.runs_cut = d->runPixels > area;
    counted.pixels_covered = Min(d->runPixels, area);
    PutSizedStruct(summary, counted);
    return QMG_OK;
}

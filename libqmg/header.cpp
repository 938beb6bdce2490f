// The header checks, the status texts and the sizes that need no decoder.

#include "libqmg/format.h"

#define QMG_TEXT(x) #x
#define QMG_NUMBER(x) QMG_TEXT(x)

namespace libqmg {

qmg_status CheckHeader(const uint8_t* data, size_t size, Header* header, size_t* needed) {
    *needed = QMG_HEADER_SIZE;
    if (size < QMG_HEADER_SIZE)
        return QMG_ERR_HEADER_SIZE;
    // The first 32-bit word is masked to its low byte: the other three bytes
    // say nothing.
    const int depth = data[0];
    if (depth != 8 && depth != 24)
        return QMG_ERR_HEADER_ID;
    const size_t headerSize = depth == 8 ? QMG_HEADER_SIZE + QMG_PALETTE_SIZE : QMG_HEADER_SIZE;
    *needed = headerSize;
    if (size < headerSize)
        return QMG_ERR_PALETTE_SIZE;

    // Each side is 4 x its field, below 2^34, and bytesPerPixel is 1 or 3,
    // so no product below wraps in 64 bits.
    const int64_t width = int64_t(GetLe32(data + 4)) * 4;
    const int64_t height = int64_t(GetLe32(data + 8)) * 4;
    const int64_t bytesPerPixel = depth / 8;
    if (width == 0 || height == 0 || width > Int32Max || height > Int32Max)
        return QMG_ERR_IMAGE_SIZE;
    const int64_t rowBytes = width * bytesPerPixel;
    if (rowBytes > Int32Max || rowBytes * height > Int32Max)
        return QMG_ERR_IMAGE_SIZE;

    header->depth = depth;
    header->width = uint32_t(width);
    header->height = uint32_t(height);
    header->bytesPerPixel = size_t(bytesPerPixel);
    header->recordSize = size_t(bytesPerPixel) + 1;
    header->rowBytes = size_t(rowBytes);
    header->headerSize = headerSize;
    header->pixelBytes = uint64_t(rowBytes * height);
    return QMG_OK;
}

} // namespace libqmg

using namespace libqmg;

const char* qmg_version(void) {
    return QMG_NUMBER(QMG_VERSION_MAJOR) "." QMG_NUMBER(QMG_VERSION_MINOR) "." QMG_NUMBER(
        QMG_VERSION_PATCH);
}

const char* qmg_strerror(qmg_status status) {
    // The first four are the texts of the viewer's error box; the others are
    // formed like them.
    switch (status) {
    case QMG_OK:
        return "ok";
    case QMG_NEED_INPUT:
        return "more input needed";
    case QMG_ERR_HEADER_SIZE:
        return "header size error";
    case QMG_ERR_HEADER_ID:
        return "header ID error";
    case QMG_ERR_PALETTE_SIZE:
        return "palette size error";
    case QMG_ERR_IMAGE_SIZE:
        return "image size error";
    case QMG_ERR_LIMIT:
        return "image size limit error";
    case QMG_ERR_ARGUMENT:
        return "argument error";
    case QMG_ERR_STATE:
        return "call order error";
    case QMG_ERR_MEMORY:
        return "Memory allocation Error Not Enough Memory";
    case QMG_ERR_ENCODE_SIZE:
        return "encode size error";
    }
    return "unknown error";
}

int qmg_layout_bytes(qmg_layout layout) {
    switch (layout) {
    case QMG_LAYOUT_INDEX:
        return 1;
    case QMG_LAYOUT_BGR:
    case QMG_LAYOUT_RGB:
        return 3;
    case QMG_LAYOUT_BGRA:
    case QMG_LAYOUT_RGBA:
        return 4;
    }
    return 0;
}

qmg_status qmg_read_header(const void* data, size_t size, qmg_info* info, size_t* needed) {
    if (!SizedStructOk(info, sizeof(qmg_info)) || (data == nullptr && size != 0))
        return QMG_ERR_ARGUMENT;
    Header header;
    size_t known = 0;
    const qmg_status status = CheckHeader(static_cast<const uint8_t*>(data), size, &header, &known);
    if (needed != nullptr)
        *needed = known;
    if (status != QMG_OK)
        return status;
    const qmg_info filled = {sizeof(qmg_info), header.depth,      header.width,
                             header.height,    header.headerSize, header.pixelBytes};
    PutSizedStruct(info, filled);
    return QMG_OK;
}

void qmg_fit_size(uint32_t width, uint32_t height, uint32_t limit, uint32_t* out_width,
                  uint32_t* out_height) {
    uint32_t fitWidth = width;
    uint32_t fitHeight = height;
    if (limit == 0)
        limit = 1;
    const uint32_t longer = Max(width, height);
    if (longer > limit) {
        // shorter x limit / longer, rounded to nearest, a half up: the
        // product fits 64 bits, twice the remainder 33 bits.
        const uint64_t product = uint64_t(Min(width, height)) * limit;
        uint64_t scaled = product / longer;
        if (2 * (product % longer) >= longer)
            scaled += 1;
        const uint32_t shorter = uint32_t(Max<uint64_t>(1, scaled));
        fitWidth = width > height ? limit : shorter;
        fitHeight = width > height ? shorter : limit;
    }
    if (out_width != nullptr)
        *out_width = fitWidth;
    if (out_height != nullptr)
        *out_height = fitHeight;
}

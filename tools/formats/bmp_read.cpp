#include "tools/formats/bmp_read.h"

#include <cstdio>
#include <cstring>

#include "base/byte_order.h"
#include "export/bmp_format.h"
#include "image/surface_format.h"

namespace {

constexpr uint32_t BiRgb = 0;

// The info headers whose first 40 bytes are a BITMAPINFOHEADER: the plain
// one, the two with colour masks, V4 and V5.
bool KnownInfoSize(uint32_t size) {
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

} // namespace

BmpReadStatus ReadBmpHead(const uint8_t* file, uint64_t size, BmpPicture* picture) {
    std::memset(picture, 0, sizeof *picture);
    if (size < 2)
        return BmpFileTooShort;
    if (file[0] != 'B' || file[1] != 'M')
        return BmpBadSignature;
    if (size < BmpFileHeaderSize + BitmapInfoHeaderSize)
        return BmpFileTooShort;

    const uint8_t* info = file + BmpFileHeaderSize;
    picture->dataOffset = GetLe32(file + FileOffBitsAt);
    picture->infoSize = GetLe32(info + InfoSizeAt);
    const int32_t width = int32_t(GetLe32(info + InfoWidthAt));
    const int32_t height = int32_t(GetLe32(info + InfoHeightAt));
    const uint32_t planes = GetLe16(info + InfoPlanesAt);
    picture->bitCount = int32_t(GetLe16(info + InfoBitCountAt));
    picture->compression = GetLe32(info + InfoCompressionAt);
    const uint32_t clrUsed = GetLe32(info + InfoClrUsedAt);
    picture->width = width;
    picture->height = height;
    picture->colourCount = clrUsed;

    if (!KnownInfoSize(picture->infoSize) || BmpFileHeaderSize + picture->infoSize > size)
        return BmpBadInfoHeader;
    if (planes != 1)
        return BmpBadPlanes;
    if (picture->bitCount != 8 && picture->bitCount != 24)
        return BmpUnsupportedDepth;
    if (picture->compression != BiRgb)
        return BmpCompressed;
    // A negative height marks a top-down file; -2^31 has no positive twin.
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return BmpBadSize;
    const bool topDown = height < 0;
    const int32_t rows = topDown ? -height : height;
    picture->height = rows;
    if (width % 4 != 0)
        return BmpWidthNotMultiple;
    if (rows % 4 != 0)
        return BmpHeightNotMultiple;

    // A multiple of 4 pixels makes a whole number of 32-bit words at either
    // depth, so the file's rows are exactly as long as a QMG picture's.
    const int64_t rowSize = SurfaceRowSize(width, picture->bitCount);
    if (rowSize > Int32Max || rowSize * rows > Int32Max)
        return BmpTooLarge;

    size_t tableEnd = BmpFileHeaderSize + picture->infoSize;
    if (picture->bitCount == 8) {
        if (clrUsed > 256)
            return BmpBadColourCount;
        picture->colourCount = clrUsed == 0 ? 256 : clrUsed;
        tableEnd += 4 * size_t(picture->colourCount);
    } else {
        // A 24-bit file may carry a table for display on palette devices;
        // it is never read, so only bfOffBits has to lie past the header.
        picture->colourCount = 0;
    }
    if (picture->dataOffset < tableEnd || picture->dataOffset > size)
        return BmpBadDataOffset;
    const uint64_t dataSize = uint64_t(rowSize) * uint64_t(rows);
    if (size - picture->dataOffset < dataSize)
        return BmpDataTruncated;

    picture->depth = picture->bitCount;
    picture->rowSize = size_t(rowSize);
    if (picture->depth == 8)
        std::memcpy(picture->palette, file + BmpFileHeaderSize + picture->infoSize,
                    4 * size_t(picture->colourCount));
    picture->rowStep = topDown ? ptrdiff_t(rowSize) : -ptrdiff_t(rowSize);
    return BmpReadOk;
}

BmpReadStatus ReadBmp(const uint8_t* file, size_t size, BmpPicture* picture) {
    const BmpReadStatus status = ReadBmpHead(file, size, picture);
    if (status != BmpReadOk)
        return status;
    const uint8_t* data = file + picture->dataOffset;
    picture->topRow =
        picture->rowStep > 0 ? data : data + picture->rowSize * size_t(picture->height - 1);
    return BmpReadOk;
}

void FormatBmpReadDetail(char* out, size_t outSize, BmpReadStatus status,
                         const BmpPicture& picture) {
    switch (status) {
    case BmpReadOk:
        std::snprintf(out, outSize, "%s", "");
        return;
    case BmpFileTooShort:
        std::snprintf(out, outSize, "BMP header size error: the file ends inside its headers");
        return;
    case BmpBadSignature:
        std::snprintf(out, outSize, "BMP ID error: the file does not begin with \"BM\"");
        return;
    case BmpBadInfoHeader:
        std::snprintf(out, outSize, "BMP info header error: biSize %u is not read",
                      unsigned(picture.infoSize));
        return;
    case BmpBadPlanes:
        std::snprintf(out, outSize, "BMP planes error: biPlanes is not 1");
        return;
    case BmpUnsupportedDepth:
        std::snprintf(out, outSize, "BMP depth error: %d bits, only 8 and 24 are read",
                      int(picture.bitCount));
        return;
    case BmpCompressed:
        std::snprintf(out, outSize,
                      "BMP compression error: compression %u, only uncompressed (BI_RGB) is read",
                      unsigned(picture.compression));
        return;
    case BmpBadSize:
        std::snprintf(out, outSize, "BMP size error: %d x %d", int(picture.width),
                      int(picture.height));
        return;
    case BmpWidthNotMultiple:
        std::snprintf(out, outSize, "BMP size error: width %d is not a multiple of 4",
                      int(picture.width));
        return;
    case BmpHeightNotMultiple:
        std::snprintf(out, outSize, "BMP size error: height %d is not a multiple of 4",
                      int(picture.height));
        return;
    case BmpTooLarge:
        std::snprintf(out, outSize, "image size error: %d x %d is too large for QMG",
                      int(picture.width), int(picture.height));
        return;
    case BmpBadColourCount:
        std::snprintf(out, outSize, "BMP colour table error: %u colours, at most 256",
                      unsigned(picture.colourCount));
        return;
    case BmpBadDataOffset:
        std::snprintf(out, outSize, "BMP data offset error: bfOffBits %u",
                      unsigned(picture.dataOffset));
        return;
    case BmpDataTruncated:
        std::snprintf(out, outSize, "BMP data size error: the file ends inside its pixels");
        return;
    }
    std::snprintf(out, outSize, "BMP error");
}

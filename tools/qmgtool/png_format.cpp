#include "tools/qmgtool/png_format.h"

#include <cctype>
#include <cstring>

#include "app/byte_order.h"
#include "tools/qmgtool/png_codec.h"

namespace {

constexpr uint8_t Signature[PngSignatureSize] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t IhdrSize = 13;
constexpr uint32_t MaxChunkLength = 0x7FFFFFFF;

bool IsChunk(const uint8_t* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

// The bit depths that PNG allows for each colour type.
bool ValidDepth(int colourType, int bitDepth) {
    switch (colourType) {
    case PngGrey:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case PngIndexed:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case PngRgb:
    case PngGreyAlpha:
    case PngRgbAlpha:
        return bitDepth == 8 || bitDepth == 16;
    }
    return false;
}

bool ReadHeaderChunk(const uint8_t* data, PngLayout* layout) {
    layout->width = GetBe32(data);
    layout->height = GetBe32(data + 4);
    layout->bitDepth = data[8];
    layout->colourType = data[9];
    layout->interlace = data[12];
    return layout->width != 0 && layout->height != 0 && layout->width <= MaxChunkLength &&
           layout->height <= MaxChunkLength && ValidDepth(layout->colourType, layout->bitDepth) &&
           data[10] == 0 && data[11] == 0 && layout->interlace <= 1;
}

bool ReadTransparencyChunk(const uint8_t* data, uint32_t length, PngLayout* layout) {
    switch (layout->colourType) {
    case PngIndexed:
        if (length > 256)
            return false;
        layout->alphaCount = length;
        std::memcpy(layout->alpha, data, length);
        return true;
    case PngGrey:
        if (length != 2)
            return false;
        layout->hasColourKey = true;
        layout->colourKey[0] = layout->colourKey[1] = layout->colourKey[2] = GetBe16(data);
        return true;
    case PngRgb:
        if (length != 6)
            return false;
        layout->hasColourKey = true;
        for (int channel = 0; channel < 3; ++channel)
            layout->colourKey[channel] = GetBe16(data + 2 * channel);
        return true;
    }
    return false; // a colour type with an alpha channel has no tRNS
}

// Indexes packed `bitDepth` bits each, the leftmost pixel in the high bits,
// one byte per pixel.
void UnpackIndexes(const uint8_t* packed, int bitDepth, uint32_t width, uint8_t* out) {
    const int perByte = 8 / bitDepth;
    const uint8_t mask = uint8_t((1 << bitDepth) - 1);
    for (uint32_t x = 0; x < width; ++x) {
        const int shift = 8 - bitDepth * (1 + int(x) % perByte);
        out[x] = uint8_t(packed[x / perByte] >> shift) & mask;
    }
}

// The colour key of a greyscale or RGB file at 8 bits, as the decoded
// pixels hold it; -1 for a channel that no pixel can match.
void ColourKeyAt8Bits(const PngLayout& layout, int key[3]) {
    const int maxSample = (1 << layout.bitDepth) - 1;
    for (int channel = 0; channel < 3; ++channel) {
        const int sample = layout.colourKey[channel];
        key[channel] = sample > maxSample ? -1 : sample * (255 / maxSample);
    }
}

// Blue, green, red, alpha to blue, green, red, in place; false as soon as
// a pixel is not opaque.
bool KeepOpaqueColours(const PngLayout& layout, uint8_t* pixels, size_t count) {
    int key[3] = {-1, -1, -1};
    if (layout.hasColourKey)
        ColourKeyAt8Bits(layout, key);
    uint8_t* out = pixels;
    for (size_t at = 0; at < count; ++at, pixels += 4, out += 3) {
        if (pixels[3] != 255)
            return false;
        if (pixels[2] == key[0] && pixels[1] == key[1] && pixels[0] == key[2])
            return false;
        const uint8_t blue = pixels[0], green = pixels[1], red = pixels[2];
        out[0] = blue;
        out[1] = green;
        out[2] = red;
    }
    return true;
}

bool IndexesOpaque(const PngLayout& layout, const uint8_t* indexes, size_t count) {
    bool transparent[256] = {};
    bool any = false;
    for (uint32_t entry = 0; entry < layout.alphaCount; ++entry) {
        transparent[entry] = layout.alpha[entry] != 255;
        any = any || transparent[entry];
    }
    if (!any)
        return true;
    for (size_t at = 0; at < count; ++at)
        if (transparent[indexes[at]])
            return false;
    return true;
}

PngReadStatus DecodeIndexed(const uint8_t* file, size_t size, PngPicture* picture) {
    const PngLayout& layout = picture->layout;
    const size_t count = size_t(layout.width) * layout.height;
    if (!AllocateLargeBlock(&picture->pixels, count))
        return PngNoMemory;
    bool decoded;
    if (layout.bitDepth == 8) {
        decoded = DecodePngImage(file, size, layout, picture->pixels.bytes, count);
    } else {
        const size_t packedRow = size_t(PngDecodedRowBytes(layout));
        LargeBlock packed;
        if (!AllocateLargeBlock(&packed, packedRow * layout.height))
            return PngNoMemory;
        decoded = DecodePngImage(file, size, layout, packed.bytes, packed.size);
        for (uint32_t y = 0; decoded && y < layout.height; ++y)
            UnpackIndexes(packed.bytes + y * packedRow, layout.bitDepth, layout.width,
                          picture->pixels.bytes + size_t(y) * layout.width);
        FreeLargeBlock(&packed);
    }
    if (!decoded)
        return PngDecodeFailed;
    if (!IndexesOpaque(layout, picture->pixels.bytes, count))
        return PngNotOpaque;
    // Entries that PLTE lacks stay zero; a pixel that names one is black,
    // as a short BMP colour table is read.
    for (uint32_t entry = 0; entry < layout.paletteCount; ++entry) {
        picture->palette[4 * entry] = layout.palette[3 * entry + 2];
        picture->palette[4 * entry + 1] = layout.palette[3 * entry + 1];
        picture->palette[4 * entry + 2] = layout.palette[3 * entry];
    }
    picture->depth = 8;
    return PngReadOk;
}

PngReadStatus DecodeTrueColour(const uint8_t* file, size_t size, PngPicture* picture) {
    const PngLayout& layout = picture->layout;
    const size_t count = size_t(layout.width) * layout.height;
    if (!AllocateLargeBlock(&picture->pixels, 4 * count))
        return PngNoMemory;
    if (!DecodePngImage(file, size, layout, picture->pixels.bytes, picture->pixels.size))
        return PngDecodeFailed;
    if (!KeepOpaqueColours(layout, picture->pixels.bytes, count))
        return PngNotOpaque;
    picture->depth = 24;
    return PngReadOk;
}

} // namespace

bool IsPngFile(const uint8_t* file, size_t size) {
    return size >= PngSignatureSize && std::memcmp(file, Signature, PngSignatureSize) == 0;
}

uint64_t PngDecodedRowBytes(const PngLayout& layout) {
    if (layout.colourType == PngIndexed)
        return (uint64_t(layout.width) * uint64_t(layout.bitDepth) + 7) / 8;
    return 4 * uint64_t(layout.width);
}

PngReadStatus ReadPngLayout(const uint8_t* file, size_t size, PngLayout* layout) {
    std::memset(layout, 0, sizeof *layout);
    if (!IsPngFile(file, size))
        return PngNotPng;
    size_t at = PngSignatureSize;
    bool headerRead = false;
    for (;;) {
        // length and type, the data, the CRC: 12 bytes besides the data.
        if (size - at < 12)
            return PngTruncated;
        const uint32_t length = GetBe32(file + at);
        const uint8_t* type = file + at + 4;
        const uint8_t* data = file + at + 8;
        if (length > MaxChunkLength || size - at - 12 < length)
            return PngTruncated;
        if (!headerRead) {
            if (!IsChunk(type, "IHDR") || length != IhdrSize || !ReadHeaderChunk(data, layout))
                return PngBadHeader;
            headerRead = true;
        } else if (IsChunk(type, "IDAT")) {
            break;
        } else if (IsChunk(type, "IEND")) {
            return PngTruncated;
        } else if (IsChunk(type, "PLTE")) {
            if (length % 3 != 0 || length == 0 || length > 3 * 256)
                return PngBadHeader;
            layout->paletteCount = length / 3;
            std::memcpy(layout->palette, data, length);
        } else if (IsChunk(type, "tRNS")) {
            if (!ReadTransparencyChunk(data, length, layout))
                return PngBadHeader;
        }
        at += 12 + size_t(length);
    }

    if (layout->bitDepth == 16)
        return PngSixteenBit;
    if (layout->colourType == PngIndexed && layout->paletteCount == 0)
        return PngNoPalette;
    if (layout->width % 4 != 0)
        return PngWidthNotMultiple;
    if (layout->height % 4 != 0)
        return PngHeightNotMultiple;
    const uint64_t bytesPerPixel = layout->colourType == PngIndexed ? 1 : 3;
    if (uint64_t(layout->width) * layout->height * bytesPerPixel > uint64_t(Int32Max))
        return PngTooLarge;
    return PngReadOk;
}

PngReadStatus ReadPng(const uint8_t* file, size_t size, PngPicture* picture) {
    std::memset(picture, 0, sizeof *picture);
    PngReadStatus status = ReadPngLayout(file, size, &picture->layout);
    if (status != PngReadOk)
        return status;
    picture->width = int32_t(picture->layout.width);
    picture->height = int32_t(picture->layout.height);
    status = picture->layout.colourType == PngIndexed ? DecodeIndexed(file, size, picture)
                                                      : DecodeTrueColour(file, size, picture);
    if (status != PngReadOk)
        FreeLargeBlock(&picture->pixels);
    return status;
}

void FreePngPicture(PngPicture* picture) {
    FreeLargeBlock(&picture->pixels);
}

void FormatPngReadDetail(char* out, size_t outSize, PngReadStatus status, const PngLayout& layout) {
    switch (status) {
    case PngReadOk:
        std::snprintf(out, outSize, "%s", "");
        return;
    case PngNotPng:
        std::snprintf(out, outSize, "PNG ID error: the file does not begin with the PNG signature");
        return;
    case PngTruncated:
        std::snprintf(out, outSize, "PNG data size error: the file ends before its image data");
        return;
    case PngBadHeader:
        std::snprintf(out, outSize, "PNG header error: the IHDR, PLTE or tRNS chunk is invalid");
        return;
    case PngSixteenBit:
        std::snprintf(out, outSize,
                      "PNG depth error: 16-bit samples, only 8 bits and fewer are read");
        return;
    case PngNoPalette:
        std::snprintf(out, outSize, "PNG palette error: an indexed picture without a PLTE chunk");
        return;
    case PngWidthNotMultiple:
        std::snprintf(out, outSize, "PNG size error: width %u is not a multiple of 4",
                      unsigned(layout.width));
        return;
    case PngHeightNotMultiple:
        std::snprintf(out, outSize, "PNG size error: height %u is not a multiple of 4",
                      unsigned(layout.height));
        return;
    case PngTooLarge:
        std::snprintf(out, outSize, "image size error: %u x %u is too large for QMG",
                      unsigned(layout.width), unsigned(layout.height));
        return;
    case PngNotOpaque:
        std::snprintf(out, outSize,
                      "PNG transparency error: some pixels are not opaque, QMG has no alpha");
        return;
    case PngNoMemory:
        std::snprintf(out, outSize, "PNG memory error: no memory for the picture");
        return;
    case PngDecodeFailed:
        std::snprintf(out, outSize, "PNG data error: the image data is corrupt");
        return;
    }
    std::snprintf(out, outSize, "PNG error");
}

bool HasPngExtension(const char* name) {
    const size_t length = std::strlen(name);
    if (length < 4)
        return false;
    const char* extension = name + length - 4;
    return extension[0] == '.' && std::tolower(static_cast<unsigned char>(extension[1])) == 'p' &&
           std::tolower(static_cast<unsigned char>(extension[2])) == 'n' &&
           std::tolower(static_cast<unsigned char>(extension[3])) == 'g';
}

const uint8_t* PngOutputRows(const PngOutput& picture, int32_t top, int32_t count,
                             std::vector<uint8_t>* band) {
    const size_t rowBytes = size_t(picture.width) * (picture.depth == 8 ? 1 : 3);
    if (picture.pixels != nullptr)
        return picture.pixels + size_t(top) * rowBytes;
    band->resize(size_t(count) * rowBytes);
    return picture.fillRows(picture.rowContext, top, count, band->data()) ? band->data() : nullptr;
}

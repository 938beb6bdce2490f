/*
 * Turns the header chunks of a PNG into a PngLayout, decides whether that layout can become a
 * picture, and converts unfiltered rows to palette indexes or blue, green, red. The layout is the
 * shared state: ReadPngHeaderChunk fills it chunk by chunk, IHDR first, CheckPngLayout judges it
 * once the chunks are read, and ConvertPngRow then relies on both having passed. Transparency is
 * only recorded while chunks are read; it leads to a refusal when a row holds a pixel that uses
 * it. The rest words the refusals and hands rows to an encoder.
 */
#include "tools/formats/png_format.h"

#include <cctype>
#include <cstring>

#include "base/byte_order.h"

namespace {

constexpr uint8_t Signature[PngSignatureSize] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t IhdrSize = 13;
constexpr uint32_t MaxChunkLength = 0x7FFFFFFF;

// Compares exactly four bytes, since a chunk type in the file has no terminator.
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

// Reads 13 bytes without a length of its own, so the caller checks the length first. The fields
// are stored before they are judged, so a refused header still leaves its values in the layout.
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

// What the data means depends on the colour type, so IHDR must already be in the layout. Each
// length is checked before the copy, which keeps indexed alpha within its 256 entries.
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

// The sample of `bitDepth` bits (1 to 8) at `index` in a packed row, the
// leftmost in the high bits.
unsigned PackedSample(const uint8_t* row, int bitDepth, uint32_t index) {
    if (bitDepth == 8)
        return row[index];
    // With 2-bit samples, index 5 starts at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4 and
    // masked with 3. The product is 64 bits wide so that a large index cannot wrap.
    const uint64_t bit = uint64_t(index) * unsigned(bitDepth);
    const int shift = 8 - bitDepth - int(bit % 8);
    return unsigned(row[bit / 8] >> shift) & ((1u << bitDepth) - 1);
}

int ChannelCount(int colourType) {
    switch (colourType) {
    case PngRgb:
        return 3;
    case PngGreyAlpha:
        return 2;
    case PngRgbAlpha:
        return 4;
    }
    // Grey and indexed pixels are a single sample.
    return 1;
}

// Judges the pixels, not the palette: a transparent entry that no pixel names does no harm.
// Without any such entry the row need not be scanned.
bool IndexesOpaque(const PngLayout& layout, const uint8_t* indexes, uint32_t count) {
    bool transparent[256] = {};
    bool any = false;
    for (uint32_t entry = 0; entry < layout.alphaCount; ++entry) {
        transparent[entry] = layout.alpha[entry] != 255;
        any = any || transparent[entry];
    }
    if (!any)
        return true;
    for (uint32_t at = 0; at < count; ++at)
        if (transparent[indexes[at]])
            return false;
    return true;
}

// Grey of 1 to 8 bits, with or without alpha, to blue, green, red.
bool ConvertGrey(const PngLayout& layout, const uint8_t* row, uint32_t width, uint8_t* out) {
    const bool alpha = layout.colourType == PngGreyAlpha;
    // Stretches the sample range to 0..255 exactly: the factor is 255, 85, 17 or 1 for 1, 2, 4 or
    // 8 bits, so a 2-bit sample of 2 becomes 170. A depth of 16 would give 0, which is why
    // CheckPngLayout has to refuse it beforehand.
    const unsigned scale = 255u / ((1u << layout.bitDepth) - 1);
    for (uint32_t x = 0; x < width; ++x, out += 3) {
        unsigned grey;
        if (alpha) {
            // Grey with alpha has at least 8 bits per sample, so here a pixel is two whole bytes,
            // grey then alpha.
            grey = row[2 * x];
            if (row[2 * x + 1] != 255)
                return false;
        } else {
            grey = PackedSample(row, layout.bitDepth, x);
            // The key is given at the file's own depth, so it is compared before scaling.
            if (layout.hasColourKey && grey == layout.colourKey[0])
                return false;
        }
        out[0] = out[1] = out[2] = uint8_t(grey * scale);
    }
    return true;
}

// RGB or RGBA of 8 bits to blue, green, red.
bool ConvertColour(const PngLayout& layout, const uint8_t* row, uint32_t width, uint8_t* out) {
    const int channels = ChannelCount(layout.colourType);
    for (uint32_t x = 0; x < width; ++x, row += channels, out += 3) {
        if (channels == 4 && row[3] != 255)
            return false;
        // A pixel equal to the key in all three channels counts as fully transparent. RGBA never
        // has a key, because its tRNS chunk is refused.
        if (layout.hasColourKey && row[0] == layout.colourKey[0] && row[1] == layout.colourKey[1] &&
            row[2] == layout.colourKey[2])
            return false;
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
    }
    return true;
}

} // namespace

bool IsPngFile(const uint8_t* file, size_t size) {
    // The size test comes first so that a shorter file is not read past its end.
    return size >= PngSignatureSize && std::memcmp(file, Signature, PngSignatureSize) == 0;
}

// Rounds up to whole bytes, as packed rows are padded: 12 pixels of 1 bit give (12 + 7) / 8 = 2.
uint64_t PngRowBytes(const PngLayout& layout, uint32_t width) {
    return (uint64_t(width) * unsigned(ChannelCount(layout.colourType)) *
                unsigned(layout.bitDepth) +
            7) /
           8;
}

// `out` needs `width` bytes for an indexed file and three times that otherwise. After a false
// return it may already hold some of the row.
bool ConvertPngRow(const PngLayout& layout, const uint8_t* row, uint32_t width, uint8_t* out) {
    switch (layout.colourType) {
    case PngIndexed:
        if (layout.bitDepth == 8)
            std::memcpy(out, row, width);
        else
            for (uint32_t x = 0; x < width; ++x)
                out[x] = uint8_t(PackedSample(row, layout.bitDepth, x));
        // Looks at the unpacked indexes in `out`, so one check serves each bit depth.
        return IndexesOpaque(layout, out, width);
    case PngGrey:
    case PngGreyAlpha:
        return ConvertGrey(layout, row, width, out);
    }
    return ConvertColour(layout, row, width, out);
}

void PngPictureColours(const PngLayout& layout, uint8_t palette[1024]) {
    // Clearing first provides both the zero fourth bytes and the unused entries.
    std::memset(palette, 0, 1024);
    for (uint32_t entry = 0; entry < layout.paletteCount; ++entry) {
        palette[4 * entry] = layout.palette[3 * entry + 2];
        palette[4 * entry + 1] = layout.palette[3 * entry + 1];
        palette[4 * entry + 2] = layout.palette[3 * entry];
    }
}

PngReadStatus ReadPngHeaderChunk(const uint8_t* type, const uint8_t* data, uint32_t length,
                                 bool first, PngLayout* layout) {
    // The length test must stay ahead of ReadHeaderChunk, which reads all 13 bytes.
    if (first)
        return IsChunk(type, "IHDR") && length == IhdrSize && ReadHeaderChunk(data, layout)
                   ? PngReadOk
                   : PngBadHeader;
    if (IsChunk(type, "PLTE")) {
        // The upper limit keeps the copy below within the 768 bytes of the layout's palette.
        if (length % 3 != 0 || length == 0 || length > 3 * 256)
            return PngBadHeader;
        layout->paletteCount = length / 3;
        std::memcpy(layout->palette, data, length);
    } else if (IsChunk(type, "tRNS")) {
        if (!ReadTransparencyChunk(data, length, layout))
            return PngBadHeader;
    }
    return PngReadOk;
}

// The first failing test names the refusal, so the order decides which message a file with several
// problems gets.
PngReadStatus CheckPngLayout(const PngLayout& layout) {
    if (layout.bitDepth == 16)
        return PngSixteenBit;
    if (layout.colourType == PngIndexed && layout.paletteCount == 0)
        return PngNoPalette;
    if (layout.width % 4 != 0)
        return PngWidthNotMultiple;
    if (layout.height % 4 != 0)
        return PngHeightNotMultiple;
    // Counts the picture's bytes, not the file's. At 32768 x 32768 an indexed picture takes
    // 1073741824 bytes and fits, while 24 bits take 3221225472 and are refused. The header's
    // limits on width and height keep the product within 64 bits.
    const uint64_t bytesPerPixel = layout.colourType == PngIndexed ? 1 : 3;
    if (uint64_t(layout.width) * layout.height * bytesPerPixel > uint64_t(Int32Max))
        return PngTooLarge;
    return PngReadOk;
}

// snprintf cuts a text that is too long for `outSize`. The switch has no default; a value outside
// the enum reaches the general text at the end.
void FormatPngReadDetail(char* out, size_t outSize, PngReadStatus status, const PngLayout& layout) {
    switch (status) {
    case PngReadOk:
        std::snprintf(out, outSize, "%s", "");
        return;
    case PngNotPng:
        std::snprintf(out, outSize, "PNG ID error: the file does not begin with the PNG signature");
        return;
    case PngTruncated:
        std::snprintf(out, outSize, "PNG data size error: the file ends before its IEND chunk");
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
    case PngBadCrc:
        std::snprintf(out, outSize, "PNG CRC error: the %s chunk does not match its CRC",
                      layout.chunk);
        return;
    case PngBadChunk:
        std::snprintf(out, outSize, "PNG chunk error: a chunk %s is unknown or out of place",
                      layout.chunk);
        return;
    case PngInputFailed:
        std::snprintf(out, outSize, "PNG read error: the file could not be read");
        return;
    }
    std::snprintf(out, outSize, "PNG error");
}

bool HasPngExtension(const char* name) {
    const size_t length = std::strlen(name);
    if (length < 4)
        return false;
    // The length test above keeps this pointer inside the name; ".png" alone is accepted.
    const char* extension = name + length - 4;
    // tolower is undefined for negative values other than EOF, hence the casts for names with
    // bytes above 127.
    return extension[0] == '.' && std::tolower(static_cast<unsigned char>(extension[1])) == 'p' &&
           std::tolower(static_cast<unsigned char>(extension[2])) == 'n' &&
           std::tolower(static_cast<unsigned char>(extension[3])) == 'g';
}

// The result points either into the picture's own pixels, leaving `band` untouched, or into
// `band`, where it lasts only until the next call resizes or refills it.
const uint8_t* PngOutputRows(const PngOutput& picture, int32_t top, int32_t count,
                             std::vector<uint8_t>* band) {
    const size_t rowBytes = size_t(picture.width) * (picture.depth == 8 ? 1 : 3);
    if (picture.pixels != nullptr)
        return picture.pixels + size_t(top) * rowBytes;
    band->resize(size_t(count) * rowBytes);
    return picture.fillRows(picture.rowContext, top, count, band->data()) ? band->data() : nullptr;
}

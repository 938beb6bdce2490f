#pragma once
// PNG in qmgtool: which PNG files become QMG pictures, and the PNG files
// that qmgtool writes. Files are read by png_read.h, the same on every
// platform, and written by the platform's codec (png_codec.h); this part
// reads the chunks that decide what a file is, turns the rows into a QMG
// picture and checks it.
//
//   signature  8 bytes  89 50 4E 47 0D 0A 1A 0A
//   chunks: length (4, big-endian), type (4), data, CRC (4)
//   IHDR 13 bytes  0 width, 4 height, 8 bit depth, 9 colour type,
//                  10 compression 0, 11 filter 0, 12 interlace 0 or 1
//   PLTE  3 x entries: red, green, blue
//   tRNS  indexed: one alpha per palette entry (later entries opaque);
//         grey: one 2-byte sample; RGB: three 2-byte samples (colour key)
//
// Read: indexed (1, 2, 4 or 8 bits) becomes an 8-bit picture with its
// palette, padded with zero entries to 256; greyscale (1 to 8 bits), RGB,
// and either with an alpha channel become 24 bits. Every pixel must be
// opaque. Interlaced files are read; 16-bit samples are refused, as are
// sizes that are not multiples of 4.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

constexpr size_t PngSignatureSize = 8;

enum PngColourType {
    PngGrey = 0,
    PngRgb = 2,
    PngIndexed = 3,
    PngGreyAlpha = 4,
    PngRgbAlpha = 6,
};

// What the chunks before the image data say.
struct PngLayout {
    uint32_t width;
    uint32_t height;
    int bitDepth;
    int colourType;
    int interlace;
    uint32_t paletteCount;    // PLTE entries
    uint8_t palette[256 * 3]; // red, green, blue
    uint32_t alphaCount;      // indexed: tRNS entries
    uint8_t alpha[256];       // indexed: tRNS alpha of each entry
    bool hasColourKey;        // grey or RGB with a tRNS colour key
    uint16_t colourKey[3];    // red, green, blue (grey: all three the same)
    char chunk[5];            // the type of the chunk that a refusal names
};

enum PngReadStatus {
    PngReadOk,
    PngNotPng,            // no PNG signature
    PngTruncated,         // the file ends inside a chunk or before the image data
    PngBadHeader,         // IHDR missing, of the wrong length, or with invalid fields
    PngSixteenBit,        // 16-bit samples
    PngNoPalette,         // indexed without PLTE
    PngWidthNotMultiple,  // width not a multiple of 4
    PngHeightNotMultiple, // height not a multiple of 4
    PngTooLarge,          // more pixel bytes than a QMG picture may hold
    PngNotOpaque,         // some pixel is not fully opaque
    PngNoMemory,
    PngDecodeFailed, // the image data does not inflate to the picture's rows
    PngBadCrc,       // a chunk's CRC does not match (layout.chunk)
    PngBadChunk,     // a chunk type that is no type, unknown and critical, or out of place
    PngInputFailed,  // the system failed to read the file
};

// Whether `file` (`size` bytes) begins with the PNG signature.
bool IsPngFile(const uint8_t* file, size_t size);

// The bytes of one row of `width` pixels of `layout` in the file, after its
// filter byte.
uint64_t PngRowBytes(const PngLayout& layout, uint32_t width);

// Turns `width` pixels of an unfiltered row of the file (`row`) into the
// picture's pixels at `out` (palette indexes, or blue, green, red). False
// as soon as a pixel is not opaque.
bool ConvertPngRow(const PngLayout& layout, const uint8_t* row, uint32_t width, uint8_t* out);

// The picture's palette for an indexed file: PLTE's entries as blue, green,
// red, 0, then zero entries up to 256 (a pixel that names one is black, as
// a short BMP colour table is read).
void PngPictureColours(const PngLayout& layout, uint8_t palette[1024]);

// Checks the data of a chunk read before the image data into `layout`:
// IHDR (the first chunk), PLTE and tRNS. PngReadOk or PngBadHeader.
PngReadStatus ReadPngHeaderChunk(const uint8_t* type, const uint8_t* data, uint32_t length,
                                 bool first, PngLayout* layout);

// What qmgtool reads of a layout whose chunks were all read: PngReadOk or
// the refusal (16 bits, no palette, sizes).
PngReadStatus CheckPngLayout(const PngLayout& layout);

// The detail text of a refusal, formed like the decoder's ("PNG depth
// error: 16-bit samples, only 8 bits and fewer are read"), into out.
void FormatPngReadDetail(char* out, size_t outSize, PngReadStatus status, const PngLayout& layout);

// A picture to write as PNG: depth 8 becomes an indexed PNG with all 256
// entries of `palette` (blue, green, red, fourth byte; the fourth bytes are
// not kept), depth 24 an RGB PNG. `pixels` holds height rows of width x
// (depth / 8) bytes, top row first, palette indexes or blue, green, red; or,
// when it is null, the rows come from `fillRows`, which puts `count` rows
// from row `top` on into `out` (top row first, one after another) and is
// asked for them in order, or returns false when they cannot be made.
// A codec that compresses bands of rows side by side (Linux's) takes them
// from `nextBand` when it is set (see png_bands.h), on up to `threads`
// threads; the other codec ignores both and takes the rows as above.
struct PngBand;
struct PngOutput {
    int32_t depth;
    int32_t width;
    int32_t height;
    const uint8_t* palette; // depth 8: 1024 bytes
    const uint8_t* pixels;
    bool (*fillRows)(void* context, int32_t top, int32_t count, uint8_t* out);
    void* rowContext;
    bool (*nextBand)(void* context, PngBand* band, bool* failed);
    void* bandContext;
    unsigned threads; // 0 or 1: one
};

// Rows `top` .. top + count - 1 of `picture` for an encoder: in its pixels,
// or made by its fillRows into `band` (resized to hold them). Null when they
// could not be made.
const uint8_t* PngOutputRows(const PngOutput& picture, int32_t top, int32_t count,
                             std::vector<uint8_t>* band);

// Whether `name` ends in ".png", in any case.
bool HasPngExtension(const char* name);

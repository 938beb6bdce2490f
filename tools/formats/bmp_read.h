#pragma once
// Reading the BMP files that qmgtool turns into QMG: uncompressed (BI_RGB),
// 8 bits with a colour table of up to 256 entries or 24 bits, bottom-up or
// top-down, width and height multiples of 4. The layout is the one that
// export/bmp_format.h and image/surface_format.h draw; the reader also takes
// the longer info headers (52, 56, 108 and 124 bytes) whose first 40 bytes
// are the same, and puts the colour table at 14 + biSize as they do.

#include <cstddef>
#include <cstdint>

enum BmpReadStatus {
    BmpReadOk,
    BmpFileTooShort,      // shorter than the 14-byte file header and a 40-byte info header
    BmpBadSignature,      // bfType is not "BM"
    BmpBadInfoHeader,     // biSize not one of 40, 52, 56, 108, 124, or beyond the file
    BmpBadPlanes,         // biPlanes is not 1
    BmpUnsupportedDepth,  // biBitCount neither 8 nor 24
    BmpCompressed,        // biCompression is not BI_RGB
    BmpBadSize,           // biWidth not positive, biHeight zero or -2^31
    BmpWidthNotMultiple,  // width not a multiple of 4
    BmpHeightNotMultiple, // height not a multiple of 4
    BmpTooLarge,          // more pixel bytes than a QMG picture may hold
    BmpBadColourCount,    // 8 bits and biClrUsed above 256
    BmpBadDataOffset,     // bfOffBits inside the headers or the colour table
    BmpDataTruncated,     // the rows reach beyond the end of the file
};

// A picture as the file holds it. The pixel rows stay in the caller's file
// buffer: `topRow` points at the top row of the picture and `rowStep` is the
// distance in bytes from one row to the row below it (negative for a
// bottom-up file).
struct BmpPicture {
    // The header fields as read, also after a refusal (for its message).
    uint32_t infoSize;
    int32_t width;
    int32_t height; // rows, positive
    int32_t bitCount;
    uint32_t compression;
    uint32_t colourCount; // entries read from the table (biClrUsed, 0 taken as 256)
    uint32_t dataOffset;  // bfOffBits

    int32_t depth;         // 8 or 24, on BmpReadOk
    size_t rowSize;        // width x bytes per pixel: rows have no fill bytes
    uint8_t palette[1024]; // depth 8: the table, fourth bytes kept, zero entries after it
    const uint8_t* topRow;
    ptrdiff_t rowStep;
};

// Reads and checks a whole BMP file held in memory (`size` bytes). Checks
// every header field that the rows depend on before it points into the
// file, and never reads outside it. On BmpReadOk every field of `picture`
// is set.
BmpReadStatus ReadBmp(const uint8_t* file, size_t size, BmpPicture* picture);

// The most bytes from the start of a file that the checks read: the file
// header, the longest info header and a whole colour table.
constexpr size_t BmpHeadBytes = 14 + 124 + 1024;

// The checks of ReadBmp for a file of `size` bytes of which `head` holds the
// first min(size, BmpHeadBytes), for a reader that takes the rows from the
// file itself: on BmpReadOk every field but topRow is set (rowStep negative
// for a bottom-up file, the rows at dataOffset).
BmpReadStatus ReadBmpHead(const uint8_t* head, uint64_t size, BmpPicture* picture);

// The detail text of a refusal, formed like the decoder's ("BMP depth
// error: 16 bits, only 8 and 24 are read"), into out (outSize bytes).
void FormatBmpReadDetail(char* out, size_t outSize, BmpReadStatus status,
                         const BmpPicture& picture);

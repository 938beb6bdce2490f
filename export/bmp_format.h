#pragma once
// BMP output: an uncompressed Windows bitmap, 8 bits with a 256-entry colour
// table or 24 bits without one, always bottom-up. All integers little-endian.
//
//   file header, 14 bytes
//   0   2  bfType "BM"
//   2   4  bfSize      54 + 4 x biClrUsed + biSizeImage
//   6   2  bfReserved1 0
//   8   2  bfReserved2 0
//   10  4  bfOffBits   54 + 4 x biClrUsed
//   info header, 40 bytes (the surface's own, see PutBitmapInfoHeader)
//   14  4  biSize 40       18  4  biWidth          22  4  biHeight (positive)
//   26  2  biPlanes 1      28  2  biBitCount       30  4  biCompression 0
//   34  4  biSizeImage     38  4  biXPelsPerMeter  42  4  biYPelsPerMeter
//   46  4  biClrUsed       50  4  biClrImportant
//   54  4 x biClrUsed  colour table: blue, green, red, fourth byte
//   bfOffBits  biSizeImage  rows of the row size, bottom row first

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t BmpFileHeaderSize = 14;
constexpr size_t BitmapInfoHeaderSize = 40;

// Bytes in one pixel row: width x depth bits rounded up to whole 32-bit
// words, ((width x depth + 31) / 32) x 4, computed in 64 bits.
int64_t SurfaceRowSize(int32_t width, int32_t depth);

// Colours in the table of a picture of `depth` bits: 256 for 8, 16 for 4,
// 0 otherwise.
uint32_t SurfaceColourCount(int32_t depth);

// The 40-byte BITMAPINFOHEADER of a surface, byte for byte as the image
// surface fills it: biHeight is -height when topDown, biSizeImage the row
// size x height, biClrUsed and biClrImportant the colour count.
void PutBitmapInfoHeader(uint8_t* out, int32_t width, int32_t height, int32_t depth, bool topDown);

// The 14-byte file header for a picture with `colourCount` table entries and
// `sizeImage` bytes of pixels.
void PutBmpFileHeader(uint8_t* out, uint32_t colourCount, uint32_t sizeImage);

// Writes one picture to `stream` as BMP. `bitmapInfo` is the 40-byte info
// header followed directly by its colour table (biClrUsed entries), as a
// surface holds them; its biHeight is set to the positive `height` for the
// one write of header and table and restored before returning, on every
// path. `bits` holds `height` rows of the row size, top row first when the
// restored biHeight is negative. Returns true when every write was whole.
bool WriteBmpStream(FILE* stream, uint8_t* bitmapInfo, const uint8_t* bits, int32_t height);

enum BmpSaveStatus {
    BmpSaved,
    BmpOpenFailed,           // the temporary file beside the target could not be made
    BmpWriteFailed,          // a write, the close or the final move failed
    BmpTargetExists,         // replaceExisting false and the target exists
    BmpTargetNotReplaceable, // something that is never replaced is there: a folder, a
                             // read-only file, one held open, a dangling link
};

// Writes the picture into a temporary file in the target's folder and moves
// it over `path` only when every byte is written and the file closed
// without error (a device is written straight through: staged_file.h). A
// target that is never replaced is refused before anything is written. On
// any failure the temporary file is removed and an existing target is left
// as it was.
BmpSaveStatus SaveBmpFile(const char* path, uint8_t* bitmapInfo, const uint8_t* bits,
                          int32_t height, bool replaceExisting);

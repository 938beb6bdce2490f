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
//   14  the surface's BITMAPINFO, its height made positive (image/surface_format.h):
//       the 40-byte info header, then 4 x biClrUsed bytes of colour table
//   bfOffBits  biSizeImage  rows of the row size, bottom row first

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "export/staged_file.h"
#include "image/surface_format.h"

constexpr size_t BmpFileHeaderSize = 14;

// Offsets of the fields inside the file header.
constexpr size_t FileTypeAt = 0;
constexpr size_t FileSizeAt = 2;
constexpr size_t FileReserved1At = 6;
constexpr size_t FileReserved2At = 8;
constexpr size_t FileOffBitsAt = 10;

// The 14-byte file header for a picture with `colourCount` table entries and
// `sizeImage` bytes of pixels.
void PutBmpFileHeader(uint8_t* out, uint32_t colourCount, uint32_t sizeImage);

// Writes one picture to `stream` as BMP. `bitmapInfo` is the 40-byte info
// header followed directly by its colour table (biClrUsed entries), as a
// surface holds them (PutSurfaceBitmapInfo); its biHeight is set to the positive `height` for the
// one write of header and table and restored before returning, on every
// path. `bits` holds `height` rows of the row size, top row first when the
// restored biHeight is negative. Returns true when every write was whole.
bool WriteBmpStream(FILE* stream, uint8_t* bitmapInfo, const uint8_t* bits, int32_t height);

// Writes the picture into a temporary file in the target's folder and moves
// it over `path` only when every byte is written and the file closed
// without error (a device is written straight through: staged_file.h). A
// target that is never replaced is refused before anything is written. On
// any failure the temporary file is removed and an existing target is left
// as it was. Returns the staged file's outcome: StagedFileDone;
// StagedFileOpenFailed when the temporary file beside the target could not be
// made; StagedFileWriteFailed when a write, the close or the final move
// failed; StagedFileTargetExists (replaceExisting false) or
// StagedFileTargetNotReplaceable (a folder, a read-only file, one held open,
// a dangling link).
StagedFileStatus SaveBmpFile(const char* path, uint8_t* bitmapInfo, const uint8_t* bits,
                             int32_t height, bool replaceExisting);

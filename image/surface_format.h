#pragma once
// The bitmap description of an image surface: a BITMAPINFO, that is a
// 40-byte BITMAPINFOHEADER followed directly by the colour table (4 bytes an
// entry: blue, green, red, a fourth byte). The surface hands it to
// CreateDIBSection, and the BMP writer copies it into the file after the
// 14-byte file header. All integers little-endian.
//
//   at  file  size  field
//   0   14    4     biSize          40
//   4   18    4     biWidth         pixels
//   8   22    4     biHeight        rows; negative when the rows run top-down
//   12  26    2     biPlanes        1
//   14  28    2     biBitCount      depth: 8 or 24 (4 and 1 also described)
//   16  30    4     biCompression   0, BI_RGB
//   20  34    4     biSizeImage     row size x rows
//   24  38    4     biXPelsPerMeter 0
//   28  42    4     biYPelsPerMeter 0
//   32  46    4     biClrUsed       entries in the colour table
//   36  50    4     biClrImportant  the same
//   40  54    4 x biClrUsed  the colour table
//
// A row is width x depth bits rounded up to whole 32-bit words.

#include <cstddef>
#include <cstdint>

constexpr size_t BitmapInfoHeaderSize = 40;

// Offsets of the fields inside the info header.
constexpr size_t InfoSizeAt = 0;
constexpr size_t InfoWidthAt = 4;
constexpr size_t InfoHeightAt = 8;
constexpr size_t InfoPlanesAt = 12;
constexpr size_t InfoBitCountAt = 14;
constexpr size_t InfoCompressionAt = 16;
constexpr size_t InfoSizeImageAt = 20;
constexpr size_t InfoXPelsPerMeterAt = 24;
constexpr size_t InfoYPelsPerMeterAt = 28;
constexpr size_t InfoClrUsedAt = 32;
constexpr size_t InfoClrImportantAt = 36;

// Bytes in one pixel row: width x depth bits rounded up to whole 32-bit
// words, ((width x depth + 31) / 32) x 4, computed in 64 bits.
int64_t SurfaceRowSize(int32_t width, int32_t depth);

// Colours in the table of a picture of `depth` bits: 256 for 8, 16 for 4,
// 0 otherwise.
uint32_t SurfaceColourCount(int32_t depth);

// Bytes of the whole BITMAPINFO at `depth`: the header and its colour table.
size_t SurfaceBitmapInfoSize(int32_t depth);

// Writes the BITMAPINFO of a surface of width x height pixels at `depth`
// bits into `out` (SurfaceBitmapInfoSize(depth) bytes): the header as above,
// biHeight -height when topDown, biClrUsed and biClrImportant the colour
// count; then the table, copied from `colourTable` (4 x the colour count
// bytes), or left as it is in `out` when colourTable is null.
void PutSurfaceBitmapInfo(uint8_t* out, int32_t width, int32_t height, int32_t depth, bool topDown,
                          const uint8_t* colourTable);

#pragma once
// The platform's PNG codec behind one small interface: libspng with zlib on
// Linux (png_codec_posix.cpp), the Windows Imaging Component in qmgtool.exe
// (png_codec_win32.cpp). Everything else about PNG is in png_format.h.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tools/qmgtool/png_format.h"

// Bytes of one decoded row as DecodePngImage gives it for `layout`: the
// packed indexes of an indexed file as stored ((width x bit depth + 7) / 8),
// otherwise 4 x width (blue, green, red, alpha).
uint64_t PngDecodedRowBytes(const PngLayout& layout);

// Decodes the image data of the PNG `file` (`size` bytes), whose chunks gave
// `layout`, into `out`: height rows of PngDecodedRowBytes, top row first,
// interlaced files put together. A codec may apply a tRNS chunk to the
// alpha bytes or not: the caller checks both, so either way gives the same
// outcome.
// `outSize` is at least height x PngDecodedRowBytes. False when the codec
// refuses the data.
bool DecodePngImage(const uint8_t* file, size_t size, const PngLayout& layout, uint8_t* out,
                    size_t outSize);

// Writes `picture` to `stream` as a whole PNG file. False when encoding or
// a write failed.
bool EncodePngStream(FILE* stream, const PngOutput& picture);

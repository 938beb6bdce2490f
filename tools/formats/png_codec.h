#pragma once
// The platform's PNG encoder behind one small interface: the banded writer
// over zlib on Linux (png_codec_posix.cpp, png_bands.h), the Windows Imaging
// Component in qmgtool.exe (png_codec_win32.cpp). PNG files are read by
// png_read.h, the same on every platform; what a PNG file is, is in
// png_format.h.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tools/formats/png_format.h"

// Writes `picture` to `stream` as a whole PNG file. False when encoding or
// a write failed.
bool EncodePngStream(FILE* stream, const PngOutput& picture);

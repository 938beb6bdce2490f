#pragma once
// A whole QMG picture decoded by libqmg into memory of its own, for the
// tests and the benchmarks; the programs decode straight into the memory
// that shows or writes the picture.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "libqmg/qmg.h"

// The header, the palette (1024 bytes as the file holds them at depth 8,
// empty at depth 24) and width x height pixels of the natural layout (an
// index at depth 8, blue, green, red at 24), top row first; pixels that no
// run reaches are index 0 or black.
struct QmgPicture {
    qmg_info header;
    std::vector<uint8_t> palette;
    std::vector<uint8_t> pixels;
};

// Decodes a whole file held in memory through qmg_decode_memory. QMG_OK on
// success; otherwise the library's refusal, with `picture` unchanged.
// Throws std::bad_alloc when the pixels cannot be allocated.
qmg_status DecodeQmgFile(const uint8_t* file, size_t fileSize, QmgPicture* picture);

// The library's summary of the records of a whole file held in memory
// (QMG_SUMMARY_INIT for a file it refuses).
qmg_summary SummariseQmgFile(const uint8_t* file, size_t fileSize);

// Bytes of a row of `header`'s picture in the natural layout.
inline size_t QmgRowBytes(const qmg_info& header) {
    return size_t(header.width) * size_t(header.depth / 8);
}

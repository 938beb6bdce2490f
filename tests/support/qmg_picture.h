#pragma once
// A whole QMG picture decoded into memory of its own, for the tests, the
// fuzz target and the benchmarks; the programs decode straight into the
// memory that shows or writes the picture.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/qmg_format.h"
#include "libqmg/qmg.h"

// The header, the palette (1024 bytes at depth 8, empty at depth 24) and
// width x height x bytesPerPixel pixel bytes, top row first, zero where no
// run reached.
struct QmgPicture {
    QmgHeader header;
    std::vector<uint8_t> palette;
    std::vector<uint8_t> pixels;
};

// Decodes a whole file held in memory. QmgHeaderOk on success; otherwise the
// refusal, with `picture` unchanged. Throws std::bad_alloc when the pixels
// cannot be allocated.
QmgHeaderStatus DecodeQmgFile(const uint8_t* file, size_t fileSize, QmgPicture* picture);

// The viewer's refusal of a header as the library names it.
qmg_status LibraryStatusOf(QmgHeaderStatus status);

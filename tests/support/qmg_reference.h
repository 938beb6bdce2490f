#pragma once
// The obvious readings of a QMG file, a record and a pixel at a time, for
// the tests, the fuzz targets and the benchmarks to hold the decoders to:
// the header read from its bytes, the pixels in any of the library's
// layouts, the run summary, and the exact area average of a reduced size.
// Nothing here calls the decoders it checks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "libqmg/qmg.h"

// Decodes the whole records of `runs` (bytesPerPixel + 1 bytes each) into
// `pixels` until it is full, whole pixels only; returns the pixels written.
size_t ReferenceRuns(const uint8_t* runs, size_t runsSize, size_t bytesPerPixel, uint8_t* pixels,
                     size_t pixelBytes);

// The picture of a whole file in `layout`: uncovered pixels index 0
// (palette entry 0) or black, alpha 255. Empty for a file the viewer
// refuses.
std::vector<uint8_t> ReferencePixels(const uint8_t* file, size_t size, qmg_layout layout);
inline std::vector<uint8_t> ReferencePixels(const std::vector<uint8_t>& file, qmg_layout layout) {
    return ReferencePixels(file.data(), file.size(), layout);
}

// The summary of the records of a width x height picture, counted pixel by
// pixel.
struct ReferenceRunSummary {
    uint64_t records, pixelsCovered;
    bool partialRecord, runsCut;
};
ReferenceRunSummary ReferenceSummary(const uint8_t* runs, size_t runsSize, size_t bytesPerPixel,
                                     uint64_t area);

// `colours` (width x height pixels of blue, green, red) reduced to
// outWidth x outHeight: each output pixel the mean of what it covers,
// weighted by the overlap, rounded to nearest with a half up.
std::vector<uint8_t> ReferenceAreaAverage(const std::vector<uint8_t>& colours, uint32_t width,
                                          uint32_t height, uint32_t outWidth, uint32_t outHeight);
// The same over a picture given a row at a time, `row(y)` the width pixels
// of row y, for pictures too large to hold.
std::vector<uint8_t> ReferenceAreaAverage(const std::function<const uint8_t*(uint64_t)>& row,
                                          uint32_t width, uint32_t height, uint32_t outWidth,
                                          uint32_t outHeight);

// The rows of blue, green, red `bgr` in another colour layout.
std::vector<uint8_t> FromBgr(const std::vector<uint8_t>& bgr, qmg_layout layout);

// The QMG file of a picture (indexes at depth 8, blue, green, red at 24,
// rows top first) encoded the obvious way: one record for each greedy run
// of at most 255 equal pixels, going on across rows.
std::vector<uint8_t> ReferenceEncode(const std::vector<uint8_t>& pixels, uint32_t width,
                                     uint32_t height, int depth, const uint8_t* palette);

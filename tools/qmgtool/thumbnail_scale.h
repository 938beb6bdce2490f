#pragma once
// Shrinking a QMG picture for a thumbnail by area averaging: each thumbnail
// pixel is the mean of the source pixels it covers, those it covers in part
// weighted by the part covered. The means are taken straight from the run
// records, without decoding the picture: a run adds to the thumbnail
// columns it crosses, so long runs cost little and no picture-sized memory
// is needed.

#include <cstddef>
#include <cstdint>

// The size of the thumbnail of a width x height picture that fits into
// limit x limit: the longer side becomes `limit`, the shorter one keeps the
// proportion, rounded to the nearest pixel and at least 1. A picture that
// already fits keeps its size: a thumbnail is never larger than its source.
void ThumbnailSize(int32_t width, int32_t height, int32_t limit, int32_t* thumbWidth,
                   int32_t* thumbHeight);

// What is shrunk: the run records of a picture as the QMG decoder reads
// them (whole records only, runs cut at the last pixel, pixels no run
// reaches black), with the palette (256 x blue, green, red, fourth byte) at
// depth 8.
struct ThumbnailSource {
    const uint8_t* runs;
    size_t runsSize;
    int32_t depth; // 8 or 24
    const uint8_t* palette;
    int32_t width;
    int32_t height;
};

// Shrinks `source` into `out`: thumbHeight rows of thumbWidth pixels of
// blue, green, red, top row first, with 0 < thumbWidth <= width and
// 0 < thumbHeight <= height. Each channel is the exact weighted mean,
// rounded to the nearest value. False when there is no memory for its
// working rows.
bool ScaleByAreaAverage(const ThumbnailSource& source, uint8_t* out, int32_t thumbWidth,
                        int32_t thumbHeight);

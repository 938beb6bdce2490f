#pragma once
// Shrinking a picture for a thumbnail by area averaging: each thumbnail
// pixel is the mean of the source pixels it covers, the ones it covers in
// part weighted by the part covered.

#include <cstdint>

// The size of the thumbnail of a width x height picture that fits into
// limit x limit: the longer side becomes `limit`, the shorter one keeps the
// proportion, rounded to the nearest pixel and at least 1. A picture that
// already fits keeps its size: a thumbnail is never larger than its source.
void ThumbnailSize(int32_t width, int32_t height, int32_t limit, int32_t* thumbWidth,
                   int32_t* thumbHeight);

// Shrinks `source` (height rows of width pixels, top row first: palette
// indexes at depth 8 with `palette` as 256 x blue, green, red, fourth byte;
// blue, green, red at depth 24) into `out`, thumbHeight rows of thumbWidth
// pixels of blue, green, red. thumbWidth <= width and thumbHeight <= height,
// all positive. Each channel of a thumbnail pixel is the exact weighted mean,
// rounded to the nearest value. False when there is no memory for its
// working rows.
bool ScaleByAreaAverage(const uint8_t* source, int32_t width, int32_t height, int32_t depth,
                        const uint8_t* palette, uint8_t* out, int32_t thumbWidth,
                        int32_t thumbHeight);

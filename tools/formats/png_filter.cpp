/*
 * Restores one filtered row in place, working left to right so that each byte is rebuilt from
 * neighbours that are already restored.
 */
#include "tools/formats/png_filter.h"

namespace {

// Ties go to left, then above, and the order must match the encoder's. For left 10, above 20,
// corner 15 the estimate is 15, so corner wins.
uint8_t Paeth(uint8_t left, uint8_t above, uint8_t corner) {
    const int estimate = int(left) + above - corner;
    const int toLeft = estimate > left ? estimate - left : left - estimate;
    const int toAbove = estimate > above ? estimate - above : above - estimate;
    const int toCorner = estimate > corner ? estimate - corner : corner - estimate;
    if (toLeft <= toAbove && toLeft <= toCorner)
        return left;
    return toAbove <= toCorner ? above : corner;
}

} // namespace

bool UnfilterPngRow(uint8_t* row, const uint8_t* above, size_t bytes, size_t pixelBytes) {
    uint8_t* at = row + 1;
    const uint8_t* up = above + 1;
    switch (row[0]) {
    case 0:
        return true;
    case 1:
        // The first pixel has no left neighbour and stays as stored.
        for (size_t i = pixelBytes; i < bytes; ++i)
            at[i] = uint8_t(at[i] + at[i - pixelBytes]);
        return true;
    case 2:
        for (size_t i = 0; i < bytes; ++i)
            at[i] = uint8_t(at[i] + up[i]);
        return true;
    case 3:
        for (size_t i = 0; i < bytes; ++i) {
            const unsigned left = i >= pixelBytes ? at[i - pixelBytes] : 0;
            // The sum is wider than a byte: 200 and 100 average to 150.
            at[i] = uint8_t(at[i] + ((left + up[i]) >> 1));
        }
        return true;
    case 4:
        for (size_t i = 0; i < bytes; ++i) {
            const uint8_t left = i >= pixelBytes ? at[i - pixelBytes] : 0;
            const uint8_t corner = i >= pixelBytes ? up[i - pixelBytes] : 0;
            at[i] = uint8_t(at[i] + Paeth(left, up[i], corner));
        }
        return true;
    }
    return false;
}

#pragma once
// Inside libqmg: what the two ways of reducing share. Each output pixel is
// the mean of the source pixels it covers, weighted by the part covered:
// along an axis of `length` source pixels and `out` output pixels, source
// pixel s spans [s out, (s + 1) out) and output pixel t spans [t length,
// (t + 1) length), in units of 1 / out of a source pixel, so every weight is
// a whole number and each mean divides a sum by width x height.

#include <stddef.h>
#include <stdint.h>

namespace libqmg {

// Colours summed in one 64-bit word: blue, green and red in lanes of 21
// bits, so that one add sums all three, for up to LaneLimit pixels.
constexpr int LaneBits = 21;
constexpr uint64_t LaneMask = (uint64_t(1) << LaneBits) - 1;
constexpr uint64_t LaneLimit = LaneMask / 255;

inline uint64_t PackColour(const uint8_t* colour) {
    return uint64_t(colour[0]) | uint64_t(colour[1]) << LaneBits |
           uint64_t(colour[2]) << (2 * LaneBits);
}

// Adds factor x the three lanes of `packed` to `sums`.
inline void AddPacked(uint64_t* sums, uint64_t factor, uint64_t packed) {
    sums[0] += factor * (packed & LaneMask);
    sums[1] += factor * (packed >> LaneBits & LaneMask);
    sums[2] += factor * (packed >> (2 * LaneBits));
}

// The palette packed, entry by entry; at depth 24 nothing.
void PackPalette(const uint8_t* palette, uint64_t* packed);

// The colour of a pixel that no run reaches, blue, green, red: palette
// entry 0 at depth 8, black at depth 24.
const uint8_t* UncoveredColour(int depth, const uint8_t* palette);

// The means of `count` sums of `area` parts each, rounded to the nearest
// value (a half up), without a division per value. Each mean is at most 255.
void WriteRoundedMeans(const uint64_t* sums, size_t count, uint64_t area, uint8_t* out);

// The caller's memory for working rows, carved out of one block.
struct Carving {
    uint8_t* block;
    size_t used;
};
// Room for `count` items of `size` bytes, 8-byte aligned; false when the
// total would overflow. With a null block only the size is counted.
bool Carve(Carving* carving, size_t count, size_t size, void** out);

} // namespace libqmg

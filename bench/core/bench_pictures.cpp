/*
 * Builds a QMG file in memory from a seeded xorshift generator: a random palette at depth 8, then
 * runs of one colour and a count until side x side pixels are covered.
 */
#include "bench_pictures.h"

#include "picture_bytes.h"

const char* const KindNames[3] = {"flat", "mixed", "noise"};

namespace {

uint32_t NextRandom(uint32_t* state) {
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

} // namespace

std::vector<uint8_t> BenchQmgFile(PictureKind kind, int32_t depth, int32_t side) {
    uint32_t state = 0x9E3779B9u + uint32_t(kind) * 7919u + uint32_t(depth);
    std::vector<uint8_t> palette;
    if (depth == 8)
        for (int i = 0; i < 1024; ++i)
            palette.push_back(uint8_t(NextRandom(&state)));
    std::vector<uint8_t> runs;
    uint64_t left = uint64_t(side) * uint64_t(side);
    while (left > 0) {
        uint32_t count = kind == Flat ? 255 : kind == Noise ? 1 : 1 + NextRandom(&state) % 64;
        // The last run is cut so that the counts add up to the pixel number exactly: with 10
        // pixels left, 255 becomes 10.
        if (count > left)
            count = uint32_t(left);
        uint32_t colour = NextRandom(&state);
        // The colour goes out low byte first, one byte at depth 8 and three at 24.
        for (int b = 0; b < depth / 8; ++b)
            runs.push_back(uint8_t(colour >> (8 * b)));
        runs.push_back(uint8_t(count));
        left -= count;
    }
    return QmgFileBytes(uint8_t(depth), uint32_t(side) / 4, uint32_t(side) / 4, palette, runs);
}

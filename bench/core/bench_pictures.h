#pragma once
// The pictures that the core benchmarks decode: square, of long runs
// (flat), of runs of 1 to 64 pixels (mixed) or of single pixels (noise), in
// random colours from a fixed seed, so that every run decodes the same file.

#include <cstdint>
#include <vector>

enum PictureKind { Flat, Mixed, Noise };
extern const char* const KindNames[3];

// A QMG file of side x side pixels (side a multiple of 4) at `depth`.
std::vector<uint8_t> BenchQmgFile(PictureKind kind, int32_t depth, int32_t side);

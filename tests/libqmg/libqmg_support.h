#pragma once
// What the library's tests share: a user of the streaming calls that cuts
// everything it can cut (header and records in random pieces, rows in
// random blocks, strides with padding and negative ones), and random
// pictures. The obvious decoder that the library is held to is the tests'
// shared one (tests/support/qmg_reference.h).

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "libqmg/qmg.h"
#include "tests/support/qmg_reference.h"

// The five layouts, with a name for traces.
struct LayoutCase {
    qmg_layout layout;
    const char* name;
};
extern const LayoutCase AllLayouts[5];

// qmg_decode_memory into rows packed one after the other.
std::vector<uint8_t> DecodeWhole(const std::vector<uint8_t>& file,
                                 const qmg_decode_options& options, qmg_status* status);

// How DecodeStreamed cuts its input and output.
struct StreamCuts {
    uint32_t seed;
    size_t maxChunk;     // bytes of input handed over at a time, 1 to maxChunk
    uint32_t maxBlock;   // rows asked for at a time, 1 to maxBlock
    bool negativeStride; // rows stored bottom-up
    size_t padding;      // bytes after each row, which must stay untouched
};

// The same through the streaming calls, as a program reading a file would
// call them, each piece of input in a buffer of exactly its size. The
// result is packed as DecodeWhole's; a failure comes back in *status (a
// wrong status or a touched padding byte is a test failure).
std::vector<uint8_t> DecodeStreamed(const std::vector<uint8_t>& file,
                                    const qmg_decode_options& options, const StreamCuts& cuts,
                                    qmg_status* status);

// Options for a layout and size (0 x 0: the picture's own).
qmg_decode_options Options(qmg_layout layout, uint32_t width = 0, uint32_t height = 0,
                           uint32_t flags = 0);

// A QMG file of random runs: `coverage` times the picture's pixels in runs
// of 1 to maxRun (some of them empty), then `tailBytes` bytes of a cut
// record.
std::vector<uint8_t> RandomQmg(std::mt19937* random, int depth, uint32_t width, uint32_t height,
                               int maxRun, double coverage, size_t tailBytes);

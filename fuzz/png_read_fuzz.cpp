// Fuzz target over qmgtool's PNG reader: arbitrary bytes as a PNG file in
// memory. A file that opens is read twice, all its rows at once and in
// bands of a size taken from the input, and both reads must end alike with
// the same rows. Built for libFuzzer with clang, or with replay_main.cpp to
// run a corpus anywhere.

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tools/formats/png_read.h"

namespace {

// Pictures beyond this are refused here, to keep each run small; the
// reader's memory does not depend on it.
constexpr uint64_t MaxPictureBytes = uint64_t(1) << 22;

struct Outcome {
    PngReadStatus status;
    std::vector<uint8_t> rows;
};

Outcome ReadAll(const uint8_t* data, size_t size, uint32_t band) {
    PngReader reader;
    Outcome outcome = {OpenPngReader(&reader, {nullptr, data, size, 0}), {}};
    if (outcome.status != PngReadOk)
        return outcome;
    const PngLayout& layout = reader.layout;
    const size_t rowSize = size_t(layout.width) * size_t(PngPictureDepth(layout) / 8);
    if (uint64_t(rowSize) * layout.height > MaxPictureBytes) {
        ClosePngReader(&reader);
        outcome.status = PngTooLarge;
        return outcome;
    }
    outcome.rows.assign(rowSize * layout.height, 0);
    const uint32_t step = band == 0 || band > layout.height ? layout.height : band;
    for (uint32_t top = 0; outcome.status == PngReadOk && top < layout.height; top += step) {
        const uint32_t count = layout.height - top < step ? layout.height - top : step;
        outcome.status = ReadPngRows(&reader, outcome.rows.data() + top * rowSize, count);
    }
    if (outcome.status == PngReadOk)
        outcome.status = FinishPngReader(&reader);
    ClosePngReader(&reader);
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Outcome whole = ReadAll(data, size, 0);
    if (whole.status == PngNotPng || size == 0)
        return 0;
    const uint32_t band = 1 + data[size - 1] % 7;
    const Outcome bands = ReadAll(data, size, band);
    Require(bands.status == whole.status, "the same outcome in bands as whole");
    if (whole.status == PngReadOk)
        Require(bands.rows == whole.rows, "the same rows in bands as whole");
    return 0;
}

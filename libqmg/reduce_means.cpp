// What both ways of reducing share: packed colours, the colour of what no
// run reaches, the rounded means, and the working memory in one block.

#include "libqmg/reduce.h"

#include <string.h>

#include "libqmg/decoder.h"

namespace libqmg {

void PackPalette(const uint8_t* palette, uint64_t* packed) {
    for (int entry = 0; entry < 256; ++entry)
        packed[entry] = PackColour(palette + 4 * entry);
}

const uint8_t* UncoveredColour(int depth, const uint8_t* palette) {
    static const uint8_t black[3] = {0, 0, 0};
    return depth == 8 ? palette : black;
}

void WriteRoundedMeans(const uint64_t* sums, size_t count, uint64_t area, uint8_t* out) {
    // A sum is below 2^40 (at most 2^31 pixels of 255), so it converts to a
    // double exactly and the product is off by less than one: one step up
    // or down makes it exact.
    const double inverse = 1.0 / double(area);
    for (size_t at = 0; at < count; ++at) {
        const uint64_t rounded = sums[at] + area / 2;
        uint64_t mean = uint64_t(double(rounded) * inverse);
        if ((mean + 1) * area <= rounded)
            mean += 1;
        else if (mean * area > rounded)
            mean -= 1;
        out[at] = uint8_t(mean);
    }
}

void EmitRow(const Emit& emit, uint32_t width, uint64_t area, uint64_t** current, uint64_t** next) {
    const size_t sumCount = 3 * size_t(width);
    uint8_t* out = OutputRow(emit.rows);
    WriteRoundedMeans(*current, sumCount, area, out);
    ConvertBgrRow(emit.decoder->layout, out, width);
    uint64_t* filled = *current;
    *current = *next;
    *next = filled;
    memset(*next, 0, sumCount * sizeof **next);
    emit.rows->pos += 1;
    emit.decoder->rowsDone += 1;
}

bool Carve(Carving* carving, size_t count, size_t size, void** out) {
    const size_t start = (carving->used + 7) & ~size_t(7);
    if (start < carving->used || (size != 0 && count > (SIZE_MAX - start) / size))
        return false;
    carving->used = start + count * size;
    if (out != nullptr)
        *out = carving->block != nullptr ? carving->block + start : nullptr;
    return true;
}

} // namespace libqmg

// The PNG codec on Linux: libspng, which compresses with zlib.

#include "tools/qmgtool/png_codec.h"

#include <cstring>
#include <vector>

#include <spng.h>
#include <zlib.h>

namespace {

// How zlib and the row filters work. Compression is most of the time a PNG
// takes. zlib's run-length strategy (matches at distance 1 only, as fast at
// any level) on unfiltered indexes, and on 24-bit rows filtered by Up when
// a row repeats the one above and by Sub otherwise (EncodeRows chooses),
// gives files no larger than the usual level 6 in a fraction of its time on
// flat, mixed and noisy pictures; the README shows the figures of
// bench/qmgtool/run.sh.
struct PngTuning {
    int level;
    int strategy;
    int filters; // SPNG_FILTER_CHOICE_*
};

PngTuning PngTuningFor(int32_t depth) {
    if (depth == 8)
        return {1, Z_RLE, SPNG_FILTER_CHOICE_NONE};
    return {1, Z_RLE, SPNG_FILTER_CHOICE_SUB};
}

struct SpngContext {
    spng_ctx* context;
};

void FreeSpngContext(SpngContext* holder) {
    if (holder->context != nullptr)
        spng_ctx_free(holder->context);
    holder->context = nullptr;
}

// Rows are taken from a picture made as they go in bands of about this
// size.
constexpr size_t BandBytes = size_t(1) << 20;

bool EncodeRows(spng_ctx* context, const PngOutput& picture) {
    struct spng_ihdr header = {};
    header.width = uint32_t(picture.width);
    header.height = uint32_t(picture.height);
    header.bit_depth = 8;
    header.color_type = picture.depth == 8 ? SPNG_COLOR_TYPE_INDEXED : SPNG_COLOR_TYPE_TRUECOLOR;
    if (spng_set_ihdr(context, &header) != 0)
        return false;
    if (picture.depth == 8) {
        struct spng_plte palette = {};
        palette.n_entries = 256;
        for (int entry = 0; entry < 256; ++entry) {
            palette.entries[entry].red = picture.palette[4 * entry + 2];
            palette.entries[entry].green = picture.palette[4 * entry + 1];
            palette.entries[entry].blue = picture.palette[4 * entry];
        }
        if (spng_set_plte(context, &palette) != 0)
            return false;
    }
    const PngTuning tuning = PngTuningFor(picture.depth);
    if (spng_set_option(context, SPNG_IMG_COMPRESSION_LEVEL, tuning.level) != 0 ||
        spng_set_option(context, SPNG_IMG_COMPRESSION_STRATEGY, tuning.strategy) != 0 ||
        spng_set_option(context, SPNG_FILTER_CHOICE, tuning.filters) != 0)
        return false;
    if (spng_encode_image(context, nullptr, 0, SPNG_FMT_PNG,
                          SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) != 0)
        return false;

    // Rows are handed over one at a time, taken a band at a time from the
    // picture; 24-bit rows are turned from the picture's blue, green, red
    // into PNG's red, green, blue on the way.
    const size_t rowSize = size_t(picture.width) * (picture.depth == 8 ? 1 : 3);
    const int32_t bandRows = rowSize >= BandBytes ? 1 : int32_t(BandBytes / rowSize);
    std::vector<uint8_t> rgbRow(picture.depth == 8 ? 0 : rowSize);
    std::vector<uint8_t> band;
    std::vector<uint8_t> previous(picture.depth == 8 ? 0 : rowSize);
    for (int32_t top = 0; top < picture.height; top += bandRows) {
        const int32_t rows = picture.height - top < bandRows ? picture.height - top : bandRows;
        const uint8_t* row = PngOutputRows(picture, top, rows, &band);
        if (row == nullptr)
            return false;
        for (int32_t y = top; y < top + rows; ++y, row += rowSize) {
            const uint8_t* handed = row;
            if (picture.depth == 24) {
                for (size_t at = 0; at < rowSize; at += 3) {
                    rgbRow[at] = row[at + 2];
                    rgbRow[at + 1] = row[at + 1];
                    rgbRow[at + 2] = row[at];
                }
                handed = rgbRow.data();
                // A row like the one above is all zeros under Up; any other
                // row, of runs along it, is mostly zeros under Sub. Choosing
                // so costs one comparison instead of trying the filters on
                // it (libspng reads the choice for each row).
                const uint8_t* above = y == top ? previous.data() : row - rowSize;
                const bool repeats = y > 0 && std::memcmp(row, above, rowSize) == 0;
                if (spng_set_option(context, SPNG_FILTER_CHOICE,
                                    repeats ? SPNG_FILTER_CHOICE_UP : SPNG_FILTER_CHOICE_SUB) != 0)
                    return false;
            }
            const int result = spng_encode_row(context, handed, rowSize);
            if (result != 0 && !(result == SPNG_EOI && y + 1 == picture.height))
                return false;
        }
        if (picture.depth == 24)
            std::memcpy(previous.data(), row - rowSize, rowSize);
    }
    return true;
}

} // namespace

bool EncodePngStream(FILE* stream, const PngOutput& picture) {
    SpngContext holder = {spng_ctx_new(SPNG_CTX_ENCODER)};
    if (holder.context == nullptr)
        return false;
    const bool encoded =
        spng_set_png_file(holder.context, stream) == 0 && EncodeRows(holder.context, picture);
    FreeSpngContext(&holder);
    return encoded;
}

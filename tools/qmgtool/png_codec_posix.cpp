// The PNG codec on Linux: libspng reads, the banded writer over zlib
// (png_bands.h) writes.

#include "tools/qmgtool/png_codec.h"

#include <algorithm>
#include <cstring>

#include <spng.h>

#include "tools/qmgtool/png_bands.h"

namespace {

struct SpngContext {
    spng_ctx* context;
};

void FreeSpngContext(SpngContext* holder) {
    if (holder->context != nullptr)
        spng_ctx_free(holder->context);
    holder->context = nullptr;
}

// Red and blue change places in rows of four bytes per pixel.
void SwapRedAndBlue(uint8_t* pixels, size_t count) {
    for (size_t at = 0; at < count; ++at, pixels += 4) {
        const uint8_t red = pixels[0];
        pixels[0] = pixels[2];
        pixels[2] = red;
    }
}

// Bands of rows that the picture's fillRows makes, in order, copied into
// each band.
struct FilledBands {
    const PngOutput* picture;
    size_t rowBytes;
    int32_t bandRows;
    int32_t next;
};

bool NextFilledBand(void* context, PngBand* band, bool* failed) {
    FilledBands* bands = static_cast<FilledBands*>(context);
    const PngOutput& picture = *bands->picture;
    if (bands->next >= picture.height)
        return false;
    band->top = bands->next;
    band->count = std::min(bands->bandRows, picture.height - bands->next);
    band->cursor = QmgRunCursor{};
    band->records.resize(size_t(band->count) * bands->rowBytes);
    if (!picture.fillRows(picture.rowContext, band->top, band->count, band->records.data())) {
        *failed = true;
        return false;
    }
    band->rows = band->records.data();
    bands->next += band->count;
    return true;
}

} // namespace

bool DecodePngImage(const uint8_t* file, size_t size, const PngLayout& layout, uint8_t* out,
                    size_t outSize) {
    SpngContext holder = {spng_ctx_new(0)};
    if (holder.context == nullptr)
        return false;
    const bool indexed = layout.colourType == PngIndexed;
    const int format = indexed ? SPNG_FMT_PNG : SPNG_FMT_RGBA8;
    size_t needed = 0;
    bool decoded = spng_set_png_buffer(holder.context, file, size) == 0 &&
                   spng_decoded_image_size(holder.context, format, &needed) == 0 &&
                   needed == uint64_t(layout.height) * PngDecodedRowBytes(layout) &&
                   needed <= outSize &&
                   spng_decode_image(holder.context, out, needed, format, 0) == 0;
    FreeSpngContext(&holder);
    if (decoded && !indexed)
        SwapRedAndBlue(out, size_t(layout.width) * layout.height);
    return decoded;
}

// PNG is written by the project's own banded writer over zlib
// (png_bands.h): how zlib and the filters are tuned is described there.
bool EncodePngStream(FILE* stream, const PngOutput& picture) {
    const size_t rowBytes = size_t(picture.width) * (picture.depth == 8 ? 1 : 3);
    PngBandSource source = {picture.depth,   picture.width, picture.height,
                            picture.palette, nullptr,       nullptr};
    PngMemoryBands memory = {picture.pixels, rowBytes, picture.height, PngMemoryBandRows(rowBytes),
                             0};
    // Rows made in order are copied, so their bands are smaller.
    FilledBands filled = {&picture, rowBytes,
                          std::max<int32_t>(1, int32_t((size_t(1) << 20) / rowBytes)), 0};
    unsigned threads = picture.threads == 0 ? 1 : picture.threads;
    if (picture.nextBand != nullptr) {
        source.nextBand = picture.nextBand;
        source.context = picture.bandContext;
    } else if (picture.pixels != nullptr) {
        source.nextBand = NextPngMemoryBand;
        source.context = &memory;
    } else {
        // Rows made in order are held a band at a time: one thread, so
        // that only one band is held.
        source.nextBand = NextFilledBand;
        source.context = &filled;
        threads = 1;
    }
    return WriteBandedPng(stream, source, threads);
}

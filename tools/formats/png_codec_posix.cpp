// The PNG writer on Linux: the banded writer over zlib (png_bands.h).

#include "tools/formats/png_codec.h"

#include <algorithm>
#include <cstring>

#include "tools/formats/png_bands.h"

namespace {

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
    const qmg_run_cursor start = QMG_RUN_CURSOR_INIT;
    band->cursor = start;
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

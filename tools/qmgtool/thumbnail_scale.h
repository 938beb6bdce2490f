#pragma once
// Shrinking a QMG picture for a thumbnail by area averaging: each thumbnail
// pixel is the mean of the source pixels it covers, those it covers in part
// weighted by the part covered. No picture-sized memory is needed: the
// means are summed from the run records, or from a few rows at a time.

#include <cstddef>
#include <cstdint>

// The size of the thumbnail of a width x height picture that fits into
// limit x limit: the longer side becomes `limit`, the shorter one keeps the
// proportion, rounded to the nearest pixel and at least 1. A picture that
// already fits keeps its size: a thumbnail is never larger than its source.
void ThumbnailSize(int32_t width, int32_t height, int32_t limit, int32_t* thumbWidth,
                   int32_t* thumbHeight);

// Run records that are not all in memory: readers hand them out in
// pieces of whole records, in order. A reader is opened, used and closed on
// one thread; where the supply is `seekable` a reader may start at any
// whole record, and several may be open at once on different threads;
// otherwise one reader reads them all, from the first. The scaler reads no
// further than the picture needs. A reader that cannot go on (the file
// could not be read) just ends: the supply keeps the failure for its
// caller.
struct RecordSupply {
    void* context;
    bool seekable;
    size_t pieceBytes; // the most memory that one reader's piece takes
    // A reader of the records from byte `offset` on (a whole number of
    // records; 0 when not seekable); null when none can be made.
    void* (*open)(void* context, uint64_t offset);
    // The next piece: at least one whole record. False once they have ended.
    bool (*next)(void* reader, const uint8_t** records, size_t* size);
    void (*close)(void* reader);
};

// What is shrunk: the run records of a picture as the QMG decoder reads
// them (whole records only, runs cut at the last pixel, pixels no run
// reaches left zero, as in the viewer and in every file qmgtool writes), with
// the palette (256 x blue, green, red, fourth byte) at depth 8.
struct ThumbnailSource {
    const uint8_t* runs; // all the records, runsSize bytes; unused with `supply`
    size_t runsSize;
    int32_t depth; // 8 or 24
    const uint8_t* palette;
    int32_t width;
    int32_t height;
    const RecordSupply* supply; // where the records come from in pieces, or null
};

// Shrinks `source` into `out`: thumbHeight rows of thumbWidth pixels of
// blue, green, red, top row first, with 0 < thumbWidth <= width and
// 0 < thumbHeight <= height. Each channel is the exact weighted mean,
// rounded to the nearest value. Takes whichever of the two ways below is
// faster for the picture; both give the same bytes. False when there is no
// memory for its working rows, or no reader of the supply's records.
// Apart from `out`, its memory does not grow with the picture: a few rows
// (at most MaxBandBytes each) and, from a supply, one piece of records a
// thread.
bool ScaleByAreaAverage(const ThumbnailSource& source, uint8_t* out, int32_t thumbWidth,
                        int32_t thumbHeight);

// The same thumbnail summed straight from the run records: a run adds to
// the thumbnail columns it crosses, so long runs cost little. Any size.
bool ScaleByAreaAverageFromRuns(const ThumbnailSource& source, uint8_t* out, int32_t thumbWidth,
                                int32_t thumbHeight);

// The same thumbnail from the pixels: a band of rows at a time decoded by
// the picture's run decoder into a small buffer, each row summed into the
// thumbnail columns, then the rows into thumbnail rows. Short runs cost
// little. Only for pictures that BandsCanScale accepts: rows of at most
// MaxBandBytes, and no more source rows in one thumbnail row than a packed
// sum holds (8,223 at depth 8).
constexpr size_t MaxBandBytes = size_t(1) << 20;
bool BandsCanScale(const ThumbnailSource& source, int32_t thumbHeight);
// The rows may be shared among up to `parts` threads (fewer where the
// source and thumbnail rows seldom begin together, where their working
// memory would pass PartsMemoryBudget, and one where the supply is not
// seekable); the result is the same.
constexpr size_t PartsMemoryBudget = size_t(10) << 20;
bool ScaleByAreaAverageInBands(const ThumbnailSource& source, uint8_t* out, int32_t thumbWidth,
                               int32_t thumbHeight, int parts = 1);

// For both ways: the colour of a pixel that no run reaches, blue, green,
// red. Zero is palette entry 0 at depth 8 and black at depth 24.
const uint8_t* UncoveredColour(const ThumbnailSource& source);

// For both ways: the means of `count` sums of `area` parts each, rounded to
// the nearest value (a half up), without a division per value. Each mean
// is at most 255.
void WriteRoundedMeans(const uint64_t* sums, size_t count, uint64_t area, uint8_t* out);

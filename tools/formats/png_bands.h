#pragma once
// A PNG file written from bands of rows compressed side by side. Each band
// becomes a deflate stream of its own, ended on a byte boundary by a sync
// flush (the last one by the stream's end), so that the bands joined in
// order are one zlib stream; its Adler-32 is the bands' own, combined.
// Where the bands fall depends only on the picture, never on the threads,
// so the file is the same byte for byte whatever the number of threads and
// however they were scheduled. The IDAT chunks are of a fixed size, for the
// same reason.
//
//   zlib header  78 01 (deflate, 32 KiB window, fastest)
//   band 0       deflate blocks ... 00 00 FF FF (sync flush)
//   band 1       ...
//   last band    deflate blocks, the final one marked last
//   Adler-32     4 bytes, big-endian, of every filtered row
//
// Rows are filtered as before the bands: none for indexes; for RGB, Up
// where a row repeats the one above within its band, Sub otherwise (the
// first row of a band is always Sub, so a band needs nothing of another).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "libqmg/qmg.h"

// One band of rows: where it lies, and what makes its rows. Rows are either
// in memory (`rows`, top row first, rowBytes each: indexes at depth 8, blue,
// green, red at 24), or decoded from `records`, the QMG run records that
// cover them, starting with what `cursor` owes of a run cut before the
// band; pixels that no record reaches are zero.
struct PngBand {
    int32_t top;
    int32_t count;
    const uint8_t* rows;
    std::vector<uint8_t> records; // or the rows themselves, copied (`rows` then points here)
    qmg_run_cursor cursor;
};

// The picture, and the source of its bands: `nextBand` fills `band` with the
// band that follows the last one (the first band starts at row 0; the bands
// cover every row in order) and returns true, or false once every row has
// been handed out or when the rows cannot be made (*failed set). It is
// called from one thread only, the caller's.
struct PngBandSource {
    int32_t depth; // 8: indexed with all 256 entries of `palette`; 24: RGB
    int32_t width;
    int32_t height;
    const uint8_t* palette; // depth 8: blue, green, red, a fourth byte not kept
    bool (*nextBand)(void* context, PngBand* band, bool* failed);
    void* context;
};

// The most threads that compress one picture.
constexpr unsigned PngBandThreadsMax = 8;

// Writes the PNG file to `out` with up to `threads` threads compressing
// bands (1: every band in the caller's thread; more are started only once a
// second band exists). False when the source failed or a write did.
bool WriteBandedPng(FILE* out, const PngBandSource& source, unsigned threads);

// The bands of a picture held in memory (rowBytes x height bytes, top row
// first): `count` rows each, the last band shorter.
struct PngMemoryBands {
    const uint8_t* pixels;
    size_t rowBytes;
    int32_t height;
    int32_t bandRows;
    int32_t next;
};
bool NextPngMemoryBand(void* context, PngBand* band, bool* failed);

// How many rows of rowBytes make a band of a picture in memory: about
// PngBandRawBytes, at least one row.
int32_t PngMemoryBandRows(size_t rowBytes);

// Bands end after the first row that takes them to PngBandRawBytes of
// pixels, or to PngBandRecordBytes of run records: the raw size keeps the
// cost of a band's start (a new block header, the flush, a first row
// without Up: some 80 bytes) below a hundredth of what flat pictures
// compress to (4096 x 4096 at 24 bits: 56 KiB, in 6 bands), the records
// keep what a band of noise compresses to, and holds until its turn comes,
// small.
constexpr size_t PngBandRawBytes = size_t(8) << 20;
constexpr size_t PngBandRecordBytes = size_t(128) << 10;

#pragma once
// QMG: the program's run-length-encoded picture format.
//
//   offset  size  field
//   0       1     depth: bits per pixel, 8 or 24; the only identification
//   1       3     ignored (the first 32-bit word is masked to its low byte)
//   4       4     width / 4, little-endian
//   8       4     height / 4, little-endian
//   12      1024  palette, depth 8 only: 256 x (blue, green, red, fourth byte)
//   12 or 1036 .. end of file: run records, no gaps, nothing after the last
//
//   depth 8 record, 2 bytes:  value (palette index), count
//   depth 24 record, 4 bytes: blue, green, red, count
//
// A record stands for `count` (0..255) pixels of its value; count 0 writes
// nothing. Runs fill the picture top row first, each row left to right, and
// go on across row ends. Width and height are multiples of 4, so a row of
// pixels has no fill bytes and the pixels form one contiguous stream of
// width x height x (depth / 8) bytes.
//
// What this program does with files outside those rules: a file shorter
// than its header (12 bytes; 1036 at depth 8), a depth other than 8 or 24,
// a width or height of zero, or a size whose picture would not fit (4 x
// field beyond int32, or row size x height beyond int32) is refused. Otherwise as much as
// fits is decoded: whole records only (a partial record at the end is
// ignored), runs cut at the last pixel, pixels no run covers left as they
// were (zero in a new surface).

#include <cstddef>
#include <cstdint>

constexpr size_t QmgHeaderSize = 12;
constexpr size_t QmgPaletteSize = 1024;

enum QmgHeaderStatus {
    QmgHeaderOk,
    QmgHeaderTooShort,  // fewer than 12 bytes
    QmgBadDepth,        // depth neither 8 nor 24: "header ID error"
    QmgPaletteTooShort, // depth 8 and fewer than 1036 bytes
    QmgPictureZeroSize, // width or height zero: a picture of no pixels
    QmgPictureTooLarge, // width or height beyond int32, or too many bytes
};

struct QmgHeader {
    int32_t depth;         // 8 or 24
    int32_t width;         // pixels, 4 x the stored field
    int32_t height;        // pixels, 4 x the stored field
    int32_t bytesPerPixel; // 1 or 3
    int32_t rowSize;       // bytes per row: width x bytesPerPixel
    size_t pixelBytes;     // rowSize x height, at most INT32_MAX
    size_t paletteOffset;  // 12 at depth 8; 0 (no palette) at depth 24
    size_t runsOffset;     // 1036 at depth 8, 12 at depth 24
    size_t runsSize;       // bytes from runsOffset to the end of the file
};

// Reads and checks the header of a whole file held in memory. Checks, in
// this order: length of the header, depth, length of the palette, a zero
// side, size.
// On QmgHeaderOk every field of `header` is set; otherwise its contents are
// unspecified.
QmgHeaderStatus ParseQmgHeader(const uint8_t* file, size_t fileSize, QmgHeader* header);

// The detail text of the error box for a refused header (ErrGeneral):
// "header size error", "header ID error", "palette size error",
// "image size error" (a zero side and a size too large alike). Null for
// QmgHeaderOk.
const char* QmgHeaderDetail(QmgHeaderStatus status);

// Decodes the run records `runs` (runsSize bytes) of a picture of `depth`
// bits into `pixels` (pixelBytes bytes, the whole picture). Reads no byte
// outside `runs`, writes no byte outside `pixels`; leaves pixels that no run
// covers as they are. Never allocates, never fails.
void DecodeQmgRuns(const uint8_t* runs, size_t runsSize, int32_t depth, uint8_t* pixels,
                   size_t pixelBytes);

// Where a decoding that goes on over several calls stands: the run that the
// last call cut at the end of its pixels, which the next call finishes
// first. A new decoding starts from a zero cursor.
struct QmgRunCursor {
    uint8_t colour[3]; // the run's value: the index at depth 8, blue, green, red at 24
    uint32_t left;     // pixels of it still to write; 0 when no run is cut
};

// The same decoder, resumable, for a picture that is decoded a block of
// pixels at a time from records that arrive a block at a time. Writes into
// `pixels` (pixelBytes bytes, a whole number of pixels) first the rest of
// the cursor's run, then the whole records of `runs` (runsSize bytes), until
// the pixels are full or no whole record is left; a run that the end of the
// pixels cuts is taken whole, and the pixels it still stands for stay in the
// cursor. Returns the bytes of `runs` taken, a whole number of records;
// *written gets the pixel bytes written, from the start of `pixels`. Bytes
// after them are left as they are. One call over the whole picture and all
// its records writes exactly what DecodeQmgRuns writes; so does any
// sequence of calls over consecutive pieces of both. Never allocates, never
// fails.
size_t DecodeQmgRunsFrom(QmgRunCursor* cursor, const uint8_t* runs, size_t runsSize, int32_t depth,
                         uint8_t* pixels, size_t pixelBytes, size_t* written);

// What the records of a file amount to, without decoding them.
struct QmgRunSummary {
    uint64_t records;       // whole records
    uint64_t pixelsCovered; // pixels written, at most width x height
    bool partialRecord;     // bytes after the last whole record were ignored
    bool runsCut;           // the records stood for more pixels than the picture has
};
QmgRunSummary SummariseQmgRuns(const QmgHeader& header, const uint8_t* file);

// The same summary from records read a block at a time: the pixels that
// the whole records of one block stand for, and the summary of `runsSize`
// bytes of records standing for `pixels` pixels in all.
uint64_t CountQmgRunPixels(const uint8_t* runs, size_t runsSize, int32_t depth);
QmgRunSummary MakeQmgRunSummary(const QmgHeader& header, uint64_t runsSize, uint64_t pixels);

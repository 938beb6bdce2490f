#pragma once
// Reading a PNG file a band of rows at a time, in the same way on every
// platform: the chunks are walked here, every chunk's CRC is checked, the
// image data is inflated with zlib and unfiltered here, and nothing of the
// picture's size is held. Chunks that the conversion does not use (text,
// colour profiles, anything ancillary) are read through for their CRC only,
// never stored or inflated, however large or many they are.
//
// An interlaced file spreads every band of rows over all seven passes of
// its image data, so each band is read in a sweep over the whole image data
// of its own: memory stays that of a band, and the time grows with the
// number of bands.
//
// What the file must be, besides what png_format.h says:
//   every chunk's CRC matches its type and data          else PngBadCrc
//   chunk types are four letters; no unknown critical chunk, no IHDR, PLTE
//   or second run of IDAT chunks after the image data     else PngBadChunk
//   the image data inflates (zlib, with its checksum) to exactly the
//   filtered rows of the picture, filter types 0 to 4     else PngDecodeFailed
//   the file goes on to IEND                              else PngTruncated

#include <cstddef>
#include <cstdint>
#include <vector>

#include <zlib.h>

#include "image/input_file.h"
#include "tools/formats/png_format.h"

// Where the bytes come from: a regular file, read at any place, or a whole
// file held in memory (standard input, a test's bytes).
struct PngSource {
    InputFile* file;      // null for bytes in memory
    const uint8_t* bytes; // the file's bytes when file is null
    uint64_t size;
    uint64_t at; // the next byte to read
};

// Compressed bytes are read this much at a time.
constexpr size_t PngInputPiece = size_t(64) << 10;

struct PngReader {
    PngSource source;
    PngLayout layout;
    uint64_t imageDataAt; // where the first IDAT chunk begins
    uint32_t chunkLeft;   // data bytes of the current IDAT chunk not yet read
    uint32_t crc;         // CRC so far of the current IDAT chunk
    bool imageDataEnded;  // a chunk other than IDAT came after the IDAT chunks
    uint32_t nextLength;  // that chunk's length and type
    uint8_t nextType[4];
    z_stream inflater;
    bool inflaterOpen;
    bool streamEnded;              // the zlib stream's end and checksum were read
    uint32_t nextRow;              // the next row that ReadPngRows gives
    std::vector<uint8_t> input;    // PngInputPiece compressed bytes
    std::vector<uint8_t> previous; // the row above, unfiltered (its filter byte first)
    std::vector<uint8_t> current;  // the row being read
    std::vector<uint8_t> pixels;   // an interlaced pass's row, as picture pixels
};

// Reads the signature and the chunks up to the image data, and checks what
// qmgtool can read (png_format.h). On PngReadOk the reader is ready for
// rows and its layout is set; the caller ends it with ClosePngReader
// whatever happens later. On any other status nothing is held, and
// reader->layout holds what was read (for the message).
PngReadStatus OpenPngReader(PngReader* reader, const PngSource& source);

// The next `count` rows of the picture, top row first, into `out`: width x
// (depth / 8) bytes a row, palette indexes at depth 8, blue, green, red at
// depth 24 (PngPictureDepth). Refuses a picture with a pixel that is not
// opaque (PngNotOpaque) or image data that is corrupt.
PngReadStatus ReadPngRows(PngReader* reader, uint8_t* out, uint32_t count);

// After the last row: the rest of the image data and every chunk up to
// IEND, each checked.
PngReadStatus FinishPngReader(PngReader* reader);

void ClosePngReader(PngReader* reader);

// The depth of the QMG picture that the file becomes: 8 or 24.
int32_t PngPictureDepth(const PngLayout& layout);

// Reads the chunks of `file` (`size` bytes in memory) up to the image data,
// as OpenPngReader does.
PngReadStatus ReadPngLayout(const uint8_t* file, size_t size, PngLayout* layout);

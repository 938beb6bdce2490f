#pragma once
// Writing into an output file at a given place, for outputs made a block at
// a time out of their order (the rows of a bottom-up BMP, decoded top row
// first), and reading an input from a given place (the rows of a bottom-up
// BMP, encoded top row first). The POSIX twin writes with pwritev past the
// stream's buffer, the Windows twin seeks the stream and leaves it at the
// file's end; either way a file written like this is written only like
// this, and closed (committed) through its stream.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "image/input_file.h"

// Writes `rowCount` rows of `rowBytes` bytes, held one after the other in
// `rows`, into the file of `stream` from byte `offset` on, the last row
// first. False when a write failed (a full disk, a file too large).
bool WriteRowsBackwardAt(FILE* stream, uint64_t offset, const uint8_t* rows, size_t rowBytes,
                         size_t rowCount);

// Whether `stream` is a file that can be written at any place (a regular
// file), as opposed to a pipe, terminal or device written in order.
bool StreamIsPositionable(FILE* stream);

// Reads `count` bytes of the regular file `input` from byte `offset` on into
// `out`, leaving the file's own position alone. False when the system
// failed or the file ended first.
bool ReadInputFileAt(InputFile* input, uint64_t offset, uint8_t* out, size_t count);

// Opening an existing regular file to be written into from its start, cut
// to nothing, the file itself kept: its owner and mode, and every
// descriptor that other programs hold on it.
enum InPlaceStatus {
    InPlaceOpened,     // *stream is the file, for the caller to close
    InPlaceMissing,    // nothing is there (or a link that names nothing)
    InPlaceNotRegular, // a folder, device, FIFO...: left untouched
    InPlaceFailed,     // there, but it cannot be opened for writing
};
InPlaceStatus OpenFileInPlace(const char* path, FILE** stream);

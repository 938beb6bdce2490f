#pragma once
// The rows of a QMG picture as the codec hands them out: any rectangle, at
// the picture's size or scaled down, in one of the library's layouts,
// decoded from a byte source that can only be read forward and rewound.
// Platform-free; the Win32 side gives it an IStream.
//
// A decoder of the library makes rows top down only, so the cursor keeps
// the decoder between calls: a program that asks for bands from top to
// bottom costs one decode in all, and only a rectangle above the rows
// already made (or of another size or layout) starts again from the file's
// first byte. Memory is the read buffer, a band of rows that no caller
// asked for (rows above the rectangle, columns beside it) and the
// library's own few rows, whatever the picture's size.

#include <cstddef>
#include <cstdint>

#include "libqmg/qmg.h"

struct ByteSource {
    void* context;
    // Up to `size` bytes from the current position into `buffer`; *got is 0
    // at the end of the file. Returns 0 when the read fails.
    int (*read)(void* context, void* buffer, size_t size, size_t* got);
    // Back to the first byte of the file. Returns 0 when that fails.
    int (*rewind)(void* context);
};

enum CursorResult {
    CursorOk,
    CursorReadFailed, // the source failed
    CursorNoMemory,
    CursorRefused, // the library refused the file or the request: see `status`
};

// Reads the header (and at depth 8 the palette, as 256 blue, green, red,
// 255 entries) from the source's current position. CursorRefused with
// *status the library's reason for a file that is not a QMG picture.
CursorResult ReadFrameHeader(const ByteSource* source, qmg_info* info, uint8_t paletteBgra[1024],
                             qmg_status* status);

// What one copy asks for: the output picture (layout and size; the size
// at most the picture's, smaller for an area-averaged reduction) and the
// rectangle of it to write into `pixels`, each row `stride` bytes after
// the last. The caller has checked the rectangle and the buffer.
struct RowRequest {
    qmg_layout layout;
    uint32_t width, height;
    uint32_t left, top, columns, rows;
    uint8_t* pixels;
    ptrdiff_t stride;
};

// Holds what lives between copies; all zero (FrameCursor{}) to begin with,
// FreeFrameCursor at the end. One thread at a time.
struct FrameCursor {
    qmg_decoder* decoder; // owned; null until the first copy
    qmg_layout layout;
    uint32_t width, height;
    uint32_t nextRow; // the output row that the decoder makes next
    uint8_t* chunk;   // owned: bytes read from the source
    qmg_input input;
    uint8_t* band; // owned: rows that go to no caller
    size_t bandBytes;
    qmg_status status; // the library's reason when CursorRefused
};

CursorResult CopyFrameRows(FrameCursor* cursor, const ByteSource* source,
                           const RowRequest& request);

void FreeFrameCursor(FrameCursor* cursor);

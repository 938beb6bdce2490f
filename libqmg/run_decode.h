#pragma once
// The run decoder: whole records in, pixels of a layout out into one
// contiguous span, resumable across spans and across pieces of the records.

#include <stddef.h>
#include <stdint.h>

namespace libqmg {

// The pixels that the run decoder writes. The zero value is the natural
// layout: 1 byte a pixel at depth 8 (the index), blue, green, red at depth
// 24.
struct RunLayout {
    uint8_t pixelBytes;     // 3 or 4 (alpha 255); 0: the natural layout
    bool redFirst;          // depth 24: red, green, blue (RGB, RGBA)
    const uint8_t* colours; // depth 8: the palette in the layout, entries 4 bytes apart
};

// The run decoder's state across calls: the layout, set before the first
// call and kept, and the run that the last call cut at the end of its span,
// which the next call finishes first. A decoding starts from a zero cursor
// (the natural layout) or one that names only its layout.
struct RunCursor {
    uint8_t colour[3]; // the index at depth 8; blue, green, red at depth 24
    uint32_t left;     // pixels of it still to write; 0 when no run is cut
    RunLayout layout;
};

// Writes into `pixels` (pixelBytes bytes, a whole number of pixels of
// cursor->layout) first the rest of the cursor's run, then the whole records
// of `runs` (runsSize bytes), until the span is full or no whole record is
// left; a run that the end of the span cuts is taken whole, the pixels it
// still stands for kept in the cursor. Returns the bytes of `runs` taken, whole records;
// *written gets the bytes written from the start of `pixels`, and no byte
// after them nor outside the span is touched. Any sequence of calls over
// consecutive pieces of the records and of the pixels writes what one call
// over all of them writes. Never allocates, never fails.
size_t DecodeRunsFrom(RunCursor* cursor, const uint8_t* runs, size_t runsSize, int depth,
                      uint8_t* pixels, size_t pixelBytes, size_t* written);

} // namespace libqmg

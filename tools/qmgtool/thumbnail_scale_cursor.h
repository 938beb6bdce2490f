#pragma once
// Where the decoding of a picture's run records stands between bands of
// rows: the next whole record, and the pixels still owed by the run that
// the last band cut. For the thumbnail scaler, which decodes a band of rows
// at a time and hands parts of the picture to threads.

#include <cstddef>
#include <cstdint>

// Where the decoding of the records stands between bands: the next whole
// record, and the pixels still owed by the run that the last band cut.
struct RecordCursor {
    const uint8_t* record;
    const uint8_t* end; // after the last whole record
    size_t recordSize;  // 2 or 4
    uint8_t colour[3];  // the cut run's value
    uint32_t left;      // its pixels not yet written
};

// Moves the cursor on by `pixels` pixels (fewer where the records end):
// first the pixels still owed by a cut run (returned in *owed), then the
// records [*begin, cursor->record), the last of which may be cut again.
// Returns how many pixels were covered.
uint64_t TakePixels(RecordCursor* cursor, uint64_t pixels, uint64_t* owed, const uint8_t** begin);

// Decodes the next `pixels` pixels (1 or 3 bytes each, by `depth`) into
// `band` with the picture's run decoder; returns how many of them the
// records cover. The rest of the band is left as it was.
size_t DecodeBand(RecordCursor* cursor, int32_t depth, uint8_t* band, size_t pixels);

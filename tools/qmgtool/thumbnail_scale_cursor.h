#pragma once
// Where the decoding of a picture's run records stands between bands of
// rows: the next whole record, and the pixels still owed by the run that
// the last band cut. For the thumbnail scaler, which decodes a band of rows
// at a time and hands parts of the picture to threads.

#include <cstddef>
#include <cstdint>

#include "tools/qmgtool/thumbnail_scale.h"

// Where the decoding of the records stands between bands: the next whole
// record, and the pixels still owed by the run that the last band cut. The
// records are those of one piece [piece, end); with a supply, the next
// piece comes from `reader` once this one is used up.
struct RecordCursor {
    const uint8_t* record;
    const uint8_t* end;         // after the last whole record of the piece
    size_t recordSize;          // 2 or 4
    uint8_t colour[3];          // the cut run's value
    uint32_t left;              // its pixels not yet written
    const RecordSupply* supply; // null: the piece holds every record
    void* reader;               // the supply's reader, or null
    const uint8_t* piece;       // the start of the piece
    uint64_t pieceOffset;       // bytes of records before the piece
};

// A cursor at the first of the `size` bytes of records at `records` (whole
// ones only are read), with nothing owed.
RecordCursor CursorOverMemory(const uint8_t* records, size_t size, size_t recordSize);

// A cursor that reads its pieces from `supply` from byte `offset` on (a
// whole number of records), owing `left` pixels of `colour` first. False,
// with nothing held, when no reader can be made; otherwise the caller
// closes it with CloseCursor, on the thread that opened it.
bool OpenCursor(RecordCursor* cursor, const RecordSupply* supply, uint64_t offset,
                size_t recordSize, const uint8_t* colour, uint32_t left);
void CloseCursor(RecordCursor* cursor);

// Gets the next piece once the one in hand is used up (record == end).
// False when there is none: the records have ended.
bool NextPiece(RecordCursor* cursor);

// Bytes of records before cursor.record.
inline uint64_t CursorOffset(const RecordCursor& cursor) {
    return cursor.pieceOffset + uint64_t(cursor.record - cursor.piece);
}

// Moves the cursor on by `pixels` pixels (fewer where the records end),
// over as many pieces as it takes: first the pixels still owed by a cut
// run, then whole records, the last of which may be cut again. Returns how
// many pixels were covered.
uint64_t SkipPixels(RecordCursor* cursor, uint64_t pixels);

// Within the piece in hand: the owed pixels first (in *owed), then the
// records [*begin, cursor->record), the last of which may be cut again.
// Returns how many pixels were covered, fewer than `pixels` only where the
// piece ends first.
uint64_t TakePixelsInPiece(RecordCursor* cursor, uint64_t pixels, uint64_t* owed,
                           const uint8_t** begin);

// Decodes the next `pixels` pixels (1 or 3 bytes each, by `depth`) into
// `band` with the picture's run decoder; returns how many of them the
// records cover. The rest of the band is left as it was.
size_t DecodeBand(RecordCursor* cursor, int32_t depth, uint8_t* band, size_t pixels);

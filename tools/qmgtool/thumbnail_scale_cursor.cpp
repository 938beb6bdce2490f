// Finding where the records of a band of rows begin and end: their counts
// summed a block at a time, then the band decoded by the picture's own run
// decoder.

#include "tools/qmgtool/thumbnail_scale_cursor.h"

#include <algorithm>
#include <cstring>

#include "image/qmg_format.h"

namespace {

bool HostIsLittleEndian() {
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#else
    return true; // every Windows target
#endif
}

// The counts of the 32 records from `record` on, read eight bytes at a
// time on a little-endian host: at depth 8 four counts a word in 16-bit
// lanes, at depth 24 two in 32-bit lanes; no lane can overflow.
template <size_t recordSize> uint32_t CountsOf32Records(const uint8_t* record) {
    uint64_t lanes = 0;
    for (size_t at = 0; at < 32 * recordSize; at += 8) {
        uint64_t word;
        std::memcpy(&word, record + at, 8);
        lanes +=
            recordSize == 2 ? word >> 8 & 0x00FF00FF00FF00FFu : word >> 24 & 0x000000FF000000FFu;
    }
    if (recordSize == 2)
        return uint32_t((lanes * 0x0001000100010001u) >> 48);
    return uint32_t((lanes + (lanes >> 32)) & 0xFFFFFFFFu);
}

// The records from `record` on whose counts add up to `pixels`, or all
// that are left: returns the end of the last one taken, and in `reached`
// their count (at least `pixels` unless the records ran out).
template <size_t recordSize>
const uint8_t* RecordsCovering(const uint8_t* record, const uint8_t* end, uint64_t pixels,
                               uint64_t* reached) {
    constexpr size_t block = 32;
    uint64_t sum = 0;
    // Counts are summed a block of records at a time while the block stays
    // short of the pixels wanted: one test a block.
    if (HostIsLittleEndian())
        while (size_t(end - record) >= block * recordSize) {
            const uint32_t blockSum = CountsOf32Records<recordSize>(record);
            if (sum + blockSum >= pixels)
                break;
            sum += blockSum;
            record += block * recordSize;
        }
    while (record != end && sum < pixels) {
        sum += record[recordSize - 1];
        record += recordSize;
    }
    *reached = sum;
    return record;
}

} // namespace

RecordCursor CursorOverMemory(const uint8_t* records, size_t size, size_t recordSize) {
    return {records,    records + size / recordSize * recordSize,
            recordSize, {0, 0, 0},
            0,          nullptr,
            nullptr,    records,
            0};
}

bool OpenCursor(RecordCursor* cursor, const RecordSupply* supply, uint64_t offset,
                size_t recordSize, const uint8_t* colour, uint32_t left) {
    *cursor = CursorOverMemory(nullptr, 0, recordSize);
    cursor->supply = supply;
    cursor->pieceOffset = offset;
    std::memcpy(cursor->colour, colour, sizeof cursor->colour);
    cursor->left = left;
    cursor->reader = supply->open(supply->context, offset);
    return cursor->reader != nullptr;
}

void CloseCursor(RecordCursor* cursor) {
    if (cursor->reader != nullptr)
        cursor->supply->close(cursor->reader);
    cursor->reader = nullptr;
}

bool NextPiece(RecordCursor* cursor) {
    if (cursor->reader == nullptr)
        return false;
    const uint8_t* records = nullptr;
    size_t size = 0;
    cursor->pieceOffset = CursorOffset(*cursor);
    if (!cursor->supply->next(cursor->reader, &records, &size) || size < cursor->recordSize) {
        // Ended: nothing more is asked of the reader.
        cursor->piece = cursor->record = cursor->end;
        cursor->supply->close(cursor->reader);
        cursor->reader = nullptr;
        return false;
    }
    cursor->piece = cursor->record = records;
    cursor->end = records + size / cursor->recordSize * cursor->recordSize;
    return true;
}

uint64_t TakePixelsInPiece(RecordCursor* cursor, uint64_t pixels, uint64_t* owed,
                           const uint8_t** begin) {
    *owed = std::min<uint64_t>(cursor->left, pixels);
    cursor->left -= uint32_t(*owed);
    *begin = cursor->record;
    if (*owed == pixels)
        return pixels;
    const uint64_t needed = pixels - *owed;
    uint64_t reached = 0;
    cursor->record = cursor->recordSize == 2
                         ? RecordsCovering<2>(*begin, cursor->end, needed, &reached)
                         : RecordsCovering<4>(*begin, cursor->end, needed, &reached);
    if (reached <= needed)
        return *owed + reached;
    const uint8_t* cut = cursor->record - cursor->recordSize;
    std::memcpy(cursor->colour, cut, cursor->recordSize - 1);
    cursor->left = uint32_t(reached - needed);
    return pixels;
}

uint64_t SkipPixels(RecordCursor* cursor, uint64_t pixels) {
    uint64_t covered = 0;
    // Each round takes a piece's records or ends the pixels: a piece holds
    // at least one record, and the supply's pieces come to an end.
    for (;;) {
        uint64_t owed = 0;
        const uint8_t* begin = nullptr;
        covered += TakePixelsInPiece(cursor, pixels - covered, &owed, &begin);
        if (covered == pixels || !NextPiece(cursor))
            return covered;
    }
}

size_t DecodeBand(RecordCursor* cursor, int32_t depth, uint8_t* band, size_t pixels) {
    const size_t bytesPerPixel = depth == 8 ? 1 : 3;
    size_t covered = 0;
    for (;;) {
        const uint8_t colour[3] = {cursor->colour[0], cursor->colour[1], cursor->colour[2]};
        uint64_t owed = 0;
        const uint8_t* begin = nullptr;
        const size_t taken = size_t(TakePixelsInPiece(cursor, pixels - covered, &owed, &begin));
        uint8_t* at = band + covered * bytesPerPixel;
        for (size_t pixel = 0; pixel < owed; ++pixel)
            std::memcpy(at + pixel * bytesPerPixel, colour, bytesPerPixel);
        DecodeQmgRuns(begin, size_t(cursor->record - begin), depth, at + owed * bytesPerPixel,
                      (pixels - covered - owed) * bytesPerPixel);
        covered += taken;
        if (covered == pixels || !NextPiece(cursor))
            return covered;
    }
}

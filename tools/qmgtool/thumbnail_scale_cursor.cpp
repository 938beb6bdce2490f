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

uint64_t TakePixels(RecordCursor* cursor, uint64_t pixels, uint64_t* owed, const uint8_t** begin) {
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

size_t DecodeBand(RecordCursor* cursor, int32_t depth, uint8_t* band, size_t pixels) {
    const size_t bytesPerPixel = depth == 8 ? 1 : 3;
    const uint8_t colour[3] = {cursor->colour[0], cursor->colour[1], cursor->colour[2]};
    uint64_t owed = 0;
    const uint8_t* begin = nullptr;
    const size_t covered = size_t(TakePixels(cursor, pixels, &owed, &begin));
    for (size_t at = 0; at < owed; ++at)
        std::memcpy(band + at * bytesPerPixel, colour, bytesPerPixel);
    DecodeQmgRuns(begin, size_t(cursor->record - begin), depth, band + owed * bytesPerPixel,
                  (pixels - owed) * bytesPerPixel);
    return covered;
}

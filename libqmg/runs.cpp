// The run records in the caller's pieces: how far the records of a number
// of pixels reach (their counts summed a block at a time), and the run
// decoder over them, both from a cursor that the caller keeps.

#include <string.h>

#include "libqmg/format.h"
#include "libqmg/run_decode.h"

namespace libqmg {

namespace {

// The counts of the 32 records from `record` on, read eight bytes at a
// time on a little-endian host: at depth 8 four counts a word in 16-bit
// lanes, at depth 24 two in 32-bit lanes; no lane can overflow.
template <size_t recordSize> uint32_t CountsOf32Records(const uint8_t* record) {
    uint64_t lanes = 0;
    for (size_t at = 0; at < 32 * recordSize; at += 8) {
        uint64_t word;
        memcpy(&word, record + at, 8);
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

bool CursorOk(const qmg_run_cursor* cursor, int depth) {
    return SizedStructOk(cursor, sizeof(qmg_run_cursor)) && (depth == 8 || depth == 24);
}

} // namespace

} // namespace libqmg

using namespace libqmg;

qmg_status qmg_runs_span(qmg_run_cursor* cursor, int depth, const void* runs, size_t size,
                         uint64_t pixels, size_t* taken, uint64_t* covered) {
    if (!CursorOk(cursor, depth) || taken == nullptr || covered == nullptr ||
        (runs == nullptr && size != 0))
        return QMG_ERR_ARGUMENT;
    const size_t recordSize = depth == 8 ? 2 : 4;
    const uint64_t owed = Min<uint64_t>(cursor->left, pixels);
    cursor->left -= uint32_t(owed);
    *taken = 0;
    *covered = owed;
    if (owed == pixels || size < recordSize)
        return QMG_OK;
    const uint8_t* begin = static_cast<const uint8_t*>(runs);
    const uint8_t* end = begin + size / recordSize * recordSize;
    const uint64_t needed = pixels - owed;
    uint64_t reached = 0;
    const uint8_t* record = recordSize == 2 ? RecordsCovering<2>(begin, end, needed, &reached)
                                            : RecordsCovering<4>(begin, end, needed, &reached);
    *taken = size_t(record - begin);
    if (reached <= needed) {
        *covered += reached;
        return QMG_OK;
    }
    memcpy(cursor->colour, record - recordSize, recordSize - 1);
    cursor->left = uint32_t(reached - needed);
    *covered = pixels;
    return QMG_OK;
}

qmg_status qmg_runs_decode(qmg_run_cursor* cursor, int depth, const void* runs, size_t size,
                           void* pixels, size_t pixel_bytes, size_t* taken, size_t* written) {
    const size_t bytesPerPixel = depth == 8 ? 1 : 3;
    if (!CursorOk(cursor, depth) || taken == nullptr || written == nullptr ||
        (runs == nullptr && size != 0) || (pixels == nullptr && pixel_bytes != 0) ||
        pixel_bytes % bytesPerPixel != 0)
        return QMG_ERR_ARGUMENT;
    RunCursor inside = {}; // the natural layout
    memcpy(inside.colour, cursor->colour, sizeof inside.colour);
    inside.left = cursor->left;
    *taken = DecodeRunsFrom(&inside, static_cast<const uint8_t*>(runs), size, depth,
                            static_cast<uint8_t*>(pixels), pixel_bytes, written);
    memcpy(cursor->colour, inside.colour, sizeof cursor->colour);
    cursor->left = inside.left;
    return QMG_OK;
}

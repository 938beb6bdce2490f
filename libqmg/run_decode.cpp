// The run decoder's fast loops: a record far from the end of the span is
// stored in whole 8-byte words, whose bytes past the run a later run stores
// again; near the end of the span, and for the last records, exact loops.
// Indexes at depth 8 have their own loops; every layout of 3 or 4 bytes a
// pixel, from either depth, shares one set, over a pixel ready-made in the
// layout for each record (a palette entry expanded once per decoding, or
// the record's colour with its bytes placed), so that a run is a fill of
// ready pixels whatever the layout.

#include "libqmg/run_decode.h"

#include <string.h>

#include "libqmg/format.h"

namespace libqmg {

namespace {

// Bytes that the fast loops may store past the end of a run: at depth 8 a
// run of up to 8 bytes is one 8-byte splat, a longer one 16 bytes and then
// 32-byte steps (overshoot up to 31); at 3 or 4 bytes a pixel a run of 0 or
// 1 pixel is one 4-byte store, single pixels in a row 4-byte stores, runs
// of up to 16 bytes one 16-byte splat, longer runs 24-byte steps, the
// period of the 3-byte pattern (overshoot up to 23).
// Rounded up, with room to spare.
constexpr size_t SplatSlack = 64;

void Store64(uint8_t* out, uint64_t value) {
    memcpy(out, &value, 8);
}

// How many whole records, counted from the end, cover at least `bytes`
// bytes of pixels. The fast loops run only over the records before them,
// so that every byte a splat stores past its run is stored again, with its
// right value, by a later run. All records when the file covers less.
size_t TailRecordsCovering(const uint8_t* runs, size_t records, size_t recordSize, size_t countAt,
                           size_t bytesPerPixel, size_t bytes) {
    size_t covered = 0;
    size_t tail = 0;
    while (tail < records && covered < bytes) {
        ++tail;
        covered += size_t(runs[(records - tail) * recordSize + countAt]) * bytesPerPixel;
    }
    return tail;
}

// Where a decoding call stopped: the next record, the next pixel byte.
struct RunPosition {
    const uint8_t* record;
    uint8_t* out;
};

// The exact loop of indexes: nothing written past a run or past `end`. A
// run that `end` cuts is taken whole, the pixels it still stands for kept
// in `cursor`.
RunPosition DecodeTail8(const uint8_t* record, const uint8_t* recordsEnd, uint8_t* out,
                        uint8_t* end, RunCursor* cursor) {
    for (; record != recordsEnd && out != end; record += 2) {
        size_t count = record[1];
        size_t room = size_t(end - out);
        if (count > room) {
            cursor->colour[0] = record[0];
            cursor->left = uint32_t(count - room);
            count = room;
        }
        memset(out, record[0], count);
        out += count;
    }
    return {record, out};
}

// The records from `record` on that the fast loops may take without
// looking at the end of the pixels: each advances `out` by at most
// maxRunBytes and stores at most SplatSlack beyond, so `room` bytes hold
// (room - SplatSlack) / maxRunBytes of them whatever their counts. Empty
// when the end is near; the exact loop takes over then.
const uint8_t* SafeBlockEnd(const uint8_t* record, const uint8_t* fastEnd, size_t recordSize,
                            const uint8_t* out, const uint8_t* end, size_t maxRunBytes) {
    size_t room = size_t(end - out);
    if (room < maxRunBytes + SplatSlack)
        return record;
    size_t fit = (room - SplatSlack) / maxRunBytes;
    size_t left = size_t(fastEnd - record) / recordSize;
    return record + (fit < left ? fit : left) * recordSize;
}

// One record at depth 8, far from the end of the pixels.
inline uint8_t* SplatRecord8(const uint8_t* record, uint8_t* out) {
    uint64_t pattern = uint64_t(record[0]) * 0x0101010101010101u;
    size_t count = record[1];
    Store64(out, pattern);
    if (count > 8) {
        Store64(out + 8, pattern);
        for (size_t done = 16; done < count; done += 32) {
            Store64(out + done, pattern);
            Store64(out + done + 8, pattern);
            Store64(out + done + 16, pattern);
            Store64(out + done + 24, pattern);
        }
    }
    return out + count;
}

RunPosition DecodeRuns8(const uint8_t* runs, size_t records, uint8_t* out, uint8_t* end,
                        RunCursor* cursor) {
    const uint8_t* record = runs;
    const uint8_t* recordsEnd = runs + records * 2;
    size_t tail = TailRecordsCovering(runs, records, 2, 1, 1, SplatSlack);
    const uint8_t* fastEnd = recordsEnd - tail * 2;
    const bool littleEndian = HostIsLittleEndian();
    for (;;) {
        const uint8_t* blockEnd = SafeBlockEnd(record, fastEnd, 2, out, end, 255);
        if (blockEnd == record)
            break;
        // Four single-pixel records in a row (dithered or noisy pictures)
        // are four value bytes gathered from one 8-byte load.
        while (littleEndian && size_t(blockEnd - record) >= 8) {
            uint64_t four;
            memcpy(&four, record, 8);
            if ((four & 0xFF00FF00FF00FF00u) != 0x0100010001000100u) {
                out = SplatRecord8(record, out);
                record += 2;
                continue;
            }
            uint64_t values = four & 0x00FF00FF00FF00FFu;
            values = (values | values >> 8) & 0x0000FFFF0000FFFFu;
            uint32_t packed = uint32_t(values | values >> 16);
            memcpy(out, &packed, 4);
            out += 4;
            record += 8;
        }
        for (; record != blockEnd; record += 2)
            out = SplatRecord8(record, out);
    }
    return DecodeTail8(record, recordsEnd, out, end, cursor);
}

inline uint32_t ByteSwap32(uint32_t value) {
#if defined(__GNUC__)
    // The portable form below is not always made one instruction.
    return __builtin_bswap32(value);
#else
    return value >> 24 | (value >> 8 & 0xFF00u) | (value << 8 & 0xFF0000u) | value << 24;
#endif
}

// Where a record's pixel comes from. A pixel is a 32-bit value whose byte i
// (from the least significant) is byte i of the pixel in its layout; at 3
// bytes a pixel the top byte is not stored, or stored where the next pixel
// goes.
struct PaletteColours {
    static constexpr size_t recordSize = 2;
    const uint8_t* colours; // 256 entries in the layout, 4 bytes apart
    uint32_t Pixel(const uint8_t* record) const { return GetLe32(colours + 4 * size_t(record[0])); }
};

template <bool redFirst, bool alpha> struct RecordColours {
    static constexpr size_t recordSize = 4;
    uint32_t Pixel(const uint8_t* record) const {
        // Blue, green, red and the count byte, which is not part of a pixel.
        // Red first: shifted up, the count byte goes and alpha (or nothing)
        // comes in lowest, and reversed it ends highest.
        const uint32_t raw = GetLe32(record);
        if (redFirst)
            return ByteSwap32(raw << 8 | (alpha ? 0xFFu : 0u));
        return alpha ? raw | 0xFF000000u : raw & 0xFFFFFFu;
    }
};

inline void Store32(uint8_t* out, uint32_t value) {
    memcpy(out, &value, 4);
}

// Exactly the pixelBytes bytes of a pixel.
template <size_t pixelBytes> inline void PutPixel(uint8_t* out, uint32_t pixel) {
    out[0] = uint8_t(pixel);
    out[1] = uint8_t(pixel >> 8);
    out[2] = uint8_t(pixel >> 16);
    if (pixelBytes == 4)
        out[3] = uint8_t(pixel >> 24);
}

// A run of one pixel as 24 bytes, three 64-bit words, the period of both
// sizes of pixel: at 3 bytes bytes 0-7, 8-15 and 16-23 of
// "bgrbgrbg rbgrbgrb grbgrbgr", whose shifted copies never overlap, so the
// multiplies only place them; at 4 bytes six pixels. Little-endian hosts.
struct PixelPattern {
    uint64_t word[3];
};

template <size_t pixelBytes> inline PixelPattern PatternOf(uint32_t pixel) {
    if (pixelBytes == 4) {
        const uint64_t two = uint64_t(pixel) * 0x0000000100000001u;
        return {{two, two, two}};
    }
    const uint64_t colour = pixel & 0xFFFFFFu;
    return {{colour * 0x0001000001000001u, colour >> 16 | colour * 0x0100000100000100u,
             colour >> 8 | colour * 0x0000010000010000u}};
}

inline void StorePattern(uint8_t* out, const PixelPattern& pattern) {
    Store64(out, pattern.word[0]);
    Store64(out + 8, pattern.word[1]);
    Store64(out + 16, pattern.word[2]);
}

// `count` pixels, nothing written past them.
template <size_t pixelBytes> void FillPixels(uint32_t pixel, size_t count, uint8_t* out) {
    constexpr size_t blockPixels = 24 / pixelBytes;
    if (HostIsLittleEndian() && count >= blockPixels) {
        const PixelPattern pattern = PatternOf<pixelBytes>(pixel);
        for (; count >= blockPixels; count -= blockPixels, out += 24)
            StorePattern(out, pattern);
    }
    for (; count != 0; --count, out += pixelBytes)
        PutPixel<pixelBytes>(out, pixel);
}

// One run far from the end of the pixels; little-endian hosts.
template <size_t pixelBytes> inline uint8_t* SplatRun(uint32_t pixel, size_t count, uint8_t* out) {
    Store32(out, pixel);
    if (count > 1) {
        const PixelPattern pattern = PatternOf<pixelBytes>(pixel);
        Store64(out, pattern.word[0]);
        Store64(out + 8, pattern.word[1]);
        if (count * pixelBytes > 16)
            for (size_t done = 16; done < count * pixelBytes; done += 24) {
                Store64(out + done, pattern.word[2]);
                Store64(out + done + 8, pattern.word[0]);
                Store64(out + done + 16, pattern.word[1]);
            }
    }
    return out + count * pixelBytes;
}

// The count bytes of the records in 8 bytes, and their value when every
// record there is a single pixel.
constexpr uint64_t CountBytes(size_t recordSize, uint64_t value) {
    return recordSize == 2   ? value * 0x0100010001000100u
           : recordSize == 4 ? value * 0x0100000001000000u
                             : 0;
}

// The exact loop: nothing written past a run or past `end`. A run that
// `end` cuts is taken whole, the pixels it still stands for kept in
// `cursor`.
template <size_t pixelBytes, typename Colours>
RunPosition DecodeTailWide(const Colours& colours, const uint8_t* record, const uint8_t* recordsEnd,
                           uint8_t* out, uint8_t* end, RunCursor* cursor) {
    constexpr size_t recordSize = Colours::recordSize;
    for (; record != recordsEnd && size_t(end - out) >= pixelBytes; record += recordSize) {
        size_t count = record[recordSize - 1];
        const size_t room = size_t(end - out) / pixelBytes;
        if (count > room) {
            memcpy(cursor->colour, record, recordSize - 1);
            cursor->left = uint32_t(count - room);
            count = room;
        }
        FillPixels<pixelBytes>(colours.Pixel(record), count, out);
        out += count * pixelBytes;
    }
    return {record, out};
}

template <size_t pixelBytes, typename Colours>
RunPosition DecodeRunsWide(const Colours& colours, const uint8_t* runs, size_t records,
                           uint8_t* out, uint8_t* end, RunCursor* cursor) {
    constexpr size_t recordSize = Colours::recordSize;
    const uint8_t* record = runs;
    const uint8_t* recordsEnd = runs + records * recordSize;
    if (HostIsLittleEndian()) {
        const size_t tail =
            TailRecordsCovering(runs, records, recordSize, recordSize - 1, pixelBytes, SplatSlack);
        const uint8_t* fastEnd = recordsEnd - tail * recordSize;
        for (;;) {
            const uint8_t* blockEnd =
                SafeBlockEnd(record, fastEnd, recordSize, out, end, 255 * pixelBytes);
            if (blockEnd == record)
                break;
            // Single-pixel records in a row (dithered or noisy pictures):
            // the records in 8 bytes, tested at once, each one store.
            constexpr size_t group = 8 / recordSize;
            while (size_t(blockEnd - record) >= 8) {
                uint64_t eight;
                memcpy(&eight, record, 8);
                if ((eight & CountBytes(recordSize, 0xFF)) != CountBytes(recordSize, 1)) {
                    out = SplatRun<pixelBytes>(colours.Pixel(record), record[recordSize - 1], out);
                    record += recordSize;
                    continue;
                }
                for (size_t i = 0; i < group; ++i)
                    Store32(out + i * pixelBytes, colours.Pixel(record + i * recordSize));
                out += group * pixelBytes;
                record += 8;
            }
            for (; record != blockEnd; record += recordSize)
                out = SplatRun<pixelBytes>(colours.Pixel(record), record[recordSize - 1], out);
        }
    }
    return DecodeTailWide<pixelBytes>(colours, record, recordsEnd, out, end, cursor);
}

// DecodeRunsFrom at pixelBytes bytes a pixel from `colours`.
template <size_t pixelBytes, typename Colours>
size_t DecodeWideFrom(const Colours& colours, RunCursor* cursor, const uint8_t* runs,
                      size_t runsSize, uint8_t* pixels, size_t spanBytes, size_t* written) {
    constexpr size_t recordSize = Colours::recordSize;
    if (cursor->left != 0) {
        const size_t count = Min(size_t(cursor->left), spanBytes / pixelBytes);
        uint8_t record[4] = {cursor->colour[0], cursor->colour[1], cursor->colour[2], 0};
        FillPixels<pixelBytes>(colours.Pixel(record), count, pixels);
        cursor->left -= uint32_t(count);
        *written = count * pixelBytes;
        if (cursor->left != 0)
            return 0;
    }
    const RunPosition stopped = DecodeRunsWide<pixelBytes>(
        colours, runs, runsSize / recordSize, pixels + *written, pixels + spanBytes, cursor);
    *written = size_t(stopped.out - pixels);
    return size_t(stopped.record - runs);
}

size_t DecodeIndexesFrom(RunCursor* cursor, const uint8_t* runs, size_t runsSize, uint8_t* pixels,
                         size_t spanBytes, size_t* written) {
    if (cursor->left != 0) {
        const size_t count = Min(size_t(cursor->left), spanBytes);
        memset(pixels, cursor->colour[0], count);
        cursor->left -= uint32_t(count);
        *written = count;
        if (cursor->left != 0)
            return 0;
    }
    const RunPosition stopped =
        DecodeRuns8(runs, runsSize / 2, pixels + *written, pixels + spanBytes, cursor);
    *written = size_t(stopped.out - pixels);
    return size_t(stopped.record - runs);
}

} // namespace

size_t DecodeRunsFrom(RunCursor* cursor, const uint8_t* runs, size_t runsSize, int depth,
                      uint8_t* pixels, size_t pixelBytes, size_t* written) {
    *written = 0;
    const RunLayout& layout = cursor->layout;
    if (depth == 8) {
        const PaletteColours palette = {layout.colours};
        switch (layout.pixelBytes) {
        case 0:
            return DecodeIndexesFrom(cursor, runs, runsSize, pixels, pixelBytes, written);
        case 3:
            return DecodeWideFrom<3>(palette, cursor, runs, runsSize, pixels, pixelBytes, written);
        case 4:
            return DecodeWideFrom<4>(palette, cursor, runs, runsSize, pixels, pixelBytes, written);
        }
        return 0;
    }
    if (depth != 24)
        return 0;
    const bool red = layout.redFirst;
    switch (layout.pixelBytes) {
    case 0:
    case 3:
        return red ? DecodeWideFrom<3>(RecordColours<true, false>(), cursor, runs, runsSize, pixels,
                                       pixelBytes, written)
                   : DecodeWideFrom<3>(RecordColours<false, false>(), cursor, runs, runsSize,
                                       pixels, pixelBytes, written);
    case 4:
        return red ? DecodeWideFrom<4>(RecordColours<true, true>(), cursor, runs, runsSize, pixels,
                                       pixelBytes, written)
                   : DecodeWideFrom<4>(RecordColours<false, true>(), cursor, runs, runsSize, pixels,
                                       pixelBytes, written);
    }
    return 0;
}

} // namespace libqmg

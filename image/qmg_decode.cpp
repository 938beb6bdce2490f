// QMG header checks and the run decoder. The layout is described once, in
// qmg_format.h.

#include "image/qmg_format.h"

#include <cstring>

#include "base/byte_order.h"

namespace {

// Bytes that the fast loops may store past the end of a run: at depth 8 a
// run of up to 8 bytes is one 8-byte splat, a longer one 16 bytes and then
// 32-byte steps (overshoot up to 31); at depth 24 a run of 0 or 1 pixel is
// the 4 bytes of its record, two single pixels in a row one 8-byte store, up
// to 5 pixels one 16-byte splat, longer runs 24-byte steps, the period of
// the colour pattern (overshoot up to 23).
// Rounded up, with room to spare.
constexpr size_t SplatSlack = 64;

bool HostIsLittleEndian() {
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#else
    // Every Windows target, and every compiler without the macro that this
    // program is built with, is little-endian.
    return true;
#endif
}

void Store64(uint8_t* out, uint64_t value) {
    std::memcpy(out, &value, 8);
}

// 4 x the stored field, or -1 beyond int32.
int64_t PictureSide(uint32_t field) {
    int64_t side = int64_t(field) * 4;
    return side <= Int32Max ? side : -1;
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

void FillPixels24(const uint8_t* colour, size_t count, uint8_t* out) {
    for (size_t i = 0; i < count; ++i) {
        out[0] = colour[0];
        out[1] = colour[1];
        out[2] = colour[2];
        out += 3;
    }
}

// The exact loops: nothing written past a run or past `end`. A run that
// `end` cuts is taken whole, the pixels it still stands for kept in
// `cursor`.
RunPosition DecodeTail8(const uint8_t* record, const uint8_t* recordsEnd, uint8_t* out,
                        uint8_t* end, QmgRunCursor* cursor) {
    for (; record != recordsEnd && out != end; record += 2) {
        size_t count = record[1];
        size_t room = size_t(end - out);
        if (count > room) {
            cursor->colour[0] = record[0];
            cursor->left = uint32_t(count - room);
            count = room;
        }
        std::memset(out, record[0], count);
        out += count;
    }
    return {record, out};
}

RunPosition DecodeTail24(const uint8_t* record, const uint8_t* recordsEnd, uint8_t* out,
                         uint8_t* end, QmgRunCursor* cursor) {
    for (; record != recordsEnd && size_t(end - out) >= 3; record += 4) {
        size_t count = record[3];
        size_t room = size_t(end - out) / 3;
        if (count > room) {
            std::memcpy(cursor->colour, record, 3);
            cursor->left = uint32_t(count - room);
            count = room;
        }
        FillPixels24(record, count, out);
        out += count * 3;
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
                        QmgRunCursor* cursor) {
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
            std::memcpy(&four, record, 8);
            if ((four & 0xFF00FF00FF00FF00u) != 0x0100010001000100u) {
                out = SplatRecord8(record, out);
                record += 2;
                continue;
            }
            uint64_t values = four & 0x00FF00FF00FF00FFu;
            values = (values | values >> 8) & 0x0000FFFF0000FFFFu;
            uint32_t packed = uint32_t(values | values >> 16);
            std::memcpy(out, &packed, 4);
            out += 4;
            record += 8;
        }
        for (; record != blockEnd; record += 2)
            out = SplatRecord8(record, out);
    }
    return DecodeTail8(record, recordsEnd, out, end, cursor);
}

// One record at depth 24, far from the end of the pixels; little-endian
// hosts only.
inline uint8_t* SplatRecord24(const uint8_t* record, uint8_t* out) {
    uint32_t raw;
    std::memcpy(&raw, record, 4);
    size_t count = raw >> 24;
    // One pixel is the record itself; its count byte lands on the next
    // pixel, which a later run stores again.
    std::memcpy(out, &raw, 4);
    if (count > 1) {
        // The 24-byte period of blue, green, red as three 64-bit words
        // (bytes 0-7, 8-15 and 16-23 of "bgrbgrbg rbgrbgrb grbgrbgr"); the
        // shifted copies never overlap, so the multiplies only place them.
        uint64_t colour = raw & 0xFFFFFFu;
        uint64_t first = colour * 0x0001000001000001u;
        uint64_t second = colour >> 16 | colour * 0x0100000100000100u;
        Store64(out, first);
        Store64(out + 8, second);
        if (count > 5) {
            uint64_t third = colour >> 8 | colour * 0x0000010000010000u;
            Store64(out + 16, third);
            for (size_t done = 24; done < count * 3; done += 24) {
                Store64(out + done, first);
                Store64(out + done + 8, second);
                Store64(out + done + 16, third);
            }
        }
    }
    return out + count * 3;
}

RunPosition DecodeRuns24(const uint8_t* runs, size_t records, uint8_t* out, uint8_t* end,
                         QmgRunCursor* cursor) {
    const uint8_t* record = runs;
    const uint8_t* recordsEnd = runs + records * 4;
    if (HostIsLittleEndian()) {
        size_t tail = TailRecordsCovering(runs, records, 4, 3, 3, SplatSlack);
        const uint8_t* fastEnd = recordsEnd - tail * 4;
        for (;;) {
            const uint8_t* blockEnd = SafeBlockEnd(record, fastEnd, 4, out, end, 255 * 3);
            if (blockEnd == record)
                break;
            // Two single-pixel records in a row are two colours from one
            // 8-byte load.
            while (size_t(blockEnd - record) >= 8) {
                uint64_t two;
                std::memcpy(&two, record, 8);
                if ((two & 0xFF000000FF000000u) != 0x0100000001000000u) {
                    out = SplatRecord24(record, out);
                    record += 4;
                    continue;
                }
                Store64(out, (two & 0xFFFFFFu) | (two >> 8 & 0xFFFFFF000000u));
                out += 6;
                record += 8;
            }
            for (; record != blockEnd; record += 4)
                out = SplatRecord24(record, out);
        }
    }
    return DecodeTail24(record, recordsEnd, out, end, cursor);
}

} // namespace

QmgHeaderStatus ParseQmgHeader(const uint8_t* file, size_t fileSize, QmgHeader* header) {
    if (fileSize < QmgHeaderSize)
        return QmgHeaderTooShort;
    int32_t depth = file[0];
    if (depth != 8 && depth != 24)
        return QmgBadDepth;
    size_t runsOffset = depth == 8 ? QmgHeaderSize + QmgPaletteSize : QmgHeaderSize;
    if (fileSize < runsOffset)
        return QmgPaletteTooShort;

    int64_t width = PictureSide(GetLe32(file + 4));
    int64_t height = PictureSide(GetLe32(file + 8));
    if (width == 0 || height == 0)
        return QmgPictureZeroSize;
    if (width < 0 || height < 0)
        return QmgPictureTooLarge;
    int64_t bytesPerPixel = depth / 8;
    // Each factor is below 2^31, so neither product can wrap in 64 bits.
    int64_t rowSize = width * bytesPerPixel;
    if (rowSize > Int32Max)
        return QmgPictureTooLarge;
    int64_t pixelBytes = rowSize * height;
    if (pixelBytes > Int32Max)
        return QmgPictureTooLarge;

    header->depth = depth;
    header->width = int32_t(width);
    header->height = int32_t(height);
    header->bytesPerPixel = int32_t(bytesPerPixel);
    header->rowSize = int32_t(rowSize);
    header->pixelBytes = size_t(pixelBytes);
    header->paletteOffset = depth == 8 ? QmgHeaderSize : 0;
    header->runsOffset = runsOffset;
    header->runsSize = fileSize - runsOffset;
    return QmgHeaderOk;
}

const char* QmgHeaderDetail(QmgHeaderStatus status) {
    switch (status) {
    case QmgHeaderOk:
        return nullptr;
    case QmgHeaderTooShort:
        return "header size error";
    case QmgBadDepth:
        return "header ID error";
    case QmgPaletteTooShort:
        return "palette size error";
    case QmgPictureZeroSize:
    case QmgPictureTooLarge:
        return "image size error";
    }
    return "header ID error";
}

void DecodeQmgRuns(const uint8_t* runs, size_t runsSize, int32_t depth, uint8_t* pixels,
                   size_t pixelBytes) {
    QmgRunCursor cursor = {};
    size_t written = 0;
    DecodeQmgRunsFrom(&cursor, runs, runsSize, depth, pixels, pixelBytes, &written);
}

size_t DecodeQmgRunsFrom(QmgRunCursor* cursor, const uint8_t* runs, size_t runsSize, int32_t depth,
                         uint8_t* pixels, size_t pixelBytes, size_t* written) {
    *written = 0;
    if (depth != 8 && depth != 24)
        return 0;
    const size_t bytesPerPixel = depth == 8 ? 1 : 3;
    if (cursor->left != 0) {
        const size_t room = pixelBytes / bytesPerPixel;
        const size_t count = cursor->left < room ? cursor->left : room;
        if (depth == 8)
            std::memset(pixels, cursor->colour[0], count);
        else
            FillPixels24(cursor->colour, count, pixels);
        cursor->left -= uint32_t(count);
        *written = count * bytesPerPixel;
        if (cursor->left != 0)
            return 0;
    }
    uint8_t* out = pixels + *written;
    uint8_t* end = pixels + pixelBytes;
    const RunPosition stopped = depth == 8 ? DecodeRuns8(runs, runsSize / 2, out, end, cursor)
                                           : DecodeRuns24(runs, runsSize / 4, out, end, cursor);
    *written = size_t(stopped.out - pixels);
    return size_t(stopped.record - runs);
}

uint64_t CountQmgRunPixels(const uint8_t* runs, size_t runsSize, int32_t depth) {
    const size_t recordSize = depth == 8 ? 2 : 4;
    uint64_t pixels = 0;
    for (size_t at = recordSize - 1; at < runsSize; at += recordSize)
        pixels += runs[at];
    return pixels;
}

QmgRunSummary MakeQmgRunSummary(const QmgHeader& header, uint64_t runsSize, uint64_t pixels) {
    const size_t recordSize = header.depth == 8 ? 2 : 4;
    QmgRunSummary summary = {};
    summary.records = runsSize / recordSize;
    summary.partialRecord = runsSize % recordSize != 0;
    const uint64_t pictureArea = uint64_t(header.width) * uint64_t(header.height);
    summary.runsCut = pixels > pictureArea;
    summary.pixelsCovered = summary.runsCut ? pictureArea : pixels;
    return summary;
}

QmgRunSummary SummariseQmgRuns(const QmgHeader& header, const uint8_t* file) {
    return MakeQmgRunSummary(
        header, header.runsSize,
        CountQmgRunPixels(file + header.runsOffset, header.runsSize, header.depth));
}

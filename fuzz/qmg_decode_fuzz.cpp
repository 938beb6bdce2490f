// Fuzz target over the viewer's decode path: libqmg's header check, its run
// summary and its whole-picture decode (qmg_decode_memory in the natural
// layout, the viewer's load) against the obvious reading of the file, the
// run decoder over caller's pieces (qmg_runs_decode) into a short span and
// over random block sizes against the whole picture, and the BMP writer
// into memory. Built for libFuzzer with clang, or with replay_main.cpp to
// run a corpus anywhere.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "export/bmp_format.h"
#include "fuzz/fuzz_check.h"
#include "libqmg/qmg.h"
#include "tests/support/qmg_picture.h"
#include "tests/support/qmg_reference.h"

namespace {

// Pictures larger than this are checked as far as their header and summary:
// the decoder's behaviour depends on the runs, not on the size, and making
// large pictures would only slow the search down (the whole-picture checks
// below cost some ten passes over the picture).
constexpr size_t MaxPictureBytes = size_t(1) << 14;

CHECKING_CODE bool AllZero(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// A small generator for block and chunk sizes, seeded by the input, so
// that a crash replays.
CHECKING_CODE uint32_t NextRandom(uint32_t* state) {
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

// The run decoder over the caller's pieces, into blocks of pixels of random
// sizes (whole pixels, from one pixel to a few rows), fed with chunks of
// records of random sizes (a chunk may end inside a record, which then
// waits for the next): the picture must come out as the whole-picture
// decode makes it.
void CheckStreamDecode(const uint8_t* runs, size_t runsSize, const qmg_info& h,
                       const std::vector<uint8_t>& whole, uint32_t seed) {
    uint32_t random = seed | 1;
    const size_t bpp = size_t(h.depth / 8);
    const size_t recordSize = bpp + 1;
    std::vector<uint8_t> pixels(size_t(h.pixel_bytes), 0);
    std::vector<uint8_t> pending;
    size_t handed = 0;
    qmg_run_cursor cursor = QMG_RUN_CURSOR_INIT;
    size_t start = 0;
    bool ended = false;
    while (start < pixels.size() && !ended) {
        size_t length = (1 + NextRandom(&random) % (3 * size_t(h.width))) * bpp;
        if (length > pixels.size() - start)
            length = pixels.size() - start;
        size_t filled = 0;
        while (filled < length) {
            size_t taken = 0, written = 0;
            Require(qmg_runs_decode(&cursor, h.depth, pending.data(), pending.size(),
                                    pixels.data() + start + filled, length - filled, &taken,
                                    &written) == QMG_OK,
                    "a piece of the runs");
            Require(taken % recordSize == 0 && taken <= pending.size(), "records taken");
            Require(written <= length - filled, "pixels written");
            pending.erase(pending.begin(), pending.begin() + ptrdiff_t(taken));
            filled += written;
            if (filled == length)
                break;
            Require(pending.size() < recordSize, "stopped before the block's end with records");
            if (handed == runsSize) {
                ended = true;
                break;
            }
            size_t more = 1 + NextRandom(&random) % (64 * recordSize);
            if (more > runsSize - handed)
                more = runsSize - handed;
            pending.insert(pending.end(), runs + handed, runs + handed + more);
            handed += more;
        }
        start += length;
    }
    Require(pixels == whole, "the streaming decoder differs from the whole-buffer one");
}

void CheckHeader(const qmg_info& h, size_t size) {
    Require(h.depth == 8 || h.depth == 24, "depth");
    Require(h.width > 0 && h.width % 4 == 0 && h.height > 0 && h.height % 4 == 0, "size");
    Require(h.pixel_bytes == uint64_t(h.width) * uint64_t(h.height) * uint64_t(h.depth / 8),
            "pixel bytes");
    Require(uint64_t(h.width) * uint64_t(h.depth / 8) <= 0x7FFFFFFF, "row size beyond int32");
    Require(h.pixel_bytes <= 0x7FFFFFFF, "pixel bytes beyond int32");
    Require(h.header_size == (h.depth == 8 ? 1036u : 12u), "runs offset");
    Require(h.header_size <= size, "runs size");
}

void CheckBmp(const QmgPicture& picture) {
    const qmg_info& h = picture.header;
    const int32_t height = int32_t(h.height);
    const size_t rowSize = QmgRowBytes(h);
    std::vector<uint8_t> info(SurfaceBitmapInfoSize(h.depth));
    PutSurfaceBitmapInfo(info.data(), int32_t(h.width), height, h.depth, true,
                         picture.palette.empty() ? nullptr : picture.palette.data());
    std::vector<uint8_t> before = info;
    char* bytes = nullptr;
    size_t length = 0;
    FILE* stream = open_memstream(&bytes, &length);
    Require(stream != nullptr, "open_memstream");
    bool whole = WriteBmpStream(stream, info.data(), picture.pixels.data(), height);
    Require(std::fclose(stream) == 0 && whole, "BMP written whole");
    Require(info == before, "biHeight restored");
    size_t offBits = 54 + picture.palette.size();
    Require(length == offBits + h.pixel_bytes, "BMP length");
    const uint8_t* file = reinterpret_cast<const uint8_t*>(bytes);
    uint32_t fileSize = uint32_t(file[2]) | uint32_t(file[3]) << 8 | uint32_t(file[4]) << 16 |
                        uint32_t(file[5]) << 24;
    Require(fileSize == length, "bfSize");
    // The bottom row of the picture comes first.
    Require(std::memcmp(file + offBits, picture.pixels.data() + size_t(h.height - 1) * rowSize,
                        rowSize) == 0,
            "row order");
    std::free(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qmg_info header = QMG_INFO_INIT;
    const qmg_status status = qmg_read_header(data, size, &header, nullptr);
    if (status != QMG_OK) {
        Require(std::strcmp(qmg_strerror(status), "unknown error") != 0,
                "a refusal without a detail text");
        Require(ReferencePixels(data, size, QMG_LAYOUT_INDEX).empty(),
                "the library refuses what the reference reads");
        return 0;
    }
    CheckHeader(header, size);

    const size_t bpp = size_t(header.depth / 8);
    const uint8_t* runs = data + header.header_size;
    const size_t runsSize = size - header.header_size;
    const qmg_summary summary = SummariseQmgFile(data, size);
    const uint64_t area = uint64_t(header.width) * uint64_t(header.height);
    const ReferenceRunSummary reference = ReferenceSummary(runs, runsSize, bpp, area);
    Require(summary.records == reference.records, "records");
    Require((summary.partial_record != 0) == reference.partialRecord, "partial record");
    Require(summary.pixels_covered == reference.pixelsCovered, "pixels covered");
    Require((summary.runs_cut != 0) == reference.runsCut, "runs cut");
    if (header.pixel_bytes > MaxPictureBytes)
        return 0;

    // The viewer's load: the whole-picture decode into fresh memory, against
    // the reference in the natural layout (uncovered pixels index 0, black).
    QmgPicture picture;
    Require(DecodeQmgFile(data, size, &picture) == QMG_OK, "the header decodes");
    Require(picture.palette.size() == (header.depth == 8 ? QMG_PALETTE_SIZE : 0u), "palette");
    const std::vector<uint8_t> want =
        ReferencePixels(data, size, header.depth == 8 ? QMG_LAYOUT_INDEX : QMG_LAYOUT_BGR);
    Require(picture.pixels == want, "the whole-picture decode differs from the reference");
    const size_t covered = size_t(summary.pixels_covered) * bpp;
    Require(AllZero(picture.pixels.data() + covered, picture.pixels.size() - covered),
            "a pixel beyond the runs is not uncovered");

    {
        // The three ignored header bytes choose a shorter span, filled with
        // a mark that must survive where no run reaches: the decoder must
        // stop exactly at its end. A span of part of a pixel is refused and
        // left alone.
        const size_t pixelBytes = size_t(header.pixel_bytes);
        const size_t shorter =
            pixelBytes - (size_t(data[1]) | size_t(data[2]) << 8) % (pixelBytes + 1);
        std::vector<uint8_t> got(shorter, data[3]);
        std::vector<uint8_t> expected(shorter, data[3]);
        qmg_run_cursor cursor = QMG_RUN_CURSOR_INIT;
        size_t taken = 0, written = 0;
        const qmg_status decoded = qmg_runs_decode(&cursor, header.depth, runs, runsSize,
                                                   got.data(), got.size(), &taken, &written);
        if (shorter % bpp == 0) {
            Require(decoded == QMG_OK, "a span of whole pixels");
            ReferenceRuns(runs, runsSize, bpp, expected.data(), expected.size());
        } else {
            Require(decoded == QMG_ERR_ARGUMENT, "a span of part of a pixel");
        }
        Require(got == expected, "decoding into a short span differs from the reference");
    }
    CheckStreamDecode(runs, runsSize, header, picture.pixels,
                      uint32_t(size) * 2654435761u ^ uint32_t(data[1]) << 8 ^
                          uint32_t(data[2]) << 16 ^ uint32_t(data[3]) << 24);
    CheckBmp(picture);
    return 0;
}

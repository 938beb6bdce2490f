// Fuzz target over the platform-free decode path: the header checks of the
// core and of libqmg alike, the run summary, the whole-buffer decode of
// libqmg (the viewer's load) and the core's fast run decoder (qmgtool's)
// against an obvious one, the core's resumable decoder over random block
// sizes against the whole-buffer one, and the BMP writer into memory. Built
// for libFuzzer with clang, or with replay_main.cpp to run a corpus
// anywhere.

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

// The resumable decoder over blocks of pixels of random sizes (whole
// pixels, from one pixel to a few rows), fed with chunks of records of
// random sizes (a chunk may end inside a record, which then waits for the
// next): the picture must come out as the whole-buffer decoder makes it.
void CheckStreamDecode(const uint8_t* runs, size_t runsSize, const QmgHeader& h,
                       const std::vector<uint8_t>& whole, uint32_t seed) {
    uint32_t random = seed | 1;
    const size_t bpp = size_t(h.bytesPerPixel);
    const size_t recordSize = bpp + 1;
    std::vector<uint8_t> pixels(h.pixelBytes, 0);
    std::vector<uint8_t> pending;
    size_t handed = 0;
    QmgRunCursor cursor = {};
    size_t start = 0;
    bool ended = false;
    while (start < pixels.size() && !ended) {
        size_t length = (1 + NextRandom(&random) % (3 * size_t(h.width))) * bpp;
        if (length > pixels.size() - start)
            length = pixels.size() - start;
        size_t filled = 0;
        while (filled < length) {
            size_t written = 0;
            const size_t taken =
                DecodeQmgRunsFrom(&cursor, pending.data(), pending.size(), h.depth,
                                  pixels.data() + start + filled, length - filled, &written);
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

void CheckHeader(const QmgHeader& h, size_t size) {
    Require(h.depth == 8 || h.depth == 24, "depth");
    Require(h.bytesPerPixel == h.depth / 8, "bytes per pixel");
    Require(h.width > 0 && h.width % 4 == 0 && h.height > 0 && h.height % 4 == 0, "size");
    Require(int64_t(h.rowSize) == int64_t(h.width) * h.bytesPerPixel, "row size");
    Require(uint64_t(h.pixelBytes) == uint64_t(h.rowSize) * uint64_t(h.height), "pixel bytes");
    Require(h.pixelBytes <= 0x7FFFFFFF, "pixel bytes beyond int32");
    Require(h.runsOffset == (h.depth == 8 ? 1036u : 12u), "runs offset");
    Require(h.paletteOffset == (h.depth == 8 ? 12u : 0u), "palette offset");
    Require(h.runsOffset + h.runsSize == size, "runs size");
}

void CheckBmp(const QmgPicture& picture) {
    const QmgHeader& h = picture.header;
    std::vector<uint8_t> info(SurfaceBitmapInfoSize(h.depth));
    PutSurfaceBitmapInfo(info.data(), h.width, h.height, h.depth, true,
                         picture.palette.empty() ? nullptr : picture.palette.data());
    std::vector<uint8_t> before = info;
    char* bytes = nullptr;
    size_t length = 0;
    FILE* stream = open_memstream(&bytes, &length);
    Require(stream != nullptr, "open_memstream");
    bool whole = WriteBmpStream(stream, info.data(), picture.pixels.data(), h.height);
    Require(std::fclose(stream) == 0 && whole, "BMP written whole");
    Require(info == before, "biHeight restored");
    size_t offBits = 54 + picture.palette.size();
    Require(length == offBits + h.pixelBytes, "BMP length");
    const uint8_t* file = reinterpret_cast<const uint8_t*>(bytes);
    uint32_t fileSize = uint32_t(file[2]) | uint32_t(file[3]) << 8 | uint32_t(file[4]) << 16 |
                        uint32_t(file[5]) << 24;
    Require(fileSize == length, "bfSize");
    // The bottom row of the picture comes first.
    Require(std::memcmp(file + offBits,
                        picture.pixels.data() + size_t(h.height - 1) * size_t(h.rowSize),
                        size_t(h.rowSize)) == 0,
            "row order");
    std::free(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QmgHeader header;
    QmgHeaderStatus status = ParseQmgHeader(data, size, &header);
    qmg_info info = QMG_INFO_INIT;
    const qmg_status libraryStatus = qmg_read_header(data, size, &info, nullptr);
    Require(libraryStatus == LibraryStatusOf(status), "the library judges the header otherwise");
    if (status != QmgHeaderOk) {
        Require(QmgHeaderDetail(status) != nullptr, "a refusal without a detail text");
        Require(std::strcmp(qmg_strerror(libraryStatus), QmgHeaderDetail(status)) == 0,
                "the library's text of the refusal");
        return 0;
    }
    Require(info.depth == header.depth && info.width == uint32_t(header.width) &&
                info.height == uint32_t(header.height) && info.header_size == header.runsOffset &&
                info.pixel_bytes == header.pixelBytes,
            "the library reads the header otherwise");
    Require(QmgHeaderDetail(status) == nullptr, "a detail text for a good header");
    CheckHeader(header, size);

    size_t bpp = size_t(header.bytesPerPixel);
    const uint8_t* runs = data + header.runsOffset;
    QmgRunSummary summary = SummariseQmgRuns(header, data);
    uint64_t area = uint64_t(header.width) * uint64_t(header.height);
    ReferenceRunSummary reference = ReferenceSummary(runs, header.runsSize, bpp, area);
    Require(summary.records == reference.records, "records");
    Require(summary.partialRecord == reference.partialRecord, "partial record");
    Require(summary.pixelsCovered == reference.pixelsCovered, "pixels covered");
    Require(summary.runsCut == reference.runsCut, "runs cut");
    if (header.pixelBytes > MaxPictureBytes)
        return 0;

    // The viewer's load: libqmg's whole-buffer decode into fresh memory.
    QmgPicture picture;
    picture.header = header;
    if (header.depth == 8)
        picture.palette.assign(data + header.paletteOffset,
                               data + header.paletteOffset + QmgPaletteSize);
    picture.pixels.assign(header.pixelBytes, 0);
    Require(qmg_decode_memory(data, size, nullptr, picture.pixels.data(), header.rowSize,
                              nullptr) == QMG_OK,
            "the header decodes");
    std::vector<uint8_t> core(header.pixelBytes, 0);
    DecodeQmgRuns(runs, header.runsSize, header.depth, core.data(), core.size());
    Require(core == picture.pixels, "the core's decoder differs from the library's");
    size_t covered = size_t(summary.pixelsCovered) * bpp;
    Require(AllZero(picture.pixels.data() + covered, picture.pixels.size() - covered),
            "a pixel beyond the runs was written");

    {
        std::vector<uint8_t> want(header.pixelBytes, 0);
        Require(ReferenceRuns(runs, header.runsSize, bpp, want.data(), want.size()) ==
                    summary.pixelsCovered,
                "the summary's pixels covered are not the pixels decoded");
        Require(picture.pixels == want, "fast decode differs from the reference");

        // The three ignored header bytes choose a shorter span, not always
        // whole pixels, filled with a mark that must survive where no run
        // reaches: the decoder must stop exactly at its end.
        size_t shorter =
            header.pixelBytes - (size_t(data[1]) | size_t(data[2]) << 8) % (header.pixelBytes + 1);
        std::vector<uint8_t> got(shorter, data[3]);
        std::vector<uint8_t> expected(shorter, data[3]);
        DecodeQmgRuns(runs, header.runsSize, header.depth, got.data(), got.size());
        ReferenceRuns(runs, header.runsSize, bpp, expected.data(), expected.size());
        Require(got == expected, "fast decode into a short span differs from the reference");
    }
    CheckStreamDecode(runs, header.runsSize, header, picture.pixels,
                      uint32_t(size) * 2654435761u ^ uint32_t(data[1]) << 8 ^
                          uint32_t(data[2]) << 16 ^ uint32_t(data[3]) << 24);
    CheckBmp(picture);
    return 0;
}

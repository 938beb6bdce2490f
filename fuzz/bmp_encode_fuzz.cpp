// Fuzz target over qmgtool's encode path: arbitrary bytes through the BMP
// reader, every picture it accepts through libqmg's encoder, and the QMG
// file back through libqmg's decoder. The streaming encoder, fed blocks of
// rows of random sizes, must write the bytes of the obvious greedy encoding; the decoded
// picture must be the BMP's pixels and palette, and the runs must be the one
// maximal encoding. Built for libFuzzer with clang, or with replay_main.cpp
// to run a corpus anywhere.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/error_text.h"
#include "fuzz/fuzz_check.h"
#include "libqmg/qmg.h"
#include "tests/support/qmg_reference.h"
#include "tools/formats/bmp_read.h"

namespace {

CHECKING_CODE uint32_t Get32(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// What the reader reports must be what the file's own header fields say,
// and every row it points at must lie inside the file, after the headers.
CHECKING_CODE void CheckAccepted(const uint8_t* file, size_t size, const BmpPicture& picture) {
    const int32_t width = int32_t(Get32(file + 18));
    const int32_t height = int32_t(Get32(file + 22));
    const int32_t bitCount = int32_t(file[28] | file[29] << 8);
    Require(picture.depth == 8 || picture.depth == 24, "depth");
    Require(picture.depth == bitCount, "depth is biBitCount");
    Require(picture.width == width && width > 0 && width % 4 == 0, "width");
    Require(int64_t(picture.height) == (height < 0 ? -int64_t(height) : int64_t(height)) &&
                picture.height > 0 && picture.height % 4 == 0,
            "height");
    Require(picture.rowSize == size_t(width) * size_t(bitCount / 8), "row size");
    Require(picture.rowSize * size_t(picture.height) <= 0x7FFFFFFF, "pixel bytes beyond int32");

    const size_t infoEnd = 14 + size_t(Get32(file + 14));
    const size_t dataOffset = Get32(file + 10);
    const size_t dataSize = picture.rowSize * size_t(picture.height);
    Require(dataOffset >= infoEnd && dataOffset <= size && size - dataOffset >= dataSize,
            "the rows lie inside the file, after the headers");
    const uint8_t* data = file + dataOffset;
    const uint8_t* wantTop = height < 0 ? data : data + dataSize - picture.rowSize;
    const ptrdiff_t wantStep =
        height < 0 ? ptrdiff_t(picture.rowSize) : -ptrdiff_t(picture.rowSize);
    Require(picture.topRow == wantTop && picture.rowStep == wantStep, "row order");

    if (picture.depth == 8) {
        const uint32_t clrUsed = Get32(file + 46);
        const size_t colours = clrUsed == 0 ? 256 : clrUsed;
        Require(colours <= 256 && picture.colourCount == colours, "colour count");
        Require(infoEnd + 4 * colours <= dataOffset, "the colour table lies before the rows");
        Require(std::memcmp(picture.palette, file + infoEnd, 4 * colours) == 0,
                "the palette is the colour table");
        for (size_t i = 4 * colours; i < QMG_PALETTE_SIZE; ++i)
            Require(picture.palette[i] == 0, "entries after the table are zero");
    }
}

// The picture as QMG bytes encoded the obvious way: the header, the palette
// at depth 8, then one record for each greedy run of at most 255 equal
// pixels, going on across rows.
CHECKING_CODE std::vector<uint8_t> Encode(const BmpPicture& picture) {
    const size_t bytes = size_t(picture.depth / 8);
    std::vector<uint8_t> pixels;
    const uint8_t* row = picture.topRow;
    for (int32_t y = 0; y < picture.height; ++y, row += picture.rowStep)
        pixels.insert(pixels.end(), row, row + size_t(picture.width) * bytes);
    return ReferenceEncode(pixels, uint32_t(picture.width), uint32_t(picture.height), picture.depth,
                           picture.palette);
}

// The same through libqmg's encoder, the rows in blocks of 1 to 8 chosen by
// `seed`, each block's records into space of exactly qmg_encode_bound.
std::vector<uint8_t> EncodeWithLibrary(const BmpPicture& picture, uint32_t seed) {
    qmg_encoder* encoder = nullptr;
    Require(qmg_encoder_new(uint32_t(picture.width), uint32_t(picture.height), picture.depth,
                            picture.palette, &encoder) == QMG_OK,
            "the library's encoder takes what the reader accepts");
    uint8_t header[QMG_HEADER_SIZE + QMG_PALETTE_SIZE];
    std::vector<uint8_t> file(header, header + qmg_encoder_header(encoder, header));
    for (uint32_t top = 0; top < uint32_t(picture.height);) {
        const uint32_t count =
            std::min(uint32_t(picture.height) - top, 1 + (seed >> (top % 29)) % 8);
        std::vector<uint8_t> records(qmg_encode_bound(encoder, count));
        size_t written = 0;
        Require(qmg_encoder_rows(encoder, picture.topRow + ptrdiff_t(top) * picture.rowStep,
                                 picture.rowStep, count, records.data(), &written) == QMG_OK &&
                    written <= records.size(),
                "a block of rows encodes");
        file.insert(file.end(), records.begin(), records.begin() + ptrdiff_t(written));
        top += count;
    }
    uint8_t last[4];
    size_t written = 0;
    Require(qmg_encoder_finish(encoder, last, &written) == QMG_OK && written <= 4,
            "the last record");
    file.insert(file.end(), last, last + written);
    qmg_encoder_free(encoder);
    return file;
}

// Every record stands for at least one pixel, and a record is followed by
// one of the same colour only when it is full: no two records could have
// been one, so the encoding is the only maximal one.
CHECKING_CODE void CheckRunsMaximal(const uint8_t* runs, size_t runsSize, size_t recordSize) {
    Require(runsSize % recordSize == 0, "whole records");
    for (size_t at = 0; at < runsSize; at += recordSize) {
        const uint8_t count = runs[at + recordSize - 1];
        Require(count != 0, "a record of no pixels");
        const size_t next = at + recordSize;
        if (next < runsSize && std::memcmp(runs + at, runs + next, recordSize - 1) == 0)
            Require(count == 255, "two records of one colour that fit in one");
    }
}

// The QMG file decoded by the library, in the natural layout and bottom-up
// as the BMP holds it: the BMP's header fields, palette and pixels.
CHECKING_CODE void CheckDecoded(const BmpPicture& bmp, const std::vector<uint8_t>& file) {
    qmg_info info = QMG_INFO_INIT;
    std::vector<uint8_t> pixels(bmp.rowSize * size_t(bmp.height));
    uint8_t* bottomUp = pixels.data() + pixels.size() - bmp.rowSize;
    Require(qmg_decode_memory(file.data(), file.size(), nullptr, bottomUp, -ptrdiff_t(bmp.rowSize),
                              &info) == QMG_OK,
            "the QMG file decodes");
    Require(info.depth == bmp.depth && info.width == uint32_t(bmp.width) &&
                info.height == uint32_t(bmp.height),
            "the header");
    if (bmp.depth == 8)
        Require(std::memcmp(file.data() + QMG_HEADER_SIZE, bmp.palette, QMG_PALETTE_SIZE) == 0,
                "the palette");
    const uint8_t* row = bmp.topRow;
    for (int32_t y = 0; y < bmp.height; ++y, row += bmp.rowStep)
        Require(std::memcmp(bottomUp - ptrdiff_t(y) * ptrdiff_t(bmp.rowSize), row, bmp.rowSize) ==
                    0,
                "the pixels");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BmpPicture bmp;
    const BmpReadStatus status = ReadBmp(data, size, &bmp);
    char detail[MessageBufferSize];
    FormatBmpReadDetail(detail, sizeof detail, status, bmp);
    if (status != BmpReadOk) {
        Require(detail[0] != '\0', "a refusal without a detail text");
        return 0;
    }
    CheckAccepted(data, size, bmp);

    const std::vector<uint8_t> file = Encode(bmp);
    Require(EncodeWithLibrary(bmp, uint32_t(size) * 2654435761u) == file,
            "the library's encoder writes other bytes");
    CheckDecoded(bmp, file);
    qmg_info info = QMG_INFO_INIT;
    Require(qmg_read_header(file.data(), file.size(), &info, nullptr) == QMG_OK, "the header");
    const size_t recordSize = bmp.depth == 8 ? 2 : 4;
    const size_t runsSize = file.size() - info.header_size;
    CheckRunsMaximal(file.data() + info.header_size, runsSize, recordSize);
    uint64_t covered = 0;
    for (size_t at = info.header_size + recordSize - 1; at < file.size(); at += recordSize)
        covered += file[at];
    Require(covered == uint64_t(bmp.width) * uint64_t(bmp.height),
            "the runs cover the picture exactly");
    return 0;
}

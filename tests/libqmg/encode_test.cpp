// The streaming encoder: the same bytes as the obvious greedy encoding,
// however the rows are handed over, a round trip through the decoder, and
// its refusals.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "libqmg_support.h"
#include "test_support.h"

namespace {

// The library's file, the rows handed over in random blocks from memory
// with padding, bottom-up when `bottomUp`.
std::vector<uint8_t> LibraryFile(const std::vector<uint8_t>& pixels, uint32_t width,
                                 uint32_t height, int depth, const uint8_t* palette,
                                 std::mt19937* random, bool bottomUp) {
    qmg_encoder* encoder = nullptr;
    EXPECT_EQ(qmg_encoder_new(width, height, depth, palette, &encoder), QMG_OK);
    uint8_t header[QMG_HEADER_SIZE + QMG_PALETTE_SIZE];
    const size_t headerSize = qmg_encoder_header(encoder, header);
    std::vector<uint8_t> file(header, header + headerSize);

    const size_t rowSize = size_t(width) * size_t(depth / 8);
    const size_t step = rowSize + (*random)() % 5;
    std::vector<uint8_t> memory(step * height, 0xA5);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(&memory[step * (bottomUp ? height - 1 - y : y)], &pixels[rowSize * y], rowSize);
    for (uint32_t top = 0; top < height;) {
        const uint32_t count = std::min<uint32_t>(height - top, 1 + (*random)() % 9);
        std::vector<uint8_t> out(qmg_encode_bound(encoder, count));
        const uint8_t* first = &memory[step * (bottomUp ? height - 1 - top : top)];
        size_t written = 0;
        EXPECT_EQ(qmg_encoder_rows(encoder, first, bottomUp ? -ptrdiff_t(step) : ptrdiff_t(step),
                                   count, out.data(), &written),
                  QMG_OK);
        EXPECT_LE(written, out.size());
        file.insert(file.end(), out.begin(), out.begin() + ptrdiff_t(written));
        top += count;
    }
    uint8_t last[4];
    size_t written = 0;
    EXPECT_EQ(qmg_encoder_finish(encoder, last, &written), QMG_OK);
    EXPECT_LE(written, 4u);
    file.insert(file.end(), last, last + written);
    qmg_encoder_free(encoder);
    return file;
}

TEST(LibQmgEncode, TheSameBytesAsTheReference) {
    std::mt19937 random(4);
    // The decoded corpus, and random pictures with long and short runs.
    std::vector<std::vector<uint8_t>> files;
    for (const ManifestLine& line : ReadManifest("good"))
        files.push_back(ReadWholeFile(DataPath("good/" + line.file)));
    for (int trial = 0; trial < 40; ++trial)
        files.push_back(RandomQmg(&random, trial % 2 == 0 ? 8 : 24, 4 * (1 + random() % 200),
                                  4 * (1 + random() % 10),
                                  std::vector<int>{1, 4, 255}[random() % 3], 1.0, 0));
    for (size_t k = 0; k < files.size(); ++k) {
        const std::vector<uint8_t>& file = files[k];
        qmg_info info = QMG_INFO_INIT;
        ASSERT_EQ(qmg_read_header(file.data(), file.size(), &info, nullptr), QMG_OK);
        SCOPED_TRACE(testing::Message() << "file " << k << ": " << info.depth << " bits, "
                                        << info.width << " x " << info.height);
        const std::vector<uint8_t> pixels =
            ReferencePixels(file, info.depth == 8 ? QMG_LAYOUT_INDEX : QMG_LAYOUT_BGR);
        const uint8_t* palette = info.depth == 8 ? &file[12] : nullptr;
        const std::vector<uint8_t> expected =
            ReferenceEncode(pixels, info.width, info.height, info.depth, palette);
        for (bool bottomUp : {false, true})
            ASSERT_EQ(LibraryFile(pixels, info.width, info.height, info.depth, palette, &random,
                                  bottomUp),
                      expected);
        // And back: the pixels again, and an encoding that is its own.
        ASSERT_EQ(ReferencePixels(expected, info.depth == 8 ? QMG_LAYOUT_INDEX : QMG_LAYOUT_BGR),
                  pixels);
    }
}

TEST(LibQmgEncode, RunsGoOnAcrossRowsAndStopAt255) {
    // 600 x 4 equal pixels, 2400 in all: nine runs of 255 and one of 105,
    // the last held back until finish.
    const std::vector<uint8_t> flat(600 * 4, 3);
    qmg_encoder* encoder = nullptr;
    ASSERT_EQ(qmg_encoder_new(600, 4, 8, nullptr, &encoder), QMG_OK);
    std::vector<uint8_t> out(qmg_encode_bound(encoder, 4));
    EXPECT_EQ(out.size(), 600u * 4 * 2);
    size_t written = 0;
    ASSERT_EQ(qmg_encoder_rows(encoder, flat.data(), 600, 4, out.data(), &written), QMG_OK);
    EXPECT_EQ(written, 18u);
    for (size_t at = 0; at < 18; at += 2)
        EXPECT_EQ(out[at + 1], 255);
    ASSERT_EQ(qmg_encoder_finish(encoder, out.data(), &written), QMG_OK);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + ptrdiff_t(written)),
              (std::vector<uint8_t>{3, 105}));
    uint8_t header[1036];
    ASSERT_EQ(qmg_encoder_header(encoder, header), 1036u);
    const uint8_t expected[12] = {8, 0, 0, 0, 150, 0, 0, 0, 1, 0, 0, 0}; // depth, 600 / 4, 4 / 4
    EXPECT_EQ(std::memcmp(header, expected, 12), 0);
    EXPECT_EQ(header[12], 0) << "a null palette is all zero";
    qmg_encoder_free(encoder);
}

TEST(LibQmgEncode, Refusals) {
    struct Case {
        const char* name;
        uint32_t width, height;
        int depth;
        qmg_status status;
    };
    const Case cases[] = {
        {"width 0", 0, 4, 24, QMG_ERR_ENCODE_SIZE},
        {"height not a multiple of 4", 4, 6, 8, QMG_ERR_ENCODE_SIZE},
        {"width not a multiple of 4", 5, 4, 24, QMG_ERR_ENCODE_SIZE},
        {"depth 16", 4, 4, 16, QMG_ERR_ARGUMENT},
        {"larger than decoding takes", 0x8000 * 4, 0x8000 * 4, 8, QMG_ERR_IMAGE_SIZE},
        {"the largest 8-bit picture", 4, 536870908, 8, QMG_OK},
    };
    for (const Case& c : cases) {
        qmg_encoder* encoder = reinterpret_cast<qmg_encoder*>(&encoder);
        EXPECT_EQ(qmg_encoder_new(c.width, c.height, c.depth, nullptr, &encoder), c.status)
            << c.name;
        EXPECT_EQ(encoder == nullptr, c.status != QMG_OK) << c.name;
        qmg_encoder_free(encoder);
    }
    EXPECT_EQ(qmg_encoder_new(4, 4, 8, nullptr, nullptr), QMG_ERR_ARGUMENT);

    qmg_encoder* encoder = nullptr;
    ASSERT_EQ(qmg_encoder_new(4, 8, 24, nullptr, &encoder), QMG_OK);
    uint8_t rows[96] = {};
    std::vector<uint8_t> out(qmg_encode_bound(encoder, 8));
    size_t written = 1;
    EXPECT_EQ(qmg_encoder_finish(encoder, out.data(), &written), QMG_ERR_STATE) << "rows missing";
    EXPECT_EQ(qmg_encoder_rows(encoder, rows, 12, 9, out.data(), &written), QMG_ERR_ARGUMENT);
    EXPECT_EQ(qmg_encoder_rows(encoder, nullptr, 12, 1, out.data(), &written), QMG_ERR_ARGUMENT);
    EXPECT_EQ(qmg_encoder_rows(encoder, rows, 12, 8, out.data(), &written), QMG_OK);
    EXPECT_EQ(qmg_encoder_rows(encoder, rows, 12, 1, out.data(), &written), QMG_ERR_ARGUMENT);
    EXPECT_EQ(qmg_encoder_finish(encoder, out.data(), &written), QMG_OK);
    EXPECT_EQ(written, 4u);
    qmg_encoder_free(encoder);
}

} // namespace

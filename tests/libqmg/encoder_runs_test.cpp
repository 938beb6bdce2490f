// The encoder's records: greedy maximal runs across rows, and decode then
// encode giving back the same bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "libqmg_support.h"

namespace {

// The run records of a whole picture, top row first, one row at a time.
std::vector<uint8_t> EncodeRuns(const std::vector<uint8_t>& pixels, int32_t width, int32_t height,
                                int32_t depth) {
    std::vector<uint8_t> palette(QMG_PALETTE_SIZE, 0);
    qmg_encoder* encoder = nullptr;
    EXPECT_EQ(qmg_encoder_new(uint32_t(width), uint32_t(height), depth, palette.data(), &encoder),
              QMG_OK);
    const size_t rowSize = size_t(width) * size_t(depth / 8);
    std::vector<uint8_t> records;
    std::vector<uint8_t> out(qmg_encode_bound(encoder, 1) + 4);
    for (int32_t y = 0; y < height; ++y) {
        size_t n = 0;
        EXPECT_EQ(qmg_encoder_rows(encoder, pixels.data() + size_t(y) * rowSize, ptrdiff_t(rowSize),
                                   1, out.data(), &n),
                  QMG_OK);
        records.insert(records.end(), out.begin(), out.begin() + ptrdiff_t(n));
    }
    size_t n = 0;
    EXPECT_EQ(qmg_encoder_finish(encoder, out.data(), &n), QMG_OK);
    records.insert(records.end(), out.begin(), out.begin() + ptrdiff_t(n));
    qmg_encoder_free(encoder);
    return records;
}

// The pixels that a file of `records` stands for, as the reference decoder
// makes them.
std::vector<uint8_t> DecodeRuns(const std::vector<uint8_t>& records, int32_t width, int32_t height,
                                int32_t depth) {
    std::vector<uint8_t> file = {
        uint8_t(depth),      0, 0, 0, // depth, three ignored bytes
        uint8_t(width / 4),  0, 0, 0, // width / 4 (under 256 here)
        uint8_t(height / 4), 0, 0, 0, // height / 4
    };
    if (depth == 8)
        file.resize(12 + QMG_PALETTE_SIZE, 0);
    file.insert(file.end(), records.begin(), records.end());
    return ReferencePixels(file, depth == 8 ? QMG_LAYOUT_INDEX : QMG_LAYOUT_BGR);
}

TEST(LibQmgEncodeRuns, HeaderHasZeroesAfterTheDepth) {
    uint8_t header[QMG_HEADER_SIZE + QMG_PALETTE_SIZE];
    std::memset(header, 0xAA, sizeof header);
    qmg_encoder* encoder = nullptr;
    ASSERT_EQ(qmg_encoder_new(640, 480, 8, nullptr, &encoder), QMG_OK);
    EXPECT_EQ(qmg_encoder_header(encoder, header), QMG_HEADER_SIZE + QMG_PALETTE_SIZE);
    qmg_encoder_free(encoder);
    const uint8_t expected[12] = {
        8,   0, 0, 0, // depth, three zero bytes
        160, 0, 0, 0, // width / 4
        120, 0, 0, 0, // height / 4
    };
    EXPECT_EQ(std::memcmp(header, expected, 12), 0);
}

TEST(LibQmgEncodeRuns, RunsGoOnAcrossRowsAndStopAt255) {
    // 8 x 4 at depth 8: rows 0 and 1 all 5 except the last two pixels of
    // row 1 (7), rows 2 and 3 all 9.
    std::vector<uint8_t> pixels(32, 9);
    for (int i = 0; i < 16; ++i)
        pixels[i] = i >= 14 ? 7 : 5;
    EXPECT_EQ(EncodeRuns(pixels, 8, 4, 8), (std::vector<uint8_t>{5, 14, 7, 2, 9, 16}));

    // 600 x 4 equal pixels, 2400 in all: nine runs of 255 and one of 105.
    std::vector<uint8_t> flat(600 * 4, 3);
    std::vector<uint8_t> expected;
    for (int i = 0; i < 9; ++i)
        expected.insert(expected.end(), {3, 255});
    expected.insert(expected.end(), {3, 105});
    EXPECT_EQ(EncodeRuns(flat, 600, 4, 8), expected);
}

TEST(LibQmgEncodeRuns, TwentyFourBitRecordsAreBlueGreenRedCount) {
    // 4 x 4: one red pixel, then fifteen of blue 1 green 2 red 3.
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16; ++i) {
        const uint8_t pixel[3] = {uint8_t(i == 0 ? 0 : 1), uint8_t(i == 0 ? 0 : 2),
                                  uint8_t(i == 0 ? 255 : 3)};
        pixels.insert(pixels.end(), pixel, pixel + 3);
    }
    EXPECT_EQ(EncodeRuns(pixels, 4, 4, 24), (std::vector<uint8_t>{0, 0, 255, 1, 1, 2, 3, 15}));
}

// Random pictures with runs of every length: decoding the encoding gives the
// picture back, every record is maximal (no count 0, and a record followed
// by one of the same colour is full), and encoding the decoded picture
// again gives the same bytes.
TEST(LibQmgEncodeRuns, DecodingTheEncodingGivesThePictureBack) {
    std::mt19937 random(12345);
    for (int32_t depth : {8, 24}) {
        for (int trial = 0; trial < 40; ++trial) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " trial " << trial);
            const int32_t width = 4 * int32_t(1 + random() % 100);
            const int32_t height = 4 * int32_t(1 + random() % 8);
            const size_t bytesPerPixel = size_t(depth / 8);
            std::vector<uint8_t> pixels(size_t(width) * size_t(height) * bytesPerPixel);
            for (size_t at = 0; at < pixels.size();) {
                // Runs up to 700 pixels of one of 3 colours, so that equal
                // neighbours and long runs are common.
                const size_t length = (1 + random() % (trial % 2 ? 700 : 4)) * bytesPerPixel;
                const uint8_t colour = uint8_t(random() % 3);
                for (size_t i = 0; i < length && at < pixels.size(); ++i, ++at)
                    pixels[at] = uint8_t(colour + (i % bytesPerPixel));
            }
            const std::vector<uint8_t> runs = EncodeRuns(pixels, width, height, depth);
            const size_t recordSize = depth == 8 ? 2 : 4;
            ASSERT_EQ(runs.size() % recordSize, 0u);
            for (size_t r = 0; r < runs.size(); r += recordSize) {
                const uint8_t count = runs[r + recordSize - 1];
                ASSERT_NE(count, 0);
                if (r + recordSize < runs.size() &&
                    std::memcmp(&runs[r], &runs[r + recordSize], recordSize - 1) == 0) {
                    ASSERT_EQ(count, 255) << "record " << r / recordSize;
                }
            }
            const std::vector<uint8_t> decoded = DecodeRuns(runs, width, height, depth);
            ASSERT_EQ(decoded, pixels);
            ASSERT_EQ(EncodeRuns(decoded, width, height, depth), runs);
        }
    }
}

} // namespace

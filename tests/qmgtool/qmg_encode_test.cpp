// The QMG encoder of qmgtool: greedy maximal runs across rows, and decode
// then encode giving back the same bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "image/qmg_format.h"
#include "tools/qmgtool/qmg_encode.h"

namespace {

// The run records of a whole picture, top row first.
std::vector<uint8_t> EncodeRuns(const std::vector<uint8_t>& pixels, int32_t width, int32_t height,
                                int32_t depth) {
    const size_t rowSize = size_t(width) * size_t(depth / 8);
    std::vector<uint8_t> records;
    std::vector<uint8_t> out(QmgRowRecordBytes(width, depth) + 4);
    QmgRunState state = {0, 0};
    for (int32_t y = 0; y < height; ++y) {
        const size_t n =
            EncodeQmgRow(&state, pixels.data() + y * rowSize, width, depth, out.data());
        EXPECT_LE(n, QmgRowRecordBytes(width, depth));
        records.insert(records.end(), out.begin(), out.begin() + n);
    }
    const size_t n = FinishQmgRuns(&state, depth, out.data());
    records.insert(records.end(), out.begin(), out.begin() + n);
    return records;
}

TEST(QmgEncode, HeaderHasZeroesAfterTheDepth) {
    uint8_t header[12];
    std::memset(header, 0xAA, sizeof header);
    PutQmgHeader(header, 8, 640, 480);
    const uint8_t expected[12] = {
        8,   0, 0, 0, // depth, three zero bytes
        160, 0, 0, 0, // width / 4
        120, 0, 0, 0, // height / 4
    };
    EXPECT_EQ(std::memcmp(header, expected, 12), 0);
}

TEST(QmgEncode, RunsGoOnAcrossRowsAndStopAt255) {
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

TEST(QmgEncode, TwentyFourBitRecordsAreBlueGreenRedCount) {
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
TEST(QmgEncode, DecodingTheEncodingGivesThePictureBack) {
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
            std::vector<uint8_t> decoded(pixels.size(), 0xEE);
            DecodeQmgRuns(runs.data(), runs.size(), depth, decoded.data(), decoded.size());
            ASSERT_EQ(decoded, pixels);
            ASSERT_EQ(EncodeRuns(decoded, width, height, depth), runs);
        }
    }
}

} // namespace

// Thumbnails by area averaging: their size, and each pixel the exact mean
// of what it covers, against a reference that measures every overlap.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tools/qmgtool/thumbnail_scale.h"

namespace {

TEST(ThumbnailScale, Sizes) {
    struct Case {
        int32_t width, height, limit, expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        {4096, 4096, 256, 256, 256}, {640, 480, 128, 128, 96}, {480, 640, 128, 96, 128},
        {100, 60, 32, 32, 19},       // 19.2 rounds down
        {100, 70, 32, 32, 22},       // 22.4
        {100, 78, 32, 32, 25},       // 24.96 rounds up
        {1000, 4, 256, 256, 1},      {4000, 4, 256, 256, 1}, // 0.256, but at least 1
        {16, 16, 64, 16, 16},        // never enlarged
        {64, 32, 64, 64, 32},        {65, 10, 64, 64, 10},   {12, 8, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " in " << c.limit);
        int32_t width = 0, height = 0;
        ThumbnailSize(c.width, c.height, c.limit, &width, &height);
        EXPECT_EQ(width, c.expectedWidth);
        EXPECT_EQ(height, c.expectedHeight);
    }
}

// Three pixels into two: each source pixel is 2 units wide, each
// thumbnail pixel 3, so the middle one is shared 1 : 1.
TEST(ThumbnailScale, PartlyCoveredPixelsAreWeighted) {
    const uint8_t row[9] = {0, 0, 0, 90, 30, 60, 255, 255, 255};
    uint8_t out[6] = {};
    ASSERT_TRUE(ScaleByAreaAverage(row, 3, 1, 24, nullptr, out, 2, 1));
    // (2 x 0 + 90) / 3 = 30; (90 + 2 x 255) / 3 = 200; rounding to nearest:
    // (2 x 0 + 30) / 3 = 10; (2 x 0 + 60) / 3 = 20.
    const uint8_t expected[6] = {30, 10, 20, 200, 180, 190};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(ThumbnailScale, MeansAreRoundedToNearest) {
    // One 2 x 2 block: blue 0, 1, 1, 1 (0.75 rounds to 1), green 0, 0, 0, 1
    // (0.25 rounds to 0), red 0, 0, 1, 1 (0.5 rounds up to 1).
    const uint8_t pixels[2 * 6] = {0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1};
    uint8_t out[3] = {};
    ASSERT_TRUE(ScaleByAreaAverage(pixels, 2, 2, 24, nullptr, out, 1, 1));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 1);
}

// The mean of every thumbnail pixel measured directly: the overlap of each
// source pixel with it, in units of 1 / thumb of a source pixel per axis.
std::vector<uint8_t> Reference(const std::vector<uint8_t>& colours, int32_t width, int32_t height,
                               int32_t thumbWidth, int32_t thumbHeight) {
    auto overlap = [](int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
        const int64_t low = a0 > b0 ? a0 : b0, high = a1 < b1 ? a1 : b1;
        return high > low ? high - low : 0;
    };
    std::vector<uint8_t> out(size_t(3) * thumbWidth * thumbHeight);
    for (int32_t j = 0; j < thumbHeight; ++j)
        for (int32_t i = 0; i < thumbWidth; ++i)
            for (int channel = 0; channel < 3; ++channel) {
                uint64_t sum = 0;
                for (int32_t y = 0; y < height; ++y)
                    for (int32_t x = 0; x < width; ++x)
                        sum += uint64_t(overlap(int64_t(i) * width, int64_t(i + 1) * width,
                                                int64_t(x) * thumbWidth,
                                                int64_t(x + 1) * thumbWidth) *
                                        overlap(int64_t(j) * height, int64_t(j + 1) * height,
                                                int64_t(y) * thumbHeight,
                                                int64_t(y + 1) * thumbHeight)) *
                               colours[3 * (size_t(y) * width + x) + channel];
                const uint64_t area = uint64_t(width) * height;
                out[3 * (size_t(j) * thumbWidth + i) + channel] =
                    uint8_t((sum + area / 2) / area);
            }
    return out;
}

TEST(ThumbnailScale, MatchesTheReferenceAtBothDepths) {
    struct Case {
        int32_t width, height, thumbWidth, thumbHeight;
    };
    const Case cases[] = {{37, 23, 10, 6}, {40, 40, 7, 7}, {64, 8, 64, 8}, {33, 5, 1, 1},
                          {12, 30, 5, 13}};
    std::mt19937 random(7);
    for (const Case& c : cases) {
        for (int32_t depth : {8, 24}) {
            SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " to "
                                            << c.thumbWidth << " x " << c.thumbHeight << ", "
                                            << depth << " bits");
            std::vector<uint8_t> palette(1024);
            for (uint8_t& byte : palette)
                byte = uint8_t(random());
            const size_t count = size_t(c.width) * c.height;
            std::vector<uint8_t> source(count * (depth == 8 ? 1 : 3));
            for (uint8_t& byte : source)
                byte = uint8_t(random());
            std::vector<uint8_t> colours(3 * count);
            for (size_t at = 0; at < count; ++at)
                for (int channel = 0; channel < 3; ++channel)
                    colours[3 * at + channel] =
                        depth == 8 ? palette[4 * size_t(source[at]) + channel]
                                   : source[3 * at + channel];
            std::vector<uint8_t> out(size_t(3) * c.thumbWidth * c.thumbHeight);
            ASSERT_TRUE(ScaleByAreaAverage(source.data(), c.width, c.height, depth,
                                           palette.data(), out.data(), c.thumbWidth,
                                           c.thumbHeight));
            EXPECT_EQ(out, Reference(colours, c.width, c.height, c.thumbWidth, c.thumbHeight));
        }
    }
}

} // namespace

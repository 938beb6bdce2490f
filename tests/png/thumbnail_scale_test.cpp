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
        {100, 60, 32, 32, 19},                               // 19.2 rounds down
        {100, 70, 32, 32, 22},                               // 22.4
        {100, 78, 32, 32, 25},                               // 24.96 rounds up
        {1000, 4, 256, 256, 1},      {4000, 4, 256, 256, 1}, // 0.256, but at least 1
        {16, 16, 64, 16, 16},                                // never enlarged
        {64, 32, 64, 64, 32},        {65, 10, 64, 64, 10},     {12, 8, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " in " << c.limit);
        int32_t width = 0, height = 0;
        ThumbnailSize(c.width, c.height, c.limit, &width, &height);
        EXPECT_EQ(width, c.expectedWidth);
        EXPECT_EQ(height, c.expectedHeight);
    }
}

// A picture as run records, and its pixels as blue, green, red.
struct RunPicture {
    int32_t depth, width, height;
    std::vector<uint8_t> palette, runs, colours;
};

void AddRecord(RunPicture* picture, const uint8_t* value, int count) {
    const size_t size = picture->depth == 8 ? 1 : 3;
    picture->runs.insert(picture->runs.end(), value, value + size);
    picture->runs.push_back(uint8_t(count));
    const uint8_t* colour = picture->depth == 8 ? &picture->palette[4 * size_t(value[0])] : value;
    const size_t area = size_t(picture->width) * picture->height;
    for (int i = 0; i < count && picture->colours.size() < 3 * area; ++i)
        picture->colours.insert(picture->colours.end(), colour, colour + 3);
}

std::vector<uint8_t> Shrink(const RunPicture& picture, int32_t thumbWidth, int32_t thumbHeight) {
    const ThumbnailSource source = {picture.runs.data(),    picture.runs.size(), picture.depth,
                                    picture.palette.data(), picture.width,       picture.height};
    std::vector<uint8_t> out(size_t(3) * thumbWidth * thumbHeight, 0xEE);
    EXPECT_TRUE(ScaleByAreaAverage(source, out.data(), thumbWidth, thumbHeight));
    return out;
}

// Three pixels into two: each source pixel is 2 units wide, each
// thumbnail pixel 3, so the middle one is shared 1 : 1.
TEST(ThumbnailScale, PartlyCoveredPixelsAreWeighted) {
    RunPicture picture = {24, 3, 1, {}, {}, {}};
    const uint8_t colours[3][3] = {{0, 0, 0}, {90, 30, 60}, {255, 255, 255}};
    for (const uint8_t* colour : colours)
        AddRecord(&picture, colour, 1);
    // (2 x 0 + 90) / 3 = 30; (90 + 2 x 255) / 3 = 200; rounding to nearest:
    // (2 x 0 + 30) / 3 = 10; (2 x 0 + 60) / 3 = 20.
    EXPECT_EQ(Shrink(picture, 2, 1), std::vector<uint8_t>({30, 10, 20, 200, 180, 190}));
    // The same as one run of three over both columns.
    RunPicture flat = {24, 3, 1, {}, {}, {}};
    AddRecord(&flat, colours[1], 3);
    EXPECT_EQ(Shrink(flat, 2, 1), std::vector<uint8_t>({90, 30, 60, 90, 30, 60}));
}

TEST(ThumbnailScale, MeansAreRoundedToNearest) {
    // One 2 x 2 block: blue 0, 1, 1, 1 (0.75 rounds to 1), green 0, 0, 0, 1
    // (0.25 rounds to 0), red 0, 0, 1, 1 (0.5 rounds up to 1).
    RunPicture picture = {24, 2, 2, {}, {}, {}};
    const uint8_t colours[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 1, 1}};
    for (const uint8_t* colour : colours)
        AddRecord(&picture, colour, 1);
    EXPECT_EQ(Shrink(picture, 1, 1), std::vector<uint8_t>({1, 0, 1}));
}

// The mean of every thumbnail pixel measured directly: the overlap of each
// source pixel with it, in units of 1 / thumb of a source pixel per axis.
std::vector<uint8_t> Reference(const RunPicture& picture, int32_t thumbWidth, int32_t thumbHeight) {
    auto overlap = [](int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
        const int64_t low = a0 > b0 ? a0 : b0, high = a1 < b1 ? a1 : b1;
        return high > low ? high - low : 0;
    };
    const int32_t width = picture.width, height = picture.height;
    std::vector<uint8_t> colours = picture.colours;
    colours.resize(size_t(3) * width * height, 0); // black where no run reached
    std::vector<uint8_t> out(size_t(3) * thumbWidth * thumbHeight);
    for (int32_t j = 0; j < thumbHeight; ++j)
        for (int32_t i = 0; i < thumbWidth; ++i)
            for (int channel = 0; channel < 3; ++channel) {
                uint64_t sum = 0;
                for (int32_t y = 0; y < height; ++y)
                    for (int32_t x = 0; x < width; ++x)
                        sum +=
                            uint64_t(overlap(int64_t(i) * width, int64_t(i + 1) * width,
                                             int64_t(x) * thumbWidth, int64_t(x + 1) * thumbWidth) *
                                     overlap(int64_t(j) * height, int64_t(j + 1) * height,
                                             int64_t(y) * thumbHeight,
                                             int64_t(y + 1) * thumbHeight)) *
                            colours[3 * (size_t(y) * width + x) + channel];
                const uint64_t area = uint64_t(width) * height;
                out[3 * (size_t(j) * thumbWidth + i) + channel] = uint8_t((sum + area / 2) / area);
            }
    return out;
}

TEST(ThumbnailScale, MatchesTheReferenceAtBothDepths) {
    struct Case {
        int32_t width, height, thumbWidth, thumbHeight;
        int maxRun;       // runs of 1 to maxRun pixels
        double coverage;  // share of the picture that the runs cover
        bool partialTail; // a partial record after the last
    };
    const Case cases[] = {
        {37, 23, 10, 6, 1, 1.0, false},  {37, 23, 10, 6, 40, 1.0, false},
        {40, 40, 7, 7, 255, 1.0, false}, {64, 8, 64, 8, 9, 1.0, false},
        {33, 5, 1, 1, 255, 1.0, false},  {12, 30, 5, 13, 20, 1.0, true},
        {60, 20, 16, 5, 50, 0.6, false}, // the rest stays black
        {20, 20, 6, 6, 255, 1.5, false}, // runs beyond the last pixel are cut
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        for (int32_t depth : {8, 24}) {
            SCOPED_TRACE(testing::Message()
                         << c.width << " x " << c.height << " to " << c.thumbWidth << " x "
                         << c.thumbHeight << ", runs up to " << c.maxRun << ", " << depth
                         << " bits");
            RunPicture picture = {depth, c.width, c.height, std::vector<uint8_t>(1024), {}, {}};
            for (uint8_t& byte : picture.palette)
                byte = uint8_t(random());
            const double area = double(c.width) * c.height;
            for (double covered = 0; covered < area * c.coverage;) {
                const uint8_t value[3] = {uint8_t(random()), uint8_t(random()), uint8_t(random())};
                const int count = int(random() % unsigned(c.maxRun)) + 1;
                AddRecord(&picture, value, count);
                covered += count;
            }
            if (c.partialTail)
                picture.runs.push_back(0x55);
            EXPECT_EQ(Shrink(picture, c.thumbWidth, c.thumbHeight),
                      Reference(picture, c.thumbWidth, c.thumbHeight));
        }
    }
}

} // namespace

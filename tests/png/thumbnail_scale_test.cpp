// Thumbnails by area averaging: their size, and each pixel the exact mean
// of what it covers, against a reference that measures every overlap in
// the picture as the run decoder makes it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <vector>

#include "image/qmg_format.h"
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

// A picture as run records, with its palette at depth 8.
struct RunPicture {
    int32_t depth, width, height;
    std::vector<uint8_t> palette, runs;
};

void AddRecord(RunPicture* picture, const uint8_t* value, int count) {
    const size_t size = picture->depth == 8 ? 1 : 3;
    picture->runs.insert(picture->runs.end(), value, value + size);
    picture->runs.push_back(uint8_t(count));
}

// The pixels as blue, green, red, top row first: the records decoded by the
// decoder that the viewer and `qmgtool decode` use, into zeroed memory as
// theirs is, each index then looked up in the palette at depth 8.
std::vector<uint8_t> DecodedColours(const RunPicture& picture) {
    const size_t area = size_t(picture.width) * size_t(picture.height);
    const size_t bytesPerPixel = picture.depth == 8 ? 1 : 3;
    std::vector<uint8_t> pixels(area * bytesPerPixel, 0);
    DecodeQmgRuns(picture.runs.data(), picture.runs.size(), picture.depth, pixels.data(),
                  pixels.size());
    if (picture.depth == 24)
        return pixels;
    std::vector<uint8_t> colours;
    colours.reserve(3 * area);
    for (const uint8_t index : pixels) {
        const uint8_t* entry = &picture.palette[4 * size_t(index)];
        colours.insert(colours.end(), entry, entry + 3);
    }
    return colours;
}

ThumbnailSource SourceOf(const RunPicture& picture) {
    return {picture.runs.data(), picture.runs.size(), picture.depth, picture.palette.data(),
            picture.width,       picture.height,      nullptr};
}

// The records handed out in pieces of 1 to `maxRecords` whole records, as
// a file read a chunk or a window at a time hands them out, by readers that
// start at any record (each its own sizes, from a seed). Counts the readers
// left open and the bytes read past where a reader's records end.
struct PieceSupply {
    const RunPicture* picture;
    size_t maxRecords;
    std::atomic<int> open{0};
    std::atomic<unsigned> seed{1};
};

struct PieceReader {
    PieceSupply* supply;
    size_t at; // bytes of records handed out so far, from the start
    std::mt19937 random;
};

void* OpenPieces(void* context, uint64_t offset) {
    PieceSupply* supply = static_cast<PieceSupply*>(context);
    supply->open += 1;
    return new PieceReader{supply, size_t(offset), std::mt19937(supply->seed++)};
}

bool NextPiece(void* opened, const uint8_t** records, size_t* size) {
    PieceReader* reader = static_cast<PieceReader*>(opened);
    const RunPicture& picture = *reader->supply->picture;
    const size_t recordSize = picture.depth == 8 ? 2 : 4;
    const size_t whole = picture.runs.size() / recordSize * recordSize;
    if (reader->at >= whole)
        return false;
    const size_t count = 1 + reader->random() % reader->supply->maxRecords;
    *records = picture.runs.data() + reader->at;
    *size = std::min(count * recordSize, whole - reader->at);
    reader->at += *size;
    return true;
}

void ClosePieces(void* opened) {
    PieceReader* reader = static_cast<PieceReader*>(opened);
    reader->supply->open -= 1;
    delete reader;
}

using Scaler = std::function<bool(const ThumbnailSource&, uint8_t*, int32_t, int32_t)>;

// The bands shared among `parts` threads.
Scaler InBands(int parts) {
    return [parts](const ThumbnailSource& source, uint8_t* out, int32_t width, int32_t height) {
        return ScaleByAreaAverageInBands(source, out, width, height, parts);
    };
}

// The same thumbnail from the pieces of `supply`.
Scaler FromPieces(PieceSupply* pieces, bool seekable, Scaler scale) {
    return [=](const ThumbnailSource& whole, uint8_t* out, int32_t width, int32_t height) {
        const RecordSupply supply = {pieces, seekable, 0, OpenPieces, NextPiece, ClosePieces};
        ThumbnailSource source = whole;
        source.runs = nullptr;
        source.runsSize = 0;
        source.supply = &supply;
        return scale(source, out, width, height);
    };
}

std::vector<uint8_t> Shrink(const RunPicture& picture, int32_t thumbWidth, int32_t thumbHeight,
                            Scaler scale = ScaleByAreaAverage) {
    std::vector<uint8_t> out(size_t(3) * thumbWidth * thumbHeight, 0xEE);
    EXPECT_TRUE(scale(SourceOf(picture), out.data(), thumbWidth, thumbHeight));
    return out;
}

// Three pixels into two: each source pixel is 2 units wide, each
// thumbnail pixel 3, so the middle one is shared 1 : 1.
TEST(ThumbnailScale, PartlyCoveredPixelsAreWeighted) {
    RunPicture picture = {24, 3, 1, {}, {}};
    const uint8_t colours[3][3] = {{0, 0, 0}, {90, 30, 60}, {255, 255, 255}};
    for (const uint8_t* colour : colours)
        AddRecord(&picture, colour, 1);
    // (2 x 0 + 90) / 3 = 30; (90 + 2 x 255) / 3 = 200; rounding to nearest:
    // (2 x 0 + 30) / 3 = 10; (2 x 0 + 60) / 3 = 20.
    EXPECT_EQ(Shrink(picture, 2, 1), std::vector<uint8_t>({30, 10, 20, 200, 180, 190}));
    // The same as one run of three over both columns.
    RunPicture flat = {24, 3, 1, {}, {}};
    AddRecord(&flat, colours[1], 3);
    EXPECT_EQ(Shrink(flat, 2, 1), std::vector<uint8_t>({90, 30, 60, 90, 30, 60}));
}

TEST(ThumbnailScale, MeansAreRoundedToNearest) {
    // One 2 x 2 block: blue 0, 1, 1, 1 (0.75 rounds to 1), green 0, 0, 0, 1
    // (0.25 rounds to 0), red 0, 0, 1, 1 (0.5 rounds up to 1).
    RunPicture picture = {24, 2, 2, {}, {}};
    const uint8_t colours[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 1, 1}};
    for (const uint8_t* colour : colours)
        AddRecord(&picture, colour, 1);
    EXPECT_EQ(Shrink(picture, 1, 1), std::vector<uint8_t>({1, 0, 1}));
}

// A 4 x 2 picture shrunk to 2 x 1, where the records stop early: what no
// run reaches is zero as the decoder leaves it, palette entry 0 at 8 bits
// (here blue 200, green 100, red 40) and black at 24. Entry 1 and the
// 24-bit runs are blue 10, green 20, red 30.
TEST(ThumbnailScale, WhatNoRunReachesIsZeroAsDecoded) {
    struct Case {
        const char* name;
        int32_t depth;
        int count; // pixels of entry 1 (at 24 bits of 10, 20, 30), from the top left
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"8 bits, the runs stop in the second row", 8, 6, {10, 20, 30, 105, 60, 35}},
        {"8 bits, the runs stop at the end of the first row", 8, 4, {105, 60, 35, 105, 60, 35}},
        {"8 bits, no runs at all", 8, 0, {200, 100, 40, 200, 100, 40}},
        {"24 bits, the runs stop in the second row", 24, 6, {10, 20, 30, 5, 10, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunPicture picture = {c.depth, 4, 2, std::vector<uint8_t>(1024, 0), {}};
        const uint8_t entry0[4] = {200, 100, 40, 0}, entry1[4] = {10, 20, 30, 0};
        std::copy(entry0, entry0 + 4, picture.palette.begin());
        std::copy(entry1, entry1 + 4, picture.palette.begin() + 4);
        const uint8_t index[1] = {1}, colour[3] = {10, 20, 30};
        if (c.count > 0)
            AddRecord(&picture, c.depth == 8 ? index : colour, c.count);
        for (const Scaler& scale : {Scaler(ScaleByAreaAverageFromRuns), InBands(1), InBands(2)})
            EXPECT_EQ(Shrink(picture, 2, 1, scale), c.expected);
    }
}

// The mean of every thumbnail pixel of the decoded picture measured
// directly: the overlap of each source pixel with it, in units of 1 / thumb
// of a source pixel per axis. Only the source pixels whose span can meet
// the thumbnail pixel's are visited; the overlap decides the rest.
std::vector<uint8_t> Reference(const RunPicture& picture, int32_t thumbWidth, int32_t thumbHeight) {
    auto overlap = [](int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
        const int64_t low = a0 > b0 ? a0 : b0, high = a1 < b1 ? a1 : b1;
        return high > low ? high - low : 0;
    };
    const int32_t width = picture.width, height = picture.height;
    const std::vector<uint8_t> colours = DecodedColours(picture);
    std::vector<uint8_t> out(size_t(3) * thumbWidth * thumbHeight);
    for (int32_t j = 0; j < thumbHeight; ++j)
        for (int32_t i = 0; i < thumbWidth; ++i)
            for (int channel = 0; channel < 3; ++channel) {
                uint64_t sum = 0;
                const int32_t top = int32_t(int64_t(j) * height / thumbHeight);
                const int32_t bottom =
                    std::min(height, int32_t(int64_t(j + 1) * height / thumbHeight) + 1);
                const int32_t left = int32_t(int64_t(i) * width / thumbWidth);
                const int32_t right =
                    std::min(width, int32_t(int64_t(i + 1) * width / thumbWidth) + 1);
                for (int32_t y = top; y < bottom; ++y)
                    for (int32_t x = left; x < right; ++x)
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
        {60, 20, 16, 5, 50, 0.6, false}, // the rest stays zero
        {44, 16, 9, 5, 30, 0.5, false},  // runs that stop halfway, inside a row
        {20, 20, 6, 6, 255, 1.5, false}, // runs beyond the last pixel are cut
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        for (int32_t depth : {8, 24}) {
            SCOPED_TRACE(testing::Message()
                         << c.width << " x " << c.height << " to " << c.thumbWidth << " x "
                         << c.thumbHeight << ", runs up to " << c.maxRun << ", " << depth
                         << " bits");
            RunPicture picture = {depth, c.width, c.height, std::vector<uint8_t>(1024), {}};
            for (uint8_t& byte : picture.palette)
                byte = uint8_t(random());
            // Entry 0, the colour of what no run reaches at 8 bits, is far
            // from black.
            picture.palette[0] = 200;
            picture.palette[1] = 100;
            picture.palette[2] = 40;
            const double area = double(c.width) * c.height;
            for (double covered = 0; covered < area * c.coverage;) {
                const uint8_t value[3] = {uint8_t(random()), uint8_t(random()), uint8_t(random())};
                const int count = int(random() % unsigned(c.maxRun)) + 1;
                AddRecord(&picture, value, count);
                covered += count;
            }
            if (c.partialTail)
                picture.runs.push_back(0x55);
            const std::vector<uint8_t> expected = Reference(picture, c.thumbWidth, c.thumbHeight);
            EXPECT_EQ(Shrink(picture, c.thumbWidth, c.thumbHeight, ScaleByAreaAverageFromRuns),
                      expected);
            for (int parts : {1, 3})
                EXPECT_EQ(Shrink(picture, c.thumbWidth, c.thumbHeight, InBands(parts)), expected);
        }
    }
}

// Summing decoded bands of rows (on one thread or several) and summing the
// records, both against the reference, over random pictures and sizes:
// runs within a row and across rows and bands, empty records, a partial
// record, records that end early or go on past the picture.
TEST(ThumbnailScale, BothWaysMatchTheReferenceOverRandomPictures) {
    std::mt19937 random(2024);
    auto below = [&random](uint32_t limit) { return int32_t(random() % limit); };
    for (int trial = 0; trial < 300; ++trial) {
        const int32_t depth = trial % 2 == 0 ? 8 : 24;
        // Every tenth picture is tall and narrow, over many bands.
        const bool tall = trial % 10 == 9;
        const int32_t width = tall ? 1 + below(40) : 1 + below(300);
        int32_t height = tall ? 2000 + below(3000) : 1 + below(200);
        int32_t thumbHeight = 1 + below(uint32_t(height));
        // Every third has heights with a common factor, where the rows can
        // be shared among threads: the parts meet at rows that begin
        // together.
        if (trial % 3 == 0) {
            const int32_t factor = tall ? 20 + below(100) : 2 + below(20);
            thumbHeight = factor * (1 + below(8));
            height = thumbHeight + factor * below(tall ? 40 : 10);
        }
        const int32_t thumbWidth = 1 + below(uint32_t(width));
        const int maxRun = std::vector<int>{1, 3, 16, 255}[size_t(below(4))];
        const double coverage = std::vector<double>{0.3, 1.0, 1.0, 1.3}[size_t(below(4))];
        SCOPED_TRACE(testing::Message()
                     << "trial " << trial << ": " << width << " x " << height << " to "
                     << thumbWidth << " x " << thumbHeight << ", runs up to " << maxRun
                     << ", coverage " << coverage << ", " << depth << " bits");
        RunPicture picture = {depth, width, height, std::vector<uint8_t>(1024), {}};
        for (uint8_t& byte : picture.palette)
            byte = uint8_t(random());
        const double area = double(width) * height;
        for (double covered = 0; covered < area * coverage;) {
            const uint8_t value[3] = {uint8_t(random()), uint8_t(random()), uint8_t(random())};
            const int count = below(20) == 0 ? 0 : 1 + below(uint32_t(maxRun));
            AddRecord(&picture, value, count);
            covered += count;
        }
        if (below(4) == 0)
            picture.runs.push_back(0x55);
        ASSERT_TRUE(BandsCanScale(SourceOf(picture), thumbHeight));
        const std::vector<uint8_t> expected = Reference(picture, thumbWidth, thumbHeight);
        ASSERT_EQ(Shrink(picture, thumbWidth, thumbHeight, ScaleByAreaAverageFromRuns), expected);
        for (int parts : {1, 2, 5})
            ASSERT_EQ(Shrink(picture, thumbWidth, thumbHeight, InBands(parts)), expected)
                << parts << " parts";
        ASSERT_EQ(Shrink(picture, thumbWidth, thumbHeight), expected);
        // The records in pieces, runs cut between them: from the records,
        // and in bands on one reader or a reader a part.
        PieceSupply pieces;
        pieces.picture = &picture;
        pieces.maxRecords = std::vector<size_t>{1, 3, 50}[size_t(below(3))];
        ASSERT_EQ(Shrink(picture, thumbWidth, thumbHeight,
                         FromPieces(&pieces, false, ScaleByAreaAverageFromRuns)),
                  expected);
        ASSERT_EQ(Shrink(picture, thumbWidth, thumbHeight, FromPieces(&pieces, false, InBands(5))),
                  expected);
        ASSERT_EQ(Shrink(picture, thumbWidth, thumbHeight, FromPieces(&pieces, true, InBands(5))),
                  expected);
        ASSERT_EQ(pieces.open.load(), 0) << "a reader was left open";
    }
}

TEST(ThumbnailScale, BandsTakeRowsOfAMegabyteAndThumbnailRowsThatAPackedSumHolds) {
    struct Case {
        int32_t depth, width, height, thumbHeight;
        bool bands;
    };
    const Case cases[] = {
        {8, 4096, 4096, 256, true}, {24, 4096, 4096, 256, true},
        {8, 1 << 20, 4, 1, true},   {8, (1 << 20) + 4, 4, 1, false}, // a row beyond a megabyte
        {24, 349524, 4, 1, true},   {24, 349528, 4, 1, false},       // 3 bytes a pixel
        {8, 4, 82220, 10, true},  // 8,223 rows in one thumbnail row
        {8, 4, 82240, 10, false}, // 8,225
        {24, 4, 82240, 10, true}, // 32-bit sums at depth 24
        {24, 4, 1 << 30, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " bits, " << c.width << " x " << c.height
                                        << " to a height of " << c.thumbHeight);
        const ThumbnailSource source = {nullptr, 0, c.depth, nullptr, c.width, c.height, nullptr};
        EXPECT_EQ(BandsCanScale(source, c.thumbHeight), c.bands);
    }
}

} // namespace

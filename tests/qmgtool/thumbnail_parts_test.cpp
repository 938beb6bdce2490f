// A thumbnail shrunk in parts on threads of their own: the same bytes as the
// library's reduction of the whole file, whatever the number of parts, for
// records that end early, go on past the picture, or end in a cut record.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "libqmg/qmg.h"
#include "tools/qmgtool/thumbnail_parts.h"

namespace {

// A width x height file of random runs of 0 to maxRun pixels, `coverage`
// times the picture, then `tail` bytes of a cut record.
std::vector<uint8_t> RandomFile(std::mt19937* random, int depth, uint32_t width, uint32_t height,
                                uint32_t maxRun, double coverage, size_t tail) {
    std::vector<uint8_t> file = {uint8_t(depth), 0, 0, 0};
    for (uint32_t side : {width / 4, height / 4})
        for (int shift = 0; shift < 32; shift += 8)
            file.push_back(uint8_t(side >> shift));
    if (depth == 8)
        for (int at = 0; at < QMG_PALETTE_SIZE; ++at)
            file.push_back(uint8_t((*random)()));
    const uint64_t wanted = uint64_t(coverage * double(width) * double(height));
    const size_t recordSize = depth == 8 ? 2 : 4;
    for (uint64_t covered = 0; covered < wanted;) {
        const uint32_t count = (*random)() % (maxRun + 1);
        for (size_t at = 0; at + 1 < recordSize; ++at)
            file.push_back(uint8_t((*random)() % 4));
        file.push_back(uint8_t(count));
        covered += count;
    }
    for (size_t at = 0; at < tail; ++at)
        file.push_back(7);
    return file;
}

TEST(ThumbnailParts, TheSameBytesAsTheWholePicture) {
    const char* const path = "thumbnail_parts.qmg";
    std::mt19937 random(909);
    struct Case {
        int depth;
        uint32_t width, height, limit, maxRun;
        double coverage;
        size_t tail;
    };
    const Case cases[] = {
        {8, 1024, 1024, 256, 3, 1.0, 0},   {24, 1024, 1536, 256, 9, 1.0, 3},
        {8, 2000, 1000, 100, 255, 1.3, 1}, {24, 1200, 1000, 77, 40, 0.4, 0},
        {24, 1028, 1236, 300, 7, 1.0, 0},  {8, 4096, 512, 1024, 2, 0.7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.depth << " bits, " << c.width << " x " << c.height << " in " << c.limit);
        const std::vector<uint8_t> file =
            RandomFile(&random, c.depth, c.width, c.height, c.maxRun, c.coverage, c.tail);
        FILE* stream = std::fopen(path, "wb");
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), stream), file.size());
        ASSERT_EQ(std::fclose(stream), 0);

        uint32_t width = 0, height = 0;
        qmg_fit_size(c.width, c.height, c.limit, &width, &height);
        qmg_decode_options options = QMG_DECODE_OPTIONS_INIT;
        options.width = width;
        options.height = height;
        std::vector<uint8_t> whole(size_t(3) * width * height);
        ASSERT_EQ(qmg_decode_memory(file.data(), file.size(), &options, whole.data(),
                                    ptrdiff_t(3) * width, nullptr),
                  QMG_OK);

        QmgStream opened;
        qmg_status header = QMG_OK;
        ASSERT_EQ(OpenQmgStream(&opened, path, &header), ReadFileOk);
        const unsigned most = ThumbnailParts(opened, height, 8);
        CloseQmgStream(&opened);
        ASSERT_GT(most, 1u) << "a picture that is shrunk in parts";
        for (unsigned parts = 2; parts <= most; parts += 3) {
            SCOPED_TRACE(testing::Message() << parts << " parts");
            QmgStream qmg;
            ASSERT_EQ(OpenQmgStream(&qmg, path, &header), ReadFileOk);
            std::vector<uint8_t> thumbnail(whole.size(), 0xEE);
            ReadFileStatus read = ReadFileShort;
            bool noMemory = true;
            EXPECT_TRUE(
                ScaleInParts(&qmg, thumbnail.data(), width, height, parts, &read, &noMemory));
            EXPECT_EQ(read, ReadFileOk);
            EXPECT_FALSE(noMemory);
            CloseQmgStream(&qmg);
            EXPECT_EQ(thumbnail, whole);
        }
    }
    std::remove(path);
}

// Rows that seldom begin an output row, a small picture, or one read in
// order: one part.
TEST(ThumbnailParts, OnePartWhereTheRowsDoNotAllowMore) {
    const char* const path = "thumbnail_parts_one.qmg";
    struct Case {
        uint32_t width, height, thumbHeight;
        unsigned processors, expected;
    };
    const Case cases[] = {
        {1024, 1024, 256, 8, 8}, // every 4th row begins an output row
        {1024, 1024, 256, 3, 3}, {1024, 1024, 256, 1, 1},
        {1024, 1028, 255, 8, 1}, // 1028 / 255: only row 0 begins one
        {512, 512, 128, 8, 1},   // a quarter of a million pixels
        {4096, 8, 1, 8, 1},      // one output row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " to " << c.thumbHeight
                                        << " rows, " << c.processors);
        std::vector<uint8_t> file = {24, 0, 0, 0};
        for (uint32_t side : {c.width / 4, c.height / 4})
            for (int shift = 0; shift < 32; shift += 8)
                file.push_back(uint8_t(side >> shift));
        FILE* stream = std::fopen(path, "wb");
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), stream), file.size());
        ASSERT_EQ(std::fclose(stream), 0);
        QmgStream qmg;
        qmg_status header = QMG_OK;
        ASSERT_EQ(OpenQmgStream(&qmg, path, &header), ReadFileOk);
        EXPECT_EQ(ThumbnailParts(qmg, c.thumbHeight, c.processors), c.expected);
        CloseQmgStream(&qmg);
    }
    std::remove(path);
}

} // namespace

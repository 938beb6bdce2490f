// The run records in the caller's pieces: decoding any cut of the records
// and of the pixels writes the picture, and the records that a span of
// pixels takes, decoded on their own from the cursor as it stood, are
// those pixels; so a caller can cut the records into bands of rows.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "libqmg_support.h"

namespace {

size_t RunsOffset(const std::vector<uint8_t>& file) {
    return file[0] == 8 ? QMG_HEADER_SIZE + QMG_PALETTE_SIZE : QMG_HEADER_SIZE;
}

// Random pictures, some with records that end early or go on past the
// picture, and a cut record at the end.
std::vector<std::vector<uint8_t>> Pictures(std::mt19937* random) {
    std::vector<std::vector<uint8_t>> files;
    for (int trial = 0; trial < 24; ++trial) {
        const int depth = trial % 2 == 0 ? 8 : 24;
        const uint32_t width = 4 * (1 + (*random)() % 40), height = 4 * (1 + (*random)() % 20);
        const int maxRun = std::vector<int>{1, 3, 16, 255}[(*random)() % 4];
        const double coverage = std::vector<double>{0.3, 1.0, 1.0, 1.3}[(*random)() % 4];
        files.push_back(RandomQmg(random, depth, width, height, maxRun, coverage, (*random)() % 2));
    }
    return files;
}

TEST(LibQmgRuns, AnyCutOfRecordsAndPixelsDecodesThePicture) {
    std::mt19937 random(77);
    for (const std::vector<uint8_t>& file : Pictures(&random)) {
        qmg_info info = QMG_INFO_INIT;
        ASSERT_EQ(qmg_read_header(file.data(), file.size(), &info, nullptr), QMG_OK);
        SCOPED_TRACE(testing::Message() << info.depth << " bits, " << info.width << " x "
                                        << info.height << ", " << file.size() << " bytes");
        const size_t bytesPerPixel = size_t(info.depth / 8);
        const size_t recordSize = info.depth == 8 ? 2 : 4;
        std::vector<uint8_t> pixels(size_t(info.pixel_bytes), 0);
        qmg_run_cursor cursor = QMG_RUN_CURSOR_INIT;
        size_t at = RunsOffset(file);
        size_t filled = 0;
        while (filled < pixels.size()) {
            // Whole records, 0 to 7 of them; 1 to 40 pixels.
            const size_t records = std::min<size_t>((file.size() - at) / recordSize, random() % 8);
            const size_t span =
                std::min<size_t>(pixels.size() - filled, (1 + random() % 40) * bytesPerPixel);
            size_t taken = 0, written = 0;
            ASSERT_EQ(qmg_runs_decode(&cursor, info.depth, file.data() + at, records * recordSize,
                                      pixels.data() + filled, span, &taken, &written),
                      QMG_OK);
            ASSERT_LE(written, span);
            ASSERT_EQ(taken % recordSize, 0u);
            at += taken;
            filled += written;
            if ((file.size() - at) / recordSize == 0 && cursor.left == 0)
                break;
        }
        EXPECT_EQ(pixels,
                  ReferencePixels(file, info.depth == 8 ? QMG_LAYOUT_INDEX : QMG_LAYOUT_BGR));
    }
}

TEST(LibQmgRuns, BandsOfRowsDecodeFromTheirOwnRecords) {
    std::mt19937 random(78);
    for (const std::vector<uint8_t>& file : Pictures(&random)) {
        qmg_info info = QMG_INFO_INIT;
        ASSERT_EQ(qmg_read_header(file.data(), file.size(), &info, nullptr), QMG_OK);
        const std::vector<uint8_t> whole =
            ReferencePixels(file, info.depth == 8 ? QMG_LAYOUT_INDEX : QMG_LAYOUT_BGR);
        const size_t rowSize = size_t(info.width) * size_t(info.depth / 8);
        const size_t recordSize = info.depth == 8 ? 2 : 4;
        // The records cut into bands of 1 to 5 rows, in pieces of any size.
        qmg_run_cursor walk = QMG_RUN_CURSOR_INIT;
        size_t at = RunsOffset(file);
        for (uint32_t top = 0; top < info.height;) {
            const uint32_t rows = std::min<uint32_t>(info.height - top, 1 + random() % 5);
            const qmg_run_cursor start = walk;
            std::vector<uint8_t> records;
            uint64_t needed = uint64_t(rows) * info.width;
            while (needed > 0) {
                const size_t piece = std::min<size_t>(file.size() - at, random() % 9);
                size_t taken = 0;
                uint64_t covered = 0;
                ASSERT_EQ(qmg_runs_span(&walk, info.depth, file.data() + at, piece, needed, &taken,
                                        &covered),
                          QMG_OK);
                ASSERT_LE(taken, piece);
                records.insert(records.end(), file.begin() + ptrdiff_t(at),
                               file.begin() + ptrdiff_t(at + taken));
                at += taken;
                needed -= covered;
                if ((file.size() - at) / recordSize == 0)
                    break; // the records have ended
            }
            // The band alone, from the cursor as it was: its rows, then
            // nothing more of the records.
            qmg_run_cursor cursor = start;
            std::vector<uint8_t> band(rows * rowSize, 0);
            size_t taken = 0, written = 0;
            ASSERT_EQ(qmg_runs_decode(&cursor, info.depth, records.data(), records.size(),
                                      band.data(), band.size(), &taken, &written),
                      QMG_OK);
            EXPECT_EQ(taken, records.size());
            EXPECT_EQ(std::vector<uint8_t>(whole.begin() + ptrdiff_t(top * rowSize),
                                           whole.begin() + ptrdiff_t((top + rows) * rowSize)),
                      band)
                << "band at row " << top;
            EXPECT_EQ(cursor.left, walk.left);
            top += rows;
        }
    }
}

TEST(LibQmgRuns, Arguments) {
    const uint8_t records[4] = {1, 2, 3, 4};
    uint8_t pixels[12];
    size_t taken = 0, written = 0;
    uint64_t covered = 0;
    qmg_run_cursor cursor = QMG_RUN_CURSOR_INIT;
    EXPECT_EQ(qmg_runs_decode(&cursor, 16, records, 4, pixels, 12, &taken, &written),
              QMG_ERR_ARGUMENT);
    EXPECT_EQ(qmg_runs_decode(&cursor, 24, records, 4, pixels, 10, &taken, &written),
              QMG_ERR_ARGUMENT)
        << "not a whole number of pixels";
    EXPECT_EQ(qmg_runs_decode(nullptr, 24, records, 4, pixels, 12, &taken, &written),
              QMG_ERR_ARGUMENT);
    EXPECT_EQ(qmg_runs_decode(&cursor, 24, nullptr, 4, pixels, 12, &taken, &written),
              QMG_ERR_ARGUMENT);
    EXPECT_EQ(qmg_runs_span(&cursor, 8, records, 4, 3, nullptr, &covered), QMG_ERR_ARGUMENT);
    qmg_run_cursor old = cursor;
    old.struct_size = 0;
    EXPECT_EQ(qmg_runs_span(&old, 8, records, 4, 3, &taken, &covered), QMG_ERR_ARGUMENT);
    // 2 + 4 pixels of two records, 3 asked for: the second is cut, 3 owed.
    EXPECT_EQ(qmg_runs_span(&cursor, 8, records, 4, 3, &taken, &covered), QMG_OK);
    EXPECT_EQ(taken, 4u);
    EXPECT_EQ(covered, 3u);
    EXPECT_EQ(cursor.left, 3u);
    EXPECT_EQ(cursor.colour[0], 3);
    EXPECT_EQ(qmg_runs_decode(&cursor, 8, records, 0, pixels, 12, &taken, &written), QMG_OK);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 3), (std::vector<uint8_t>{3, 3, 3}));
}

} // namespace

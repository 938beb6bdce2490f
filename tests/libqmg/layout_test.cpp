// Every colour layout is the BGR decode of the same file with its bytes
// placed: over the corpus and over random pictures wide enough for the run
// decoder's fast loops, whose runs cross the blocks that those loops take
// at a time and the rows that a call decodes one by one, with uncovered
// pixels, claims beyond the picture and cut records.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "libqmg_support.h"
#include "picture_bytes.h"
#include "test_support.h"

namespace {

const StreamCuts WholeRowsAtRandom = {5, 1 << 20, 7, false, 0};
const StreamCuts SmallPiecesWithPadding = {9, 97, 3, true, 3};

// What each layout must hold, from the BGR decode: INDEX, which has no
// colours, against the reference decode.
std::vector<uint8_t> ExpectedPixels(const std::vector<uint8_t>& file,
                                    const std::vector<uint8_t>& bgr, qmg_layout layout) {
    return layout == QMG_LAYOUT_INDEX ? ReferencePixels(file, layout) : FromBgr(bgr, layout);
}

void ExpectEveryLayoutFromBgr(const std::vector<uint8_t>& file, int depth) {
    qmg_status status = QMG_ERR_STATE;
    const std::vector<uint8_t> bgr = DecodeWhole(file, Options(QMG_LAYOUT_BGR), &status);
    ASSERT_EQ(status, QMG_OK);
    ASSERT_EQ(bgr, ReferencePixels(file, QMG_LAYOUT_BGR));
    for (const LayoutCase& layout : AllLayouts) {
        if (layout.layout == QMG_LAYOUT_INDEX && depth == 24)
            continue;
        SCOPED_TRACE(layout.name);
        const std::vector<uint8_t> expected = ExpectedPixels(file, bgr, layout.layout);
        EXPECT_EQ(DecodeWhole(file, Options(layout.layout), &status), expected);
        EXPECT_EQ(status, QMG_OK);
        for (const StreamCuts& cuts : {WholeRowsAtRandom, SmallPiecesWithPadding}) {
            EXPECT_EQ(DecodeStreamed(file, Options(layout.layout), cuts, &status), expected)
                << "pieces up to " << cuts.maxChunk << ", rows up to " << cuts.maxBlock;
            EXPECT_EQ(status, QMG_OK);
        }
    }
}

// Records in stretches of one kind each: single pixels (which the fast
// loops take several at a time), short runs, long runs and empty records,
// covering `coverage` times the picture, then `tailBytes` of a cut record.
std::vector<uint8_t> StretchedQmg(std::mt19937* random, int depth, uint32_t width, uint32_t height,
                                  double coverage, size_t tailBytes) {
    std::vector<uint8_t> palette;
    if (depth == 8)
        for (int i = 0; i < 1024; ++i)
            palette.push_back(uint8_t((*random)()));
    std::vector<uint8_t> runs;
    const double goal = double(width) * height * coverage;
    for (double covered = 0; covered < goal;) {
        const unsigned kind = (*random)() % 4;
        const unsigned records = 1 + (*random)() % 40;
        for (unsigned r = 0; r < records; ++r) {
            const unsigned count = kind == 0   ? 1
                                   : kind == 1 ? 1 + (*random)() % 8
                                   : kind == 2 ? 100 + (*random)() % 156
                                               : ((*random)() % 3 == 0 ? 0 : 1);
            for (int b = 0; b < depth / 8; ++b)
                runs.push_back(uint8_t((*random)()));
            runs.push_back(uint8_t(count));
            covered += count;
        }
    }
    runs.insert(runs.end(), tailBytes, 0x55);
    return QmgFileBytes(uint8_t(depth), width / 4, height / 4, palette, runs);
}

TEST(LibQmgLayouts, CorpusInEveryLayoutIsTheBgrDecode) {
    int files = 0;
    for (const std::string folder : {"good", "bad"})
        for (const ManifestLine& line : ReadManifest(folder)) {
            if (line.outcome != "ok")
                continue;
            SCOPED_TRACE(folder + "/" + line.file);
            bool ok = false;
            const std::vector<uint8_t> file =
                ReadWholeFile(DataPath(folder + "/" + line.file), &ok);
            ASSERT_TRUE(ok);
            ++files;
            ExpectEveryLayoutFromBgr(file, file[0]);
        }
    EXPECT_GT(files, 10);
}

TEST(LibQmgLayouts, RandomPicturesInEveryLayoutAreTheBgrDecode) {
    std::mt19937 random(2027);
    for (int trial = 0; trial < 24; ++trial) {
        const int depth = trial % 2 == 0 ? 8 : 24;
        const uint32_t width = 4 * (1 + random() % 400), height = 4 * (1 + random() % 8);
        const double coverage = std::vector<double>{0.3, 1.0, 1.0, 1.7}[random() % 4];
        const size_t tail = random() % size_t(depth / 8 + 1);
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << depth << " bits, " << width
                                        << " x " << height << ", coverage " << coverage);
        ExpectEveryLayoutFromBgr(StretchedQmg(&random, depth, width, height, coverage, tail),
                                 depth);
    }
}

} // namespace

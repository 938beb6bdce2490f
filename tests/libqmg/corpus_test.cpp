// The corpus of tests/data through the library: each good file to its
// golden pixel hash and summary in every layout, each malformed one to its
// own status and the viewer's text; and reduced sizes byte for byte as the
// thumbnails of today's qmgtool, over the corpus and random pictures that
// take either way of reducing.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "libqmg_support.h"
#include "test_support.h"

namespace {

std::vector<uint8_t> CorpusFile(const std::string& folder, const std::string& name) {
    bool ok = false;
    std::vector<uint8_t> bytes = ReadWholeFile(DataPath(folder + "/" + name), &ok);
    EXPECT_TRUE(ok) << "cannot read " << name;
    return bytes;
}

qmg_summary Summarise(const std::vector<uint8_t>& file, size_t piece) {
    qmg_decoder* decoder = qmg_decoder_new();
    qmg_info info = QMG_INFO_INIT;
    qmg_summary summary = QMG_SUMMARY_INIT;
    qmg_input input = {file.data(), file.size(), 0, 1};
    EXPECT_EQ(qmg_decoder_read_header(decoder, &input, &info), QMG_OK);
    // The records in pieces of `piece` bytes, the end marked on the last.
    for (size_t at = info.header_size; at < file.size() || at == info.header_size; at += piece) {
        const size_t size = std::min(piece, file.size() - at);
        qmg_input part = {file.data() + at, size, 0, at + size == file.size()};
        const qmg_status status = qmg_decoder_summarise(decoder, &part, &summary);
        EXPECT_EQ(status, part.end ? QMG_OK : QMG_NEED_INPUT);
        if (part.end)
            break;
    }
    qmg_decoder_free(decoder);
    return summary;
}

// The reduced picture measured directly over the decoded file, blue, green,
// red.
std::vector<uint8_t> Thumbnail(const std::vector<uint8_t>& file, uint32_t width, uint32_t height) {
    qmg_info info = QMG_INFO_INIT;
    EXPECT_EQ(qmg_read_header(file.data(), file.size(), &info, nullptr), QMG_OK);
    return ReferenceAreaAverage(ReferencePixels(file, QMG_LAYOUT_BGR), info.width, info.height,
                                width, height);
}

// The reduced decode in every colour layout, whole and streamed, against
// the thumbnail.
void CheckReduced(const std::vector<uint8_t>& file, uint32_t width, uint32_t height, uint32_t seed,
                  const std::vector<uint8_t>& thumbnail) {
    SCOPED_TRACE(testing::Message() << "to " << width << " x " << height);
    for (const LayoutCase& layout : AllLayouts) {
        if (layout.layout == QMG_LAYOUT_INDEX)
            continue;
        SCOPED_TRACE(layout.name);
        const qmg_decode_options options = Options(layout.layout, width, height);
        const std::vector<uint8_t> expected = FromBgr(thumbnail, layout.layout);
        qmg_status status = QMG_ERR_STATE;
        ASSERT_EQ(DecodeWhole(file, options, &status), expected);
        ASSERT_EQ(status, QMG_OK);
        // Small pieces of input and blocks of rows, then all the input at
        // once into one row at a time.
        const StreamCuts cuts[] = {
            {seed, size_t(1 + seed % 97), 1 + seed % 5, seed % 2 == 0, size_t(seed % 3)},
            {seed, size_t(1) << 24, 1, seed % 2 != 0, 0}};
        for (const StreamCuts& cut : cuts) {
            ASSERT_EQ(DecodeStreamed(file, options, cut, &status), expected);
            ASSERT_EQ(status, QMG_OK);
        }
        seed = seed * 2654435761u + 1;
    }
}

void CheckReduced(const std::vector<uint8_t>& file, uint32_t width, uint32_t height,
                  uint32_t seed) {
    CheckReduced(file, width, height, seed, Thumbnail(file, width, height));
}

TEST(LibQmgCorpus, GoodFilesDecodeToTheirHashes) {
    for (const std::string folder : {"good", "bad"}) {
        for (const ManifestLine& line : ReadManifest(folder)) {
            if (line.outcome != "ok")
                continue;
            SCOPED_TRACE(folder + "/" + line.file);
            const std::vector<uint8_t> file = CorpusFile(folder, line.file);
            qmg_info info = QMG_INFO_INIT;
            ASSERT_EQ(qmg_read_header(file.data(), file.size(), &info, nullptr), QMG_OK);
            EXPECT_EQ(std::to_string(info.depth), line.fields[0]);
            EXPECT_EQ(std::to_string(info.width), line.fields[1]);
            EXPECT_EQ(std::to_string(info.height), line.fields[2]);
            for (size_t piece : {size_t(1), size_t(3), size_t(1) << 20}) {
                const qmg_summary summary = Summarise(file, piece);
                EXPECT_EQ(std::to_string(summary.records), line.fields[3]);
                EXPECT_EQ(std::to_string(summary.pixels_covered), line.fields[4]);
                EXPECT_EQ(std::to_string(summary.partial_record), line.fields[5]);
                EXPECT_EQ(std::to_string(summary.runs_cut), line.fields[6]);
            }
            const qmg_layout natural = info.depth == 8 ? QMG_LAYOUT_INDEX : QMG_LAYOUT_BGR;
            qmg_status status = QMG_ERR_STATE;
            const std::vector<uint8_t> pixels = DecodeWhole(file, Options(natural), &status);
            ASSERT_EQ(status, QMG_OK);
            EXPECT_EQ(HashText(Fnv1a64(pixels.data(), pixels.size())), line.fields[7]);
            const StreamCuts byteByByte = {7, 1, 1, false, 0};
            EXPECT_EQ(DecodeStreamed(file, Options(natural), byteByByte, &status), pixels);
            for (const LayoutCase& layout : AllLayouts) {
                if (layout.layout == QMG_LAYOUT_INDEX && info.depth == 24)
                    continue;
                EXPECT_EQ(DecodeWhole(file, Options(layout.layout), &status),
                          ReferencePixels(file, layout.layout))
                    << layout.name;
            }
        }
    }
}

TEST(LibQmgCorpus, MalformedFilesEachGiveTheirStatus) {
    const std::map<std::string, qmg_status> statuses = {
        {"QmgHeaderTooShort", QMG_ERR_HEADER_SIZE},
        {"QmgBadDepth", QMG_ERR_HEADER_ID},
        {"QmgPaletteTooShort", QMG_ERR_PALETTE_SIZE},
        {"QmgPictureZeroSize", QMG_ERR_IMAGE_SIZE},
        {"QmgPictureTooLarge", QMG_ERR_IMAGE_SIZE}};
    int refused = 0;
    for (const ManifestLine& line : ReadManifest("bad")) {
        if (line.outcome != "refused")
            continue;
        SCOPED_TRACE(line.file);
        ++refused;
        const std::vector<uint8_t> file = CorpusFile("bad", line.file);
        const qmg_status expected = statuses.at(line.fields.at(0));
        EXPECT_STREQ(qmg_strerror(expected), line.rest.c_str());
        qmg_info info = QMG_INFO_INIT;
        EXPECT_EQ(qmg_read_header(file.data(), file.size(), &info, nullptr), expected);
        qmg_status status = QMG_OK;
        DecodeWhole(file, Options(QMG_LAYOUT_BGR), &status);
        EXPECT_EQ(status, expected);
        uint8_t pixel[4];
        EXPECT_EQ(qmg_decode_memory(file.data(), file.size(), nullptr, pixel, 4, nullptr),
                  expected);
        // Fed a byte at a time, with the end on the last byte or after it.
        for (uint32_t seed : {1u, 2u, 3u}) {
            const StreamCuts cuts = {seed, 1, 1, false, 0};
            EXPECT_TRUE(DecodeStreamed(file, Options(QMG_LAYOUT_BGR), cuts, &status).empty());
            EXPECT_EQ(status, expected);
        }
    }
    EXPECT_GT(refused, 10);
}

TEST(LibQmgCorpus, ReducedSizesAreTheReference) {
    uint32_t seed = 1;
    for (const ManifestLine& line : ReadManifest("good")) {
        SCOPED_TRACE(line.file);
        const std::vector<uint8_t> file = CorpusFile("good", line.file);
        qmg_info info = QMG_INFO_INIT;
        ASSERT_EQ(qmg_read_header(file.data(), file.size(), &info, nullptr), QMG_OK);
        // Every size that fits a square, and a few of other proportions.
        for (uint32_t limit = 1; limit < std::max(info.width, info.height); ++limit) {
            uint32_t width = 0, height = 0;
            qmg_fit_size(info.width, info.height, limit, &width, &height);
            CheckReduced(file, width, height, seed++);
        }
        CheckReduced(file, info.width, 1, seed++);
        CheckReduced(file, 1, info.height, seed++);
        CheckReduced(file, std::max(1u, info.width / 3), std::max(1u, info.height * 2 / 3), seed++);
    }
}

// Random pictures through both ways of reducing: bands for most, the
// records walked directly for rows beyond a mebibyte and for output rows
// of more than 8,223 source rows at 8 bits.
TEST(LibQmgCorpus, RandomPicturesReduceAsTheReference) {
    std::mt19937 random(1616);
    auto below = [&random](uint32_t limit) { return uint32_t(random() % limit); };
    for (int trial = 0; trial < 120; ++trial) {
        // Both depths for each kind below, one cycle of twelve after another.
        const int depth = (trial + trial / 12) % 2 == 0 ? 8 : 24;
        uint32_t width = 4 * (1 + below(80)), height = 4 * (1 + below(50));
        uint32_t thumbWidth = 1 + below(width), thumbHeight = 1 + below(height);
        const int kind = trial % 12;
        if (kind == 3) { // at 8 bits through the records, runs over many rows of many outputs
            width = 4;
            thumbHeight = 2 + below(6);
            height = 4 * (thumbHeight * 2056 + below(1000));
            thumbWidth = 1 + below(4);
        } else if (kind == 5) { // tall: many bands, at 8 bits too many rows for the column sums
            width = 4 * (1 + below(6));
            height = 4 * (2056 + below(3000));
            thumbHeight = 1 + below(3);
            thumbWidth = 1 + below(width);
        } else if (kind == 11) { // rows of more than a mebibyte
            width = 4 * (262145 + below(1000)) / (depth == 8 ? 1 : 3);
            width -= width % 4;
            height = 4;
            thumbWidth = 1 + below(300);
            thumbHeight = 1 + below(4);
        }
        const int maxRun = std::vector<int>{1, 3, 16, 255}[below(4)];
        // Tall pictures stop in a later band or row, so that what follows
        // the records meets sums and band rows of what came before.
        double coverage = std::vector<double>{0.3, 1.0, 1.0, 1.3}[below(4)];
        if (kind == 3 || kind == 5)
            coverage = 0.2 + 0.1 * below(8);
        else if (kind == 11)
            coverage = 0.05;
        SCOPED_TRACE(testing::Message()
                     << "trial " << trial << ": " << depth << " bits, " << width << " x " << height
                     << ", runs up to " << maxRun << ", coverage " << coverage);
        const std::vector<uint8_t> file =
            RandomQmg(&random, depth, width, height, maxRun, coverage, below(2));
        CheckReduced(file, thumbWidth, thumbHeight, uint32_t(random()));
    }
}

// Runs too long to stay inside one output column, over output rows of more
// than 8,223 source rows (through the records, at 8 bits): the walk over
// the records stops at the caller's last row, even inside a run.
TEST(LibQmgCorpus, LongRunsStopAtTheCallersLastRow) {
    std::mt19937 random(8);
    std::vector<uint8_t> file = RandomQmg(&random, 8, 4, 4 * 8224 * 3, 1, 0, 0);
    for (uint32_t pixels = 0; pixels < 4 * 4 * 8224 * 3; pixels += 255)
        file.insert(file.end(), {uint8_t(random()), 255});
    for (uint32_t width : {1u, 3u})
        CheckReduced(file, width, 3, 9);
}

// A file of a few bytes that claims the largest picture reduces in memory
// of its output, as fast as the output.
TEST(LibQmgCorpus, AHugeClaimReducesInLittleMemory) {
    std::mt19937 random(3);
    for (int depth : {8, 24}) {
        const uint32_t height = depth == 8 ? 536870908 : 178956968;
        std::vector<uint8_t> file = RandomQmg(&random, depth, 4, height, 255, 0, 0);
        for (int i = 0; i < 40; ++i) {
            for (int b = 0; b < depth / 8; ++b)
                file.push_back(uint8_t(random()));
            file.push_back(uint8_t(random()));
        }
        uint32_t width = 0, thumbHeight = 0;
        qmg_fit_size(4, height, 256, &width, &thumbHeight);
        // The records cover at most 40 x 255 pixels, the first 2,550 rows;
        // every row after them is uncovered, so the reference reads the
        // rows of a short claim over the same records and then that colour.
        const uint32_t coveredHeight = 2560;
        std::vector<uint8_t> shortClaim = file;
        for (int b = 0; b < 4; ++b)
            shortClaim[8 + size_t(b)] = uint8_t((coveredHeight / 4) >> (8 * b));
        const std::vector<uint8_t> covered = ReferencePixels(shortClaim, QMG_LAYOUT_BGR);
        std::vector<uint8_t> uncovered(3 * 4, 0);
        if (depth == 8)
            for (size_t at = 0; at < uncovered.size(); ++at)
                uncovered[at] = file[QMG_HEADER_SIZE + at % 3];
        const std::vector<uint8_t> thumbnail = ReferenceAreaAverage(
            [&](uint64_t y) { return y < coveredHeight ? &covered[3 * 4 * y] : uncovered.data(); },
            4, height, width, thumbHeight);
        CheckReduced(file, width, thumbHeight, 5, thumbnail);
    }
}

} // namespace

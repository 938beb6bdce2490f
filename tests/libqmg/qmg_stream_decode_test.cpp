// The library's run decoder over pieces (qmg_runs_decode) against one call
// over everything, which is held to the reference decoder: pictures decoded
// a block of pixels at a time from records handed over a chunk of bytes at
// a time (a chunk may end inside a record, as a read may), over a table of
// block and chunk sizes. Every byte must come out as one call over the
// whole picture makes it, including those that no run reaches. The summary
// of records handed over in pieces is the summary of the whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "libqmg/qmg.h"
#include "picture_bytes.h"
#include "tests/support/qmg_picture.h"
#include "tests/support/qmg_reference.h"

namespace {

constexpr uint8_t Untouched = 0xEE;

struct StreamPicture {
    const char* name;
    int32_t depth;
    int32_t width;
    int32_t height;
    std::vector<uint8_t> runs;
};

// Records of random colours with counts drawn from `counts`, standing for
// `pixels` pixels in all (the last count trimmed), then `extraBytes` bytes
// of a partial record.
std::vector<uint8_t> MakeRuns(int32_t depth, uint64_t pixels, const std::vector<int>& counts,
                              size_t extraBytes, uint32_t seed) {
    std::mt19937 random(seed);
    const size_t bpp = size_t(depth / 8);
    std::vector<uint8_t> runs;
    uint64_t made = 0;
    while (made < pixels) {
        int count = counts[random() % counts.size()];
        if (uint64_t(count) > pixels - made)
            count = int(pixels - made);
        for (size_t i = 0; i < bpp; ++i)
            runs.push_back(uint8_t(random()));
        runs.push_back(uint8_t(count));
        made += uint64_t(count);
    }
    for (size_t i = 0; i < extraBytes; ++i)
        runs.push_back(uint8_t(random() | 1));
    return runs;
}

std::vector<StreamPicture> Pictures() {
    std::vector<StreamPicture> pictures;
    for (int32_t depth : {8, 24}) {
        const size_t recordSize = size_t(depth / 8) + 1;
        const uint64_t area = 20 * 12;
        // Every run one pixel: the decoder's four- and two-at-once paths.
        pictures.push_back({"single pixels", depth, 20, 12, MakeRuns(depth, area, {1}, 0, 1)});
        // Runs of up to 255 pixels, so that each crosses several rows and
        // block edges.
        pictures.push_back(
            {"long runs", depth, 20, 12, MakeRuns(depth, area, {255, 254, 7, 200}, 0, 2)});
        // Every length, empty records among them.
        pictures.push_back({"mixed with empty records", depth, 20, 12,
                            MakeRuns(depth, area, {0, 1, 2, 3, 5, 8, 13, 40, 99, 255}, 0, 3)});
        // A partial record after the last whole one, for every length it may have.
        for (size_t extra = 1; extra < recordSize; ++extra)
            pictures.push_back({"partial tail", depth, 20, 12,
                                MakeRuns(depth, area, {1, 17, 64}, extra, uint32_t(10 + extra))});
        // More pixels than the picture: the run at the last pixel is cut,
        // and the records after it are never decoded.
        pictures.push_back(
            {"cut run", depth, 20, 12, MakeRuns(depth, area + 300, {3, 255, 100}, 0, 4)});
        // Fewer pixels: the rest is left as it was.
        pictures.push_back(
            {"uncovered end", depth, 20, 12, MakeRuns(depth, area - 77, {1, 9, 255}, 1, 5)});
        // A picture large enough for the fast loops to run far from the
        // block's end.
        pictures.push_back({"large", depth, 256, 64,
                            MakeRuns(depth, 256 * 64, {1, 1, 1, 1, 2, 30, 255, 0}, 0, 6)});
        pictures.push_back({"no records", depth, 8, 4, {}});
    }
    return pictures;
}

// Decodes from `cursor` into `pixels` (pixelBytes bytes); returns the bytes
// of records taken.
size_t DecodeFrom(qmg_run_cursor* cursor, const uint8_t* runs, size_t runsSize, int32_t depth,
                  uint8_t* pixels, size_t pixelBytes, size_t* written) {
    size_t taken = 0;
    EXPECT_EQ(qmg_runs_decode(cursor, depth, runs, runsSize, pixels, pixelBytes, &taken, written),
              QMG_OK);
    return taken;
}

std::vector<uint8_t> WholeDecode(const StreamPicture& picture) {
    const size_t bpp = size_t(picture.depth / 8);
    std::vector<uint8_t> pixels(size_t(picture.width) * picture.height * bpp, Untouched);
    qmg_run_cursor cursor = QMG_RUN_CURSOR_INIT;
    size_t written = 0;
    DecodeFrom(&cursor, picture.runs.data(), picture.runs.size(), picture.depth, pixels.data(),
               pixels.size(), &written);
    std::vector<uint8_t> reference(pixels.size(), Untouched);
    ReferenceRuns(picture.runs.data(), picture.runs.size(), bpp, reference.data(),
                  reference.size());
    EXPECT_TRUE(pixels == reference) << picture.name;
    return pixels;
}

// Decodes `picture` in blocks of `blockBytes` pixel bytes, handing the
// records over `chunkBytes` at a time; a record cut by a chunk waits, with
// what is not yet taken, for the next chunk.
std::vector<uint8_t> StreamDecode(const StreamPicture& picture, size_t blockBytes,
                                  size_t chunkBytes) {
    const size_t recordSize = size_t(picture.depth / 8) + 1;
    std::vector<uint8_t> pixels(size_t(picture.width) * picture.height * (picture.depth / 8),
                                Untouched);
    qmg_run_cursor cursor = QMG_RUN_CURSOR_INIT;
    std::vector<uint8_t> pending;
    size_t handed = 0;
    for (size_t start = 0; start < pixels.size(); start += blockBytes) {
        const size_t length = std::min(blockBytes, pixels.size() - start);
        size_t filled = 0;
        for (;;) {
            size_t written = 0;
            const size_t taken =
                DecodeFrom(&cursor, pending.data(), pending.size(), picture.depth,
                           pixels.data() + start + filled, length - filled, &written);
            EXPECT_EQ(taken % recordSize, 0u);
            EXPECT_LE(written, length - filled);
            pending.erase(pending.begin(), pending.begin() + ptrdiff_t(taken));
            filled += written;
            if (filled == length)
                break;
            // Short of the block's end only when every whole record is taken.
            EXPECT_LT(pending.size(), recordSize);
            if (handed == picture.runs.size())
                return pixels;
            const size_t more = std::min(chunkBytes, picture.runs.size() - handed);
            pending.insert(pending.end(), picture.runs.begin() + ptrdiff_t(handed),
                           picture.runs.begin() + ptrdiff_t(handed + more));
            handed += more;
        }
    }
    return pixels;
}

// Where two pictures differ first, for a short failure message.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    for (size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i])
            return "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + " instead of " +
                   std::to_string(want[i]);
    return "";
}

TEST(QmgStreamDecode, EveryBlockAndChunkSizeGivesTheWholeDecode) {
    for (const StreamPicture& picture : Pictures()) {
        const size_t bpp = size_t(picture.depth / 8);
        const size_t row = size_t(picture.width) * bpp;
        const size_t whole = row * size_t(picture.height);
        const size_t recordSize = bpp + 1;
        const std::vector<uint8_t> want = WholeDecode(picture);
        // One pixel, a few pixels that are no part of a row, one row, a row
        // and a pixel, several rows, the whole picture.
        const std::vector<size_t> blocks = {bpp,     7 * bpp,   row,  row + bpp,
                                            3 * row, 255 * bpp, whole};
        const std::vector<size_t> chunks = {
            1, 3, recordSize, 5 * recordSize + 1, 1000, picture.runs.size() + 1};
        for (size_t block : blocks)
            for (size_t chunk : chunks) {
                SCOPED_TRACE(std::string(picture.name) + ", depth " +
                             std::to_string(picture.depth) + ", block " + std::to_string(block) +
                             ", chunk " + std::to_string(chunk));
                const std::vector<uint8_t> got = StreamDecode(picture, block, chunk);
                ASSERT_EQ(got.size(), want.size());
                ASSERT_TRUE(got == want) << FirstDifference(got, want);
            }
    }
}

TEST(QmgStreamDecode, CutRunWaitsInTheCursor) {
    // 8 bits: value 7 for 10 pixels, then value 9 for 3, into blocks of 4.
    const std::vector<uint8_t> runs = {7, 10, 9, 3};
    qmg_run_cursor cursor = QMG_RUN_CURSOR_INIT;
    uint8_t block[4];
    size_t written = 0;
    EXPECT_EQ(DecodeFrom(&cursor, runs.data(), runs.size(), 8, block, 4, &written), 2u);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(cursor.colour[0], 7);
    EXPECT_EQ(cursor.left, 6u);
    // The next block is the cut run's alone: no record is taken.
    EXPECT_EQ(DecodeFrom(&cursor, runs.data() + 2, 2, 8, block, 4, &written), 0u);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(cursor.left, 2u);
    // Then its last two pixels and the next record.
    std::memset(block, Untouched, sizeof block);
    EXPECT_EQ(DecodeFrom(&cursor, runs.data() + 2, 2, 8, block, 4, &written), 2u);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(cursor.left, 1u);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 4), (std::vector<uint8_t>{7, 7, 9, 9}));
}

TEST(QmgStreamDecode, TwentyFourBitCutKeepsTheColour) {
    const std::vector<uint8_t> runs = {0x11, 0x22, 0x33, 5};
    qmg_run_cursor cursor = QMG_RUN_CURSOR_INIT;
    uint8_t block[6];
    size_t written = 0;
    EXPECT_EQ(DecodeFrom(&cursor, runs.data(), runs.size(), 24, block, 6, &written), 4u);
    EXPECT_EQ(cursor.left, 3u);
    std::memset(block, Untouched, sizeof block);
    EXPECT_EQ(DecodeFrom(&cursor, nullptr, 0, 24, block, 6, &written), 0u);
    EXPECT_EQ(written, 6u);
    EXPECT_EQ(cursor.left, 1u);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 6),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x11, 0x22, 0x33}));
}

// The records handed to qmg_decoder_summarise in pieces of every size that
// cuts them, the header whole first.
TEST(QmgStreamDecode, SummaryFromPiecesIsTheWholeSummary) {
    for (const StreamPicture& picture : Pictures()) {
        SCOPED_TRACE(picture.name);
        const size_t bpp = size_t(picture.depth / 8);
        const std::vector<uint8_t> file = QmgFileBytes(
            uint8_t(picture.depth), uint32_t(picture.width / 4), uint32_t(picture.height / 4),
            picture.depth == 8 ? TestPalette(1) : std::vector<uint8_t>(), picture.runs);
        const ReferenceRunSummary want =
            ReferenceSummary(picture.runs.data(), picture.runs.size(), bpp,
                             uint64_t(picture.width) * uint64_t(picture.height));
        const qmg_summary whole = SummariseQmgFile(file.data(), file.size());
        EXPECT_EQ(whole.records, want.records);
        EXPECT_EQ(whole.pixels_covered, want.pixelsCovered);
        EXPECT_EQ(whole.partial_record != 0, want.partialRecord);
        EXPECT_EQ(whole.runs_cut != 0, want.runsCut);
        const size_t headerSize = file.size() - picture.runs.size();
        for (size_t piece : {size_t(1), bpp + 1, 3 * (bpp + 1), 3 * (bpp + 1) + 1}) {
            SCOPED_TRACE(piece);
            qmg_decoder* decoder = qmg_decoder_new();
            ASSERT_NE(decoder, nullptr);
            qmg_info info = QMG_INFO_INIT;
            qmg_input head = {file.data(), headerSize, 0, 0};
            ASSERT_EQ(qmg_decoder_read_header(decoder, &head, &info), QMG_OK);
            qmg_summary pieces = QMG_SUMMARY_INIT;
            qmg_status status = QMG_NEED_INPUT;
            for (size_t at = headerSize; status == QMG_NEED_INPUT; at += piece) {
                const size_t size = std::min(piece, file.size() - at);
                qmg_input part = {file.data() + at, size, 0, at + size == file.size()};
                status = qmg_decoder_summarise(decoder, &part, &pieces);
                EXPECT_EQ(part.pos, size);
            }
            qmg_decoder_free(decoder);
            EXPECT_EQ(status, QMG_OK);
            EXPECT_EQ(pieces.records, whole.records);
            EXPECT_EQ(pieces.pixels_covered, whole.pixels_covered);
            EXPECT_EQ(pieces.partial_record, whole.partial_record);
            EXPECT_EQ(pieces.runs_cut, whole.runs_cut);
        }
    }
}

} // namespace

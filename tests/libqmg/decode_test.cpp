// Decoding at full size: small files as byte arrays in every layout, the
// streaming calls against the whole-buffer one however the input and the
// rows are cut, the palette, memory left alone, and every call out of
// order or with a bad argument.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "libqmg_support.h"

namespace {

// A 24-bit header of width x height (multiples of 4) and its records.
std::vector<uint8_t> File24(uint32_t width, uint32_t height, const std::vector<uint8_t>& runs) {
    std::vector<uint8_t> file = {24,
                                 0,
                                 0,
                                 0, // depth
                                 uint8_t(width / 4),
                                 0,
                                 0,
                                 0, // width / 4
                                 uint8_t(height / 4),
                                 0,
                                 0,
                                 0}; // height / 4
    file.insert(file.end(), runs.begin(), runs.end());
    return file;
}

// An 8-bit one: entry 0 is blue 200, green 100, red 40, fourth byte 7;
// entry 1 blue 10, green 20, red 30; entry 255 all 255; the rest zero.
std::vector<uint8_t> File8(uint32_t width, uint32_t height, const std::vector<uint8_t>& runs) {
    std::vector<uint8_t> file = {8, 0, 0, 0, uint8_t(width / 4), 0, 0, 0, uint8_t(height / 4),
                                 0, 0, 0};
    std::vector<uint8_t> palette(1024, 0);
    const uint8_t entries[] = {200, 100, 40, 7, 10, 20, 30, 0};
    std::memcpy(palette.data(), entries, sizeof entries);
    std::memset(&palette[1020], 255, 4);
    file.insert(file.end(), palette.begin(), palette.end());
    file.insert(file.end(), runs.begin(), runs.end());
    return file;
}

// Cuttings to try for a file: byte by byte, in small and large pieces, rows
// one at a time and in blocks, both row orders, with and without padding.
std::vector<StreamCuts> CutsFor(uint32_t height, uint32_t seed) {
    std::vector<StreamCuts> cuts = {
        {seed, 1, 1, false, 0},
        {seed + 1, 1, height, true, 3},
        {seed + 2, 3, 2, false, 5},
        {seed + 3, 7, 3, true, 0},
        {seed + 4, 64, height, false, 1},
        {seed + 5, 1 << 20, 1, true, 2},
        {seed + 6, 1 << 20, height, false, 0},
    };
    return cuts;
}

TEST(LibQmgDecode, SmallFilesInEveryLayout) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        qmg_layout layout;
        std::vector<uint8_t> expected; // the first pixels; the rest as ReferencePixels
    };
    const uint8_t red[4] = {0, 0, 255, 16};
    const Case cases[] = {
        {"16 red pixels in one run", File24(4, 4, {red, red + 4}), QMG_LAYOUT_RGB, {255, 0, 0}},
        {"the same as BGRA", File24(4, 4, {red, red + 4}), QMG_LAYOUT_BGRA, {0, 0, 255, 255}},
        {"runs across a row end and of count 0",
         File8(4, 4, {1, 3, 255, 0, 255, 2, 1, 11}),
         QMG_LAYOUT_INDEX,
         {1, 1, 1, 255, 255, 1, 1, 1}},
        {"uncovered pixels are palette entry 0",
         File8(4, 4, {1, 1}),
         QMG_LAYOUT_RGBA,
         {30, 20, 10, 255, 40, 100, 200, 255}},
        {"and black at 24 bits",
         File24(4, 4, {9, 9, 9, 1}),
         QMG_LAYOUT_BGRA,
         {9, 9, 9, 255, 0, 0, 0, 255}},
        {"a partial record after the last is ignored",
         File24(4, 4, {1, 2, 3, 2, 4, 5, 6}),
         QMG_LAYOUT_BGR,
         {1, 2, 3, 1, 2, 3, 0, 0, 0}},
        {"runs beyond the last pixel are cut",
         File8(4, 4, {1, 255, 255, 255}),
         QMG_LAYOUT_BGR,
         {10, 20, 30}},
        {"no records at all", File8(4, 4, {}), QMG_LAYOUT_BGR, {200, 100, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> reference = ReferencePixels(c.file, c.layout);
        ASSERT_EQ(std::vector<uint8_t>(reference.begin(),
                                       reference.begin() + ptrdiff_t(c.expected.size())),
                  c.expected);
        qmg_status status = QMG_ERR_STATE;
        EXPECT_EQ(DecodeWhole(c.file, Options(c.layout), &status), reference);
        EXPECT_EQ(status, QMG_OK);
        for (const StreamCuts& cuts : CutsFor(4, 1)) {
            EXPECT_EQ(DecodeStreamed(c.file, Options(c.layout), cuts, &status), reference);
            EXPECT_EQ(status, QMG_OK);
        }
    }
}

// Over random pictures of both depths, every layout, every block size from
// one row to all and random pieces of input: the same pixels as the
// whole-buffer decode, which holds to the reference.
TEST(LibQmgDecode, StreamingAgreesWithTheWholeBuffer) {
    std::mt19937 random(61);
    for (int trial = 0; trial < 40; ++trial) {
        const int depth = trial % 2 == 0 ? 8 : 24;
        const uint32_t width = 4 * (1 + random() % 24), height = 4 * (1 + random() % 6);
        const int maxRun = std::vector<int>{1, 5, 60, 255}[random() % 4];
        const double coverage = std::vector<double>{0.4, 1.0, 1.0, 1.5}[random() % 4];
        const std::vector<uint8_t> file =
            RandomQmg(&random, depth, width, height, maxRun, coverage, random() % (depth / 8 + 1));
        for (const LayoutCase& layout : AllLayouts) {
            if (layout.layout == QMG_LAYOUT_INDEX && depth == 24)
                continue;
            SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << depth << " bits, "
                                            << width << " x " << height << ", " << layout.name);
            qmg_status status = QMG_ERR_STATE;
            const std::vector<uint8_t> whole = DecodeWhole(file, Options(layout.layout), &status);
            ASSERT_EQ(status, QMG_OK);
            ASSERT_EQ(whole, ReferencePixels(file, layout.layout));
            for (uint32_t block = 1; block <= height; ++block) {
                const StreamCuts cuts = {uint32_t(random()), 1 + random() % 300, block,
                                         block % 2 == 0, size_t(random() % 4)};
                ASSERT_EQ(DecodeStreamed(file, Options(layout.layout), cuts, &status), whole)
                    << "rows " << block << " at a time, pieces up to " << cuts.maxChunk;
                ASSERT_EQ(status, QMG_OK);
            }
        }
    }
}

// With the input held back: the row that it cuts stays under way in the
// caller's memory, and the call asks for more without having written past
// what the records cover.
TEST(LibQmgDecode, ARowCutByTheInputWaitsForTheRest) {
    const std::vector<uint8_t> file = File8(8, 4, {1, 5, 255, 30});
    std::vector<uint8_t> pixels(32, 0xA5);
    qmg_decoder* decoder = qmg_decoder_new();
    qmg_info info = QMG_INFO_INIT;
    qmg_input head = {file.data(), 1036, 0, 0};
    ASSERT_EQ(qmg_decoder_read_header(decoder, &head, &info), QMG_OK);
    qmg_rows rows = {pixels.data(), 8, 4, 0};
    // The first record and half the second.
    qmg_input part = {file.data() + 1036, 3, 0, 0};
    EXPECT_EQ(qmg_decoder_rows(decoder, &part, &rows), QMG_NEED_INPUT);
    EXPECT_EQ(part.pos, 3u);
    EXPECT_EQ(rows.pos, 0u);
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 6),
              (std::vector<uint8_t>{1, 1, 1, 1, 1, 0xA5}));
    qmg_input rest = {file.data() + 1039, 1, 0, 1};
    EXPECT_EQ(qmg_decoder_rows(decoder, &rest, &rows), QMG_OK);
    EXPECT_TRUE(qmg_decoder_done(decoder));
    EXPECT_EQ(pixels, ReferencePixels(file, QMG_LAYOUT_INDEX));
    qmg_decoder_free(decoder);
}

TEST(LibQmgDecode, LeaveUncoveredKeepsTheCallersMemory) {
    const std::vector<uint8_t> file = File24(8, 4, {1, 2, 3, 10});
    std::vector<uint8_t> pixels(96, 0xA5);
    const qmg_decode_options options = Options(QMG_LAYOUT_BGR, 0, 0, QMG_DECODE_LEAVE_UNCOVERED);
    ASSERT_EQ(qmg_decode_memory(file.data(), file.size(), &options, pixels.data(), 24, nullptr),
              QMG_OK);
    for (size_t at = 0; at < pixels.size(); ++at)
        ASSERT_EQ(pixels[at], at < 30 ? uint8_t(at % 3 + 1) : 0xA5) << at;
    // Only at full size in the natural layout.
    qmg_decode_options colour = Options(QMG_LAYOUT_RGB, 0, 0, QMG_DECODE_LEAVE_UNCOVERED);
    EXPECT_EQ(qmg_decode_memory(file.data(), file.size(), &colour, pixels.data(), 24, nullptr),
              QMG_ERR_ARGUMENT);
    qmg_decode_options reduced = Options(QMG_LAYOUT_BGR, 4, 4, QMG_DECODE_LEAVE_UNCOVERED);
    EXPECT_EQ(qmg_decode_memory(file.data(), file.size(), &reduced, pixels.data(), 12, nullptr),
              QMG_ERR_ARGUMENT);
}

TEST(LibQmgDecode, PaletteInEveryLayout) {
    const std::vector<uint8_t> file = File8(4, 4, {});
    qmg_decoder* decoder = qmg_decoder_new();
    qmg_input input = {file.data(), file.size(), 0, 1};
    qmg_info info = QMG_INFO_INIT;
    uint8_t out[1024];
    EXPECT_EQ(qmg_decoder_palette(decoder, QMG_LAYOUT_BGR, out), QMG_ERR_STATE);
    ASSERT_EQ(qmg_decoder_read_header(decoder, &input, &info), QMG_OK);
    struct Case {
        qmg_layout layout;
        std::vector<uint8_t> first; // entries 0 and 1
        size_t lastAt;              // where entry 255 begins
    };
    const Case cases[] = {
        {QMG_LAYOUT_INDEX, {200, 100, 40, 7, 10, 20, 30, 0}, 1020}, // as the file holds it
        {QMG_LAYOUT_BGR, {200, 100, 40, 10, 20, 30}, 765},
        {QMG_LAYOUT_RGB, {40, 100, 200, 30, 20, 10}, 765},
        {QMG_LAYOUT_BGRA, {200, 100, 40, 255, 10, 20, 30, 255}, 1020},
        {QMG_LAYOUT_RGBA, {40, 100, 200, 255, 30, 20, 10, 255}, 1020},
    };
    for (const Case& c : cases) {
        std::memset(out, 0xA5, sizeof out);
        ASSERT_EQ(qmg_decoder_palette(decoder, c.layout, out), QMG_OK);
        EXPECT_EQ(std::vector<uint8_t>(out, out + c.first.size()), c.first) << int(c.layout);
        EXPECT_EQ(out[c.lastAt], 255);
        if (c.lastAt + 4 < sizeof out) {
            EXPECT_EQ(out[c.lastAt + 3], 0xA5) << "written past 768 bytes";
        }
    }
    EXPECT_EQ(qmg_decoder_palette(decoder, qmg_layout(9), out), QMG_ERR_ARGUMENT);
    qmg_decoder_free(decoder);

    const std::vector<uint8_t> file24 = File24(4, 4, {});
    decoder = qmg_decoder_new();
    input = {file24.data(), file24.size(), 0, 1};
    ASSERT_EQ(qmg_decoder_read_header(decoder, &input, &info), QMG_OK);
    EXPECT_EQ(qmg_decoder_palette(decoder, QMG_LAYOUT_BGR, out), QMG_ERR_STATE);
    qmg_decoder_free(decoder);
}

TEST(LibQmgDecode, LimitIsTheCallers) {
    const std::vector<uint8_t> file = File24(8, 4, {});
    for (uint64_t limit : {uint64_t(31), uint64_t(32), uint64_t(0)}) {
        qmg_decoder* decoder = qmg_decoder_new();
        ASSERT_EQ(qmg_decoder_set_limit(decoder, limit), QMG_OK);
        qmg_input input = {file.data(), file.size(), 0, 1};
        qmg_info info = QMG_INFO_INIT;
        const qmg_status expected = limit == 31 ? QMG_ERR_LIMIT : QMG_OK;
        EXPECT_EQ(qmg_decoder_read_header(decoder, &input, &info), expected) << limit;
        EXPECT_EQ(qmg_decoder_set_limit(decoder, 1), QMG_ERR_STATE) << "set after the header";
        qmg_decoder_free(decoder);
    }
}

// Each misuse has its status, and none of them harms the decoder: the
// picture still comes out whole afterwards. A refused header stays refused.
TEST(LibQmgDecode, CallsOutOfOrderAndBadArguments) {
    const std::vector<uint8_t> file = File8(8, 4, {1, 40});
    uint8_t pixels[128];
    qmg_decoder* decoder = qmg_decoder_new();
    qmg_input input = {file.data(), file.size(), 0, 1};
    qmg_rows rows = {pixels, 8, 4, 0};
    qmg_info info = QMG_INFO_INIT;
    qmg_summary summary = QMG_SUMMARY_INIT;
    EXPECT_EQ(qmg_decoder_rows(decoder, &input, &rows), QMG_ERR_STATE);
    EXPECT_EQ(qmg_decoder_start(decoder, nullptr), QMG_ERR_STATE);
    EXPECT_EQ(qmg_decoder_summarise(decoder, &input, &summary), QMG_ERR_STATE);
    EXPECT_EQ(qmg_decoder_done(decoder), 0);
    qmg_input beyond = {file.data(), 4, 5, 0};
    EXPECT_EQ(qmg_decoder_read_header(decoder, &beyond, &info), QMG_ERR_ARGUMENT);
    EXPECT_EQ(qmg_decoder_read_header(decoder, nullptr, &info), QMG_ERR_ARGUMENT);
    EXPECT_EQ(qmg_decoder_read_header(nullptr, &input, &info), QMG_ERR_ARGUMENT);
    ASSERT_EQ(qmg_decoder_read_header(decoder, &input, &info), QMG_OK);

    struct Case {
        const char* name;
        qmg_decode_options options;
        qmg_status status;
    };
    qmg_decode_options tooShort = Options(QMG_LAYOUT_BGR);
    tooShort.struct_size = offsetof(qmg_decode_options, height);
    const Case starts[] = {
        {"an unknown layout", Options(qmg_layout(7)), QMG_ERR_ARGUMENT},
        {"wider than the picture", Options(QMG_LAYOUT_BGR, 12, 4), QMG_ERR_ARGUMENT},
        {"one side 0", Options(QMG_LAYOUT_BGR, 4, 0), QMG_ERR_ARGUMENT},
        {"indexes at a reduced size", Options(QMG_LAYOUT_INDEX, 4, 4), QMG_ERR_ARGUMENT},
        {"an unknown flag", Options(QMG_LAYOUT_INDEX, 0, 0, 2), QMG_ERR_ARGUMENT},
        {"a struct too short", tooShort, QMG_ERR_ARGUMENT},
        {"the picture's own size, given", Options(QMG_LAYOUT_INDEX, 8, 4), QMG_OK},
    };
    for (const Case& c : starts)
        EXPECT_EQ(qmg_decoder_start(decoder, &c.options), c.status) << c.name;

    qmg_rows badStride = {pixels, 7, 4, 0};
    qmg_rows badPos = {pixels, 8, 4, 5};
    qmg_rows noData = {nullptr, 8, 4, 0};
    EXPECT_EQ(qmg_decoder_rows(decoder, &input, &badStride), QMG_ERR_ARGUMENT);
    EXPECT_EQ(qmg_decoder_rows(decoder, &input, &badPos), QMG_ERR_ARGUMENT);
    EXPECT_EQ(qmg_decoder_rows(decoder, &input, &noData), QMG_ERR_ARGUMENT);
    EXPECT_EQ(qmg_decoder_rows(decoder, &input, nullptr), QMG_ERR_ARGUMENT);
    ASSERT_EQ(qmg_decoder_rows(decoder, &input, &rows), QMG_OK);
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 32), ReferencePixels(file, QMG_LAYOUT_INDEX));
    EXPECT_EQ(qmg_decoder_start(decoder, nullptr), QMG_ERR_STATE);
    EXPECT_EQ(qmg_decoder_summarise(decoder, &input, &summary), QMG_ERR_STATE);
    EXPECT_EQ(qmg_decoder_rows(decoder, &input, &rows), QMG_OK); // done, rows full
    qmg_decoder_free(decoder);

    // 24 bits have no indexes.
    const std::vector<uint8_t> file24 = File24(4, 4, {});
    decoder = qmg_decoder_new();
    input = {file24.data(), file24.size(), 0, 1};
    ASSERT_EQ(qmg_decoder_read_header(decoder, &input, &info), QMG_OK);
    const qmg_decode_options index = Options(QMG_LAYOUT_INDEX);
    EXPECT_EQ(qmg_decoder_start(decoder, &index), QMG_ERR_ARGUMENT);
    qmg_decoder_free(decoder);

    // A refused header is final.
    const std::vector<uint8_t> bad = {16, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    decoder = qmg_decoder_new();
    input = {bad.data(), bad.size(), 0, 0};
    EXPECT_EQ(qmg_decoder_read_header(decoder, &input, &info), QMG_ERR_HEADER_ID);
    EXPECT_EQ(qmg_decoder_read_header(decoder, &input, &info), QMG_ERR_HEADER_ID);
    EXPECT_EQ(qmg_decoder_rows(decoder, &input, &rows), QMG_ERR_HEADER_ID);
    qmg_decoder_free(decoder);
    qmg_decoder_free(nullptr);
}

} // namespace

// The library's header checks, run decoder and run summary, on byte arrays
// and generated run streams: the viewer's policy for malformed data, call by
// call.

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "libqmg/qmg.h"
#include "picture_bytes.h"
#include "tests/support/qmg_picture.h"
#include "tests/support/qmg_reference.h"
#include "test_support.h"

namespace {

// A QMG file with the given header fields and runs; at depth 8 with a
// palette whose fourth bytes are not zero.
std::vector<uint8_t> MakeQmg(uint8_t depth, uint32_t widthField, uint32_t heightField,
                             const std::vector<uint8_t>& runs = {}) {
    return QmgFileBytes(depth, widthField, heightField,
                        depth == 8 ? TestPalette(0) : std::vector<uint8_t>(), runs);
}

qmg_status Parse(const std::vector<uint8_t>& file, qmg_info* header) {
    *header = QMG_INFO_INIT;
    return qmg_read_header(file.data(), file.size(), header, nullptr);
}

// The all-red 4 x 4 picture.
const std::vector<uint8_t> RedPicture = {
    0x18, 0x00, 0x00, 0x00, // depth 24; the other three bytes are ignored
    0x01, 0x00, 0x00, 0x00, // width / 4 = 1
    0x01, 0x00, 0x00, 0x00, // height / 4 = 1
    0x00, 0x00, 0xFF, 0x10, // blue 0, green 0, red 255, 16 pixels
};

// The same header with no runs at all.
const std::vector<uint8_t> NoRunsPicture = {
    0x18, 0x00, 0x00, 0x00, // depth 24
    0x01, 0x00, 0x00, 0x00, // width / 4 = 1
    0x01, 0x00, 0x00, 0x00, // height / 4 = 1
};

TEST(QmgHeader, RedPicture) {
    qmg_info header;
    ASSERT_EQ(Parse(RedPicture, &header), QMG_OK);
    EXPECT_EQ(header.depth, 24);
    EXPECT_EQ(header.width, 4u);
    EXPECT_EQ(header.height, 4u);
    EXPECT_EQ(QmgRowBytes(header), 12u);
    EXPECT_EQ(header.pixel_bytes, 48u);
    EXPECT_EQ(header.header_size, 12u); // no palette: the records follow the header
    EXPECT_EQ(RedPicture.size() - header.header_size, 4u);
}

TEST(QmgHeader, EightBitWithPalette) {
    std::vector<uint8_t> file = MakeQmg(8, 2, 3, {1, 2, 3});
    qmg_info header;
    ASSERT_EQ(Parse(file, &header), QMG_OK);
    EXPECT_EQ(header.depth, 8);
    EXPECT_EQ(QmgRowBytes(header), 8u);
    EXPECT_EQ(header.pixel_bytes, 96u);
    EXPECT_EQ(header.header_size, 1036u); // the palette at 12, the records after it
    EXPECT_EQ(file.size() - header.header_size, 3u);
}

TEST(QmgHeader, OnlyTheLowByteOfTheFirstWordIsTheDepth) {
    std::vector<uint8_t> file = MakeQmg(8, 1, 1);
    file[1] = file[2] = file[3] = 0x7F; // 08 7F 7F 7F
    qmg_info header;
    ASSERT_EQ(Parse(file, &header), QMG_OK);
    EXPECT_EQ(header.depth, 8);

    // And the other way round: a depth byte of 0 is refused whatever follows.
    file = MakeQmg(24, 1, 1);
    file[0] = 0x00;
    file[1] = 0x18;
    EXPECT_EQ(Parse(file, &header), QMG_ERR_HEADER_ID);
}

TEST(QmgHeader, DepthsOtherThan8And24AreRefused) {
    for (int depth : {0, 1, 4, 7, 9, 16, 23, 25, 32, 255}) {
        SCOPED_TRACE(depth);
        std::vector<uint8_t> file = MakeQmg(24, 1, 1, {0, 0, 0xFF, 16});
        file[0] = uint8_t(depth);
        qmg_info header;
        EXPECT_EQ(Parse(file, &header), QMG_ERR_HEADER_ID);
    }
}

// The size arithmetic: 4 x field must be a positive int32, and so must the
// row size and the row size x height, computed without wrapping. A zero
// side and a picture too large are both "image size error".
struct SizeCase {
    uint8_t depth;
    uint32_t widthField;
    uint32_t heightField;
    qmg_status status;
    uint32_t width;
    uint32_t height;
    size_t rowSize;
    uint64_t pixelBytes;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << "depth " << int(c.depth) << ", fields " << c.widthField << " x " << c.heightField;
}

class QmgHeaderSize : public testing::TestWithParam<SizeCase> {};

TEST_P(QmgHeaderSize, Arithmetic) {
    const SizeCase& c = GetParam();
    qmg_info header;
    ASSERT_EQ(Parse(MakeQmg(c.depth, c.widthField, c.heightField), &header), c.status);
    if (c.status != QMG_OK)
        return;
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
    EXPECT_EQ(QmgRowBytes(header), c.rowSize);
    EXPECT_EQ(header.pixel_bytes, c.pixelBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QmgHeaderSize,
    testing::Values(SizeCase{24, 1, 1, QMG_OK, 4, 4, 12, 48},
                    SizeCase{8, 160, 120, QMG_OK, 640, 480, 640, 307200},
                    SizeCase{24, 160, 120, QMG_OK, 640, 480, 1920, 921600},
                    SizeCase{8, 0, 1, QMG_ERR_IMAGE_SIZE}, SizeCase{8, 1, 0, QMG_ERR_IMAGE_SIZE},
                    SizeCase{24, 0, 0, QMG_ERR_IMAGE_SIZE},
                    // A zero side is named before a side beyond int32.
                    SizeCase{24, 0, 0x80000000, QMG_ERR_IMAGE_SIZE},
                    SizeCase{24, 0xFFFFFFFF, 0, QMG_ERR_IMAGE_SIZE},
                    // 4 x field beyond int32, as unsigned and as signed values.
                    SizeCase{24, 0x20000000, 1, QMG_ERR_IMAGE_SIZE},
                    SizeCase{24, 1, 0x20000000, QMG_ERR_IMAGE_SIZE},
                    SizeCase{24, 0x80000000, 1, QMG_ERR_IMAGE_SIZE},
                    SizeCase{8, 0xFFFFFFFF, 1, QMG_ERR_IMAGE_SIZE},
                    // 4 x 0x40000001 is 4 in 32 bits: a wrapping multiply would take it.
                    SizeCase{8, 0x40000001, 1, QMG_ERR_IMAGE_SIZE},
                    SizeCase{8, 0x40000000, 1, QMG_ERR_IMAGE_SIZE},
                    // The largest side alone fits, the picture does not.
                    SizeCase{8, 0x1FFFFFFF, 1, QMG_ERR_IMAGE_SIZE},
                    // Row size: 3 x 715827880 fits in int32, 3 x 715827884 does not.
                    SizeCase{24, 0x0AAAAAAA, 1, QMG_ERR_IMAGE_SIZE},
                    SizeCase{24, 0x0AAAAAAB, 1, QMG_ERR_IMAGE_SIZE},
                    // Row size x height just within int32, and just beyond it.
                    SizeCase{8, 0x4000, 0x1FFF, QMG_OK, 65536, 32764, 65536, 2147221504u},
                    SizeCase{8, 0x4000, 0x2000, QMG_ERR_IMAGE_SIZE},
                    SizeCase{24, 0x1000, 0x2AAA, QMG_OK, 16384, 43688, 49152, 2147352576u},
                    SizeCase{24, 0x1000, 0x2AAB, QMG_ERR_IMAGE_SIZE},
                    // Each factor alone small, the product beyond 32 bits.
                    SizeCase{24, 0x10000, 0x10000, QMG_ERR_IMAGE_SIZE}));

TEST(QmgHeader, ChecksComeInOrder) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        qmg_status status;
    };
    std::vector<uint8_t> depth16 = MakeQmg(16, 0, 0);
    std::vector<uint8_t> eightBitZeroWidth = MakeQmg(8, 0, 1);
    const Case cases[] = {
        {"no bytes", {}, QMG_ERR_HEADER_SIZE},
        {"11 bytes", std::vector<uint8_t>(RedPicture.begin(), RedPicture.begin() + 11),
         QMG_ERR_HEADER_SIZE},
        {"length before depth", {16, 0, 0, 0, 1}, QMG_ERR_HEADER_SIZE},
        {"depth before size", depth16, QMG_ERR_HEADER_ID},
        {"12 bytes of depth 8",
         std::vector<uint8_t>(eightBitZeroWidth.begin(), eightBitZeroWidth.begin() + 12),
         QMG_ERR_PALETTE_SIZE},
        {"1035 bytes of depth 8",
         std::vector<uint8_t>(eightBitZeroWidth.begin(), eightBitZeroWidth.begin() + 1035),
         QMG_ERR_PALETTE_SIZE},
        {"palette whole, then size", eightBitZeroWidth, QMG_ERR_IMAGE_SIZE},
        {"12 bytes of depth 24", NoRunsPicture, QMG_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qmg_info header;
        EXPECT_EQ(Parse(c.file, &header), c.status);
    }
}

// The decoder on small streams, pixels filled with a mark first so that
// what it leaves alone shows.
constexpr uint8_t Untouched = 0xEE;

// One qmg_runs_decode over all the records from a fresh cursor.
qmg_status Runs(const uint8_t* runs, size_t runsSize, int depth, uint8_t* pixels,
                size_t pixelBytes) {
    qmg_run_cursor cursor = QMG_RUN_CURSOR_INIT;
    size_t taken = 0, written = 0;
    return qmg_runs_decode(&cursor, depth, runs, runsSize, pixels, pixelBytes, &taken, &written);
}

std::vector<uint8_t> DecodeInto(size_t pixelBytes, int32_t depth, const std::vector<uint8_t>& runs,
                                qmg_status status = QMG_OK) {
    std::vector<uint8_t> pixels(pixelBytes, Untouched);
    EXPECT_EQ(Runs(runs.data(), runs.size(), depth, pixels.data(), pixels.size()), status);
    return pixels;
}

TEST(QmgRuns, RowsFollowEachOther) {
    // An 8-bit picture 8 pixels wide, 4 rows.
    std::vector<uint8_t> pixels = DecodeInto(32, 8,
                                             {
                                                 5, 10, // value 5, 10 pixels: row 0 and 2 of row 1
                                                 6, 0,  // value 6, no pixel
                                                 7, 6,  // value 7, the rest of row 1
                                             });
    std::vector<uint8_t> want(32, Untouched);
    std::memset(want.data(), 5, 10);
    std::memset(want.data() + 10, 7, 6);
    EXPECT_EQ(pixels, want);
}

TEST(QmgRuns, ColourBytesInFileOrder) {
    std::vector<uint8_t> pixels = DecodeInto(48, 24,
                                             {
                                                 0x00, 0x00, 0xFF, 0x10, // pure red, 16 pixels
                                             });
    for (size_t i = 0; i < pixels.size(); i += 3) {
        EXPECT_EQ(pixels[i], 0x00);
        EXPECT_EQ(pixels[i + 1], 0x00);
        EXPECT_EQ(pixels[i + 2], 0xFF);
    }

    pixels = DecodeInto(12, 24,
                        {
                            0x11, 0x22, 0x33, 0x01, // blue 11, green 22, red 33, 1 pixel
                            0x44, 0x55, 0x66, 0x00, // nothing
                            0x77, 0x88, 0x99, 0x02, // 2 pixels
                        });
    EXPECT_EQ(pixels, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x77, 0x88, 0x99, 0x77, 0x88, 0x99,
                                            Untouched, Untouched, Untouched}));
}

TEST(QmgRuns, CountOf255) {
    for (int32_t depth : {8, 24}) {
        SCOPED_TRACE(depth);
        size_t bpp = size_t(depth / 8);
        std::vector<uint8_t> runs =
            depth == 8 ? std::vector<uint8_t>{9, 255} : std::vector<uint8_t>{9, 9, 9, 255};
        std::vector<uint8_t> pixels = DecodeInto(1024 * bpp, depth, runs);
        for (size_t i = 0; i < pixels.size(); ++i)
            ASSERT_EQ(pixels[i], i < 255 * bpp ? 9 : Untouched) << "byte " << i;
    }
}

TEST(QmgRuns, PartialRecordAtTheEndIsIgnored) {
    EXPECT_EQ(DecodeInto(8, 8, {3, 2, 4}),
              (std::vector<uint8_t>{3, 3, Untouched, Untouched, Untouched, Untouched, Untouched,
                                    Untouched}));
    for (size_t extra = 1; extra < 4; ++extra) {
        SCOPED_TRACE(extra);
        std::vector<uint8_t> runs = {1, 2, 3, 1, 9, 9, 9};
        runs.resize(4 + extra);
        std::vector<uint8_t> pixels = DecodeInto(6, 24, runs);
        EXPECT_EQ(pixels, (std::vector<uint8_t>{1, 2, 3, Untouched, Untouched, Untouched}));
    }
}

TEST(QmgRuns, RunsAreCutAtTheLastPixel) {
    EXPECT_EQ(DecodeInto(4, 8, {1, 3, 2, 200, 3, 255}), (std::vector<uint8_t>{1, 1, 1, 2}));
    EXPECT_EQ(DecodeInto(6, 24, {1, 2, 3, 255, 4, 5, 6, 255}),
              (std::vector<uint8_t>{1, 2, 3, 1, 2, 3}));
    // A span that is not a whole number of pixels is refused: no partial
    // pixel, and no pixel at all.
    EXPECT_EQ(DecodeInto(5, 24, {1, 2, 3, 9}, QMG_ERR_ARGUMENT),
              std::vector<uint8_t>(5, Untouched));
}

TEST(QmgRuns, NothingToDo) {
    EXPECT_EQ(DecodeInto(16, 8, {}), std::vector<uint8_t>(16, Untouched));
    EXPECT_EQ(DecodeInto(16, 8, {4, 0, 5, 0, 6, 0}), std::vector<uint8_t>(16, Untouched));
    std::vector<uint8_t> none;
    EXPECT_EQ(DecodeInto(0, 8, {1, 255}), none);
    EXPECT_EQ(DecodeInto(0, 24, {1, 2, 3, 255}), none);
    EXPECT_EQ(DecodeInto(16, 16, {1, 255}, QMG_ERR_ARGUMENT), std::vector<uint8_t>(16, Untouched));
}

// Streams whose runs end anywhere: before the last pixel (pixels left as
// they were), exactly on it, past it; long and short runs, counts of 0,
// long stretches of single pixels, partial records. Guard bytes on both sides show any store
// outside the pixels; under AddressSanitizer the exact-sized runs show any read outside.
TEST(QmgRuns, MatchesTheReferenceDecoder) {
    std::mt19937 rng(12345);
    constexpr size_t Guard = 128;
    for (int trial = 0; trial < 3000; ++trial) {
        int32_t depth = trial % 2 == 0 ? 8 : 24;
        size_t bpp = size_t(depth / 8);
        size_t pixelBytes = rng() % 4 == 0 ? rng() % 64 : rng() % 6000;
        pixelBytes -= pixelBytes % bpp; // whole pixels; a part is refused above
        int style = int(rng() % 6);
        size_t wanted = (pixelBytes / bpp) * (rng() % 3 == 0 ? 2 : 1) + rng() % 700;
        std::vector<uint8_t> runs;
        size_t pixels = 0;
        while (pixels < wanted) {
            uint8_t count = 0;
            switch (style) {
            case 0:
                count = uint8_t(1 + rng() % 3);
                break;
            case 1:
                count = uint8_t(1 + rng() % 64);
                break;
            case 2:
                count = uint8_t(rng() % 2 == 0 ? 255 : rng() % 256);
                break;
            case 3:
                count = uint8_t(rng() % 4 == 0 ? 0 : rng() % 20);
                break;
            case 4:
                count = uint8_t(rng() % 8 == 0 ? rng() % 256 : 1);
                break;
            default:
                count = uint8_t(rng() % 256);
                break;
            }
            for (size_t b = 0; b < bpp; ++b)
                runs.push_back(uint8_t(rng()));
            runs.push_back(count);
            pixels += count;
        }
        if (rng() % 4 == 0)
            runs.resize(runs.size() - rng() % (bpp + 1));
        if (rng() % 8 == 0)
            for (int i = 0; i < 40; ++i)
                runs.insert(runs.end(), bpp + 1, 0); // a trail of count-0 records

        std::vector<uint8_t> got(pixelBytes + 2 * Guard);
        for (size_t i = 0; i < got.size(); ++i)
            got[i] = uint8_t(i * 31 + 7);
        std::vector<uint8_t> want = got;
        std::vector<uint8_t> exactRuns(runs);
        ASSERT_EQ(Runs(exactRuns.data(), exactRuns.size(), depth, got.data() + Guard, pixelBytes),
                  QMG_OK);
        ReferenceRuns(runs.data(), runs.size(), bpp, want.data() + Guard, pixelBytes);
        ASSERT_EQ(got, want) << "trial " << trial << ", depth " << depth << ", " << pixelBytes
                             << " pixel bytes, " << runs.size() << " bytes of runs";
    }
}

qmg_summary Summarise(const std::vector<uint8_t>& file) {
    qmg_info header;
    EXPECT_EQ(Parse(file, &header), QMG_OK);
    return SummariseQmgFile(file.data(), file.size());
}

TEST(QmgSummary, Cases) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        uint64_t records;
        uint64_t pixelsCovered;
        bool partialRecord;
        bool runsCut;
    };
    const Case cases[] = {
        {"red 4 x 4", RedPicture, 1, 16, false, false},
        {"no runs", NoRunsPicture, 0, 0, false, false},
        {"8-bit, no runs", MakeQmg(8, 1, 1), 0, 0, false, false},
        {"row wrap", MakeQmg(8, 2, 1, {5, 10, 6, 0, 7, 6}), 3, 16, false, false},
        {"odd tail", MakeQmg(8, 1, 1, {5, 10, 6}), 1, 10, true, false},
        {"24-bit partial", MakeQmg(24, 1, 1, {1, 2, 3, 4, 5, 6}), 1, 4, true, false},
        {"exactly full", MakeQmg(8, 1, 1, {1, 8, 2, 8}), 2, 16, false, false},
        {"one past", MakeQmg(8, 1, 1, {1, 8, 2, 9}), 2, 16, false, true},
        {"far past", MakeQmg(24, 1, 1, {1, 2, 3, 255, 1, 2, 3, 255, 9}), 2, 16, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qmg_summary summary = Summarise(c.file);
        EXPECT_EQ(summary.records, c.records);
        EXPECT_EQ(summary.pixels_covered, c.pixelsCovered);
        EXPECT_EQ(summary.partial_record != 0, c.partialRecord);
        EXPECT_EQ(summary.runs_cut != 0, c.runsCut);
    }
}

TEST(QmgFile, RedPicture) {
    QmgPicture picture;
    ASSERT_EQ(DecodeQmgFile(RedPicture.data(), RedPicture.size(), &picture), QMG_OK);
    EXPECT_EQ(picture.header.width, 4u);
    EXPECT_EQ(picture.header.height, 4u);
    EXPECT_TRUE(picture.palette.empty());
    std::vector<uint8_t> red;
    for (int i = 0; i < 16; ++i)
        red.insert(red.end(), {0x00, 0x00, 0xFF});
    EXPECT_EQ(picture.pixels, red);
}

// Pixels that no run reaches: black at depth 24, index 0 at depth 8, and
// palette entry 0 when the rows are colours.
TEST(QmgFile, UncoveredPixels) {
    QmgPicture picture;
    ASSERT_EQ(DecodeQmgFile(NoRunsPicture.data(), NoRunsPicture.size(), &picture), QMG_OK);
    EXPECT_EQ(picture.pixels, std::vector<uint8_t>(48, 0));

    const std::vector<uint8_t> file = MakeQmg(8, 1, 1, {7, 5}); // 5 of 16 pixels
    ASSERT_EQ(DecodeQmgFile(file.data(), file.size(), &picture), QMG_OK);
    std::vector<uint8_t> indices(16, 0);
    std::memset(indices.data(), 7, 5);
    EXPECT_EQ(picture.pixels, indices);

    std::vector<uint8_t> bgr(16 * 3, Untouched);
    qmg_decode_options options = QMG_DECODE_OPTIONS_INIT;
    ASSERT_EQ(qmg_decode_memory(file.data(), file.size(), &options, bgr.data(), 12, nullptr),
              QMG_OK);
    for (size_t p = 0; p < 16; ++p) {
        SCOPED_TRACE(p);
        const uint8_t* entry = &file[12 + 4 * (p < 5 ? 7 : 0)];
        EXPECT_EQ(std::vector<uint8_t>(bgr.begin() + 3 * p, bgr.begin() + 3 * p + 3),
                  std::vector<uint8_t>(entry, entry + 3));
    }
}

TEST(QmgFile, PaletteIsCopiedWithItsFourthBytes) {
    std::vector<uint8_t> file = MakeQmg(8, 1, 1, {255, 16});
    QmgPicture picture;
    ASSERT_EQ(DecodeQmgFile(file.data(), file.size(), &picture), QMG_OK);
    EXPECT_EQ(picture.palette, std::vector<uint8_t>(file.begin() + 12, file.begin() + 1036));
    EXPECT_NE(picture.palette[3], 0); // a fourth byte, not zero
    EXPECT_EQ(picture.pixels, std::vector<uint8_t>(16, 255));
}

TEST(QmgFile, RefusalLeavesThePictureAlone) {
    QmgPicture picture;
    ASSERT_EQ(DecodeQmgFile(RedPicture.data(), RedPicture.size(), &picture), QMG_OK);
    std::vector<uint8_t> bad = RedPicture;
    bad[0] = 16;
    EXPECT_EQ(DecodeQmgFile(bad.data(), bad.size(), &picture), QMG_ERR_HEADER_ID);
    EXPECT_EQ(picture.header.depth, 24);
    EXPECT_EQ(picture.pixels.size(), 48u);
    EXPECT_EQ(picture.pixels[2], 0xFF);
}

} // namespace

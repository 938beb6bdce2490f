// The BMP writer: header arithmetic, the bytes of small files, row order,
// the restored height, failing streams, and a round trip through a reader of
// this test's own.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "export/bmp_format.h"
#include "tests/support/qmg_picture.h"
#include "test_support.h"

namespace {

// A surface as the viewer holds it: info header, colour table, pixels.
struct TestSurface {
    std::vector<uint8_t> info; // 40 bytes + 4 x colour count
    std::vector<uint8_t> bits;
    // Positive for both row orders. The order itself is only in the sign of biHeight inside info.
    int32_t height;
};

TestSurface MakeSurface(int32_t width, int32_t height, int32_t depth, bool topDown) {
    TestSurface surface;
    surface.height = height;
    surface.info.resize(BitmapInfoHeaderSize + 4 * SurfaceColourCount(depth));
    PutSurfaceBitmapInfo(surface.info.data(), width, height, depth, topDown, nullptr);
    // The pattern is written after the header call, so it is what the table finally holds. An
    // 8-bit surface has 40 + 1024 bytes here; a 24-bit one stops at 40 and the loop does nothing.
    for (size_t i = BitmapInfoHeaderSize; i < surface.info.size(); ++i)
        surface.info[i] = uint8_t(i * 13 + 1); // fourth bytes not zero either
    // Includes the fill bytes at the end of each row. They get the pattern too, so a test can see
    // that they are copied from memory and not written as zeros.
    surface.bits.resize(size_t(SurfaceRowSize(width, depth)) * size_t(height));
    for (size_t i = 0; i < surface.bits.size(); ++i)
        surface.bits[i] = uint8_t(i * 7 + 5);
    return surface;
}

int32_t InfoHeight(const TestSurface& surface) {
    return int32_t(Le32At(surface.info, 8));
}

// Without the last argument, a failed write fails the test; with it, the result goes to the
// caller. The stream is closed before the file is read back, because bytes still in its buffer
// would otherwise be missing.
std::vector<uint8_t> WriteToFile(const std::string& path, TestSurface* surface,
                                 bool* whole = nullptr) {
    FILE* stream = std::fopen(path.c_str(), "wb");
    EXPECT_NE(stream, nullptr) << path;
    if (stream == nullptr)
        return {};
    bool written =
        WriteBmpStream(stream, surface->info.data(), surface->bits.data(), surface->height);
    EXPECT_EQ(std::fclose(stream), 0);
    if (whole != nullptr)
        *whole = written;
    else
        EXPECT_TRUE(written);
    return ReadWholeFile(path);
}

TEST(BmpArithmetic, RowSize) {
    struct Case {
        int32_t width;
        int32_t depth;
        int64_t rowSize;
    };
    // A row is its bits rounded up to whole 32-bit units. 101 x 24 is 2424 bits, which takes 76
    // units or 304 bytes. The widest case has 51539607528 bits, far beyond 32 bits, so the product
    // has to be formed in 64.
    const Case cases[] = {
        {101, 24, 304},
        {3, 8, 4},
        {9, 4, 8},
        {640, 8, 640},
        {4, 24, 12},
        {1, 1, 4},
        {33, 1, 8},
        {0, 24, 0},
        {1, 32, 4},
        {2, 24, 8},
        // Computed in 64 bits: no wrap for the widest int32.
        {0x7FFFFFFF, 24, 6442450944},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.depth);
        EXPECT_EQ(SurfaceRowSize(c.width, c.depth), c.rowSize);
    }
    EXPECT_EQ(SurfaceColourCount(8), 256u);
    EXPECT_EQ(SurfaceColourCount(4), 16u);
    // Depth 1 gives no table here, unlike 4 and 8, so a count derived as 2 to the power of the
    // depth would be wrong for it.
    for (int32_t depth : {0, 1, 16, 24, 32})
        EXPECT_EQ(SurfaceColourCount(depth), 0u) << depth;
}

TEST(BmpArithmetic, InfoHeaderFields) {
    uint8_t bytes[BitmapInfoHeaderSize];
    PutSurfaceBitmapInfo(bytes, 101, 3, 24, true, nullptr);
    // Copied because the little-endian readers take a vector; the array is filled again below and
    // the copy has to be renewed each time.
    std::vector<uint8_t> info(bytes, bytes + sizeof bytes);
    EXPECT_EQ(Le32At(info, 0), 40u);         // biSize
    EXPECT_EQ(Le32At(info, 4), 101u);        // biWidth
    EXPECT_EQ(int32_t(Le32At(info, 8)), -3); // biHeight, top-down
    EXPECT_EQ(Le16At(info, 12), 1u);         // biPlanes
    EXPECT_EQ(Le16At(info, 14), 24u);        // biBitCount
    EXPECT_EQ(Le32At(info, 16), 0u);         // biCompression
    EXPECT_EQ(Le32At(info, 20), 912u);       // biSizeImage: 304 x 3
    EXPECT_EQ(Le32At(info, 24), 0u);         // biXPelsPerMeter
    EXPECT_EQ(Le32At(info, 28), 0u);         // biYPelsPerMeter
    EXPECT_EQ(Le32At(info, 32), 0u);         // biClrUsed
    EXPECT_EQ(Le32At(info, 36), 0u);         // biClrImportant

    PutSurfaceBitmapInfo(bytes, 640, 300, 8, false, nullptr);
    info.assign(bytes, bytes + sizeof bytes);
    EXPECT_EQ(int32_t(Le32At(info, 8)), 300);
    EXPECT_EQ(Le32At(info, 20), 640u * 300u);
    EXPECT_EQ(Le32At(info, 32), 256u);
    EXPECT_EQ(Le32At(info, 36), 256u);
    // The same picture in the other row order: the sign of the height must follow the flag.
    PutSurfaceBitmapInfo(bytes, 640, 300, 8, true, nullptr);
    info.assign(bytes, bytes + sizeof bytes);
    EXPECT_EQ(int32_t(Le32At(info, 8)), -300);
}

TEST(BmpArithmetic, FileHeaderBytes) {
    uint8_t header[BmpFileHeaderSize];
    // The arguments are the colour count and the image size. 14 + 40 + 4 x 256 gives the pixel
    // offset 1078, and 8 pixel bytes more give 1086, which is 0x043E and stands as 3E 04 in
    // little-endian order.
    PutBmpFileHeader(header, 256, 8);
    const uint8_t eightBit[BmpFileHeaderSize] = {
        'B',  'M',              // bfType
        0x3E, 0x04, 0x00, 0x00, // bfSize 1086
        0x00, 0x00,             // bfReserved1
        0x00, 0x00,             // bfReserved2
        0x36, 0x04, 0x00, 0x00, // bfOffBits 1078
    };
    EXPECT_EQ(0, std::memcmp(header, eightBit, sizeof header));
    PutBmpFileHeader(header, 0, 24);
    const uint8_t twentyFourBit[BmpFileHeaderSize] = {
        'B',  'M',              // bfType
        0x4E, 0x00, 0x00, 0x00, // bfSize 78
        0x00, 0x00, 0x00, 0x00, // reserved
        0x36, 0x00, 0x00, 0x00, // bfOffBits 54
    };
    EXPECT_EQ(0, std::memcmp(header, twentyFourBit, sizeof header));
}

// The rows of `surface` as they must stand in the file: bottom row first.
std::vector<uint8_t> BottomUpRows(const TestSurface& surface, bool topDown) {
    // The row size, fill bytes included, comes from the surface's own memory instead of the
    // function under test. The height must not be 0.
    size_t rowSize = surface.bits.size() / size_t(surface.height);
    if (!topDown)
        return surface.bits;
    std::vector<uint8_t> rows;
    // For a top-down surface the last row in memory is the bottom of the picture, so the copy runs
    // backwards by rows while the bytes within a row keep their order.
    for (int32_t row = surface.height - 1; row >= 0; --row)
        rows.insert(rows.end(), surface.bits.begin() + long(row * rowSize),
                    surface.bits.begin() + long((row + 1) * rowSize));
    return rows;
}

struct SmallFileCase {
    const char* what;
    int32_t width;
    int32_t height;
    int32_t depth;
    bool topDown;
    uint32_t fileSize;
    uint32_t offBits;
    uint32_t sizeImage;
};

// gtest finds this by its signature and prints the case's name in messages in place of its raw
// bytes.
void PrintTo(const SmallFileCase& c, std::ostream* out) {
    *out << c.what;
}

class BmpSmallFile : public testing::TestWithParam<SmallFileCase> {};

TEST_P(BmpSmallFile, Bytes) {
    const SmallFileCase& c = GetParam();
    TestSurface surface = MakeSurface(c.width, c.height, c.depth, c.topDown);
    // Taken before the write, because the writer works on the surface's own header and the test
    // must notice if it is not put back.
    std::vector<uint8_t> infoBefore = surface.info;
    std::vector<uint8_t> file = WriteToFile(ScratchFolder() + "/out.bmp", &surface);

    ASSERT_EQ(file.size(), c.fileSize);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Le32At(file, 2), c.fileSize);
    EXPECT_EQ(Le32At(file, 6), 0u);
    EXPECT_EQ(Le32At(file, 10), c.offBits);
    // Info header fields lie 14 bytes further on in the file: biHeight at 8 becomes 22, and
    // biSizeImage at 20 becomes 34.
    EXPECT_EQ(int32_t(Le32At(file, 22)), c.height) << "biHeight is always positive";
    EXPECT_EQ(Le32At(file, 34), c.sizeImage);
    // Info header and table byte for byte as the surface holds them, but
    // for the height.
    std::vector<uint8_t> want = infoBefore;
    // Replaces the four height bytes with the positive value, lowest byte first. For a top-down
    // height of 3, FD FF FF FF becomes 03 00 00 00.
    for (int i = 0; i < 4; ++i)
        want[8 + size_t(i)] = uint8_t(uint32_t(c.height) >> (8 * i));
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 14, file.begin() + long(c.offBits)), want);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + long(c.offBits), file.end()),
              BottomUpRows(surface, c.topDown));
    EXPECT_EQ(surface.info, infoBefore) << "biHeight must be restored";
}

// The sizes follow from the padding: 5 pixels at 24 bits take 15 bytes, stored as 16, so three
// rows give 48 and the file 102. With one row the order cannot matter, but the sign of the height
// still has to be turned. The names label the tests and must differ from each other.
INSTANTIATE_TEST_SUITE_P(
    Cases, BmpSmallFile,
    testing::Values(SmallFileCase{"eight_bit_4x2", 4, 2, 8, true, 1086, 1078, 8},
                    SmallFileCase{"twenty_four_bit_4x2", 4, 2, 24, true, 78, 54, 24},
                    // Each row carries one byte after its 3 pixels, from memory.
                    SmallFileCase{"eight_bit_width_3", 3, 2, 8, true, 1086, 1078, 8},
                    SmallFileCase{"twenty_four_bit_5x3", 5, 3, 24, true, 102, 54, 48},
                    SmallFileCase{"bottom_up_8_bit", 4, 3, 8, false, 1090, 1078, 12},
                    SmallFileCase{"bottom_up_24_bit", 3, 3, 24, false, 90, 54, 36},
                    SmallFileCase{"one_row", 8, 1, 24, true, 78, 54, 24}),
    [](const testing::TestParamInfo<SmallFileCase>& param) { return param.param.what; });

TEST(BmpWrite, TopRowOfMemoryIsLastInTheFile) {
    TestSurface surface = MakeSurface(4, 3, 8, true);
    // One value for each row, and 4 bytes a row without fill, so the first byte at 1078, 1082 and
    // 1086 tells which row of memory was written there.
    for (size_t row = 0; row < 3; ++row)
        std::memset(surface.bits.data() + row * 4, int(0xA0 + row), 4);
    std::vector<uint8_t> file = WriteToFile(ScratchFolder() + "/out.bmp", &surface);
    ASSERT_EQ(file.size(), 1078u + 12u);
    EXPECT_EQ(file[1078], 0xA2); // bottom row of the picture first
    EXPECT_EQ(file[1082], 0xA1);
    EXPECT_EQ(file[1086], 0xA0); // the top row last
    EXPECT_EQ(int32_t(Le32At(surface.info, 8)), -3);
}

TEST(BmpWrite, SavingTwiceGivesIdenticalFiles) {
    TestSurface surface = MakeSurface(12, 5, 24, true);
    std::string folder = ScratchFolder();
    std::string first = folder + "/first.bmp";
    std::string second = folder + "/second.bmp";
    // Compared with StagedFileDone here and with BmpSaved in the staged file tests, so the two
    // constants need the same value.
    ASSERT_EQ(SaveBmpFile(first.c_str(), surface.info.data(), surface.bits.data(), 5, true),
              StagedFileDone);
    // The writer learns the row order from the sign of this height. If the first save left it at
    // 5, the second would take the surface for a bottom-up one and write the rows the other way
    // round.
    EXPECT_EQ(InfoHeight(surface), -5);
    ASSERT_EQ(SaveBmpFile(second.c_str(), surface.info.data(), surface.bits.data(), 5, true),
              StagedFileDone);
    EXPECT_EQ(InfoHeight(surface), -5);
    std::vector<uint8_t> a = ReadWholeFile(first);
    EXPECT_EQ(a.size(), 54u + 36u * 5u);
    EXPECT_EQ(a, ReadWholeFile(second));
}

// A reader of this test's own: the pixels of an uncompressed 8- or 24-bit
// BMP as blue, green, red triples, top row first; empty when malformed.
std::vector<uint8_t> ReadBmpColours(const std::vector<uint8_t>& file, int32_t* width,
                                    int32_t* height) {
    // The size stored in the header must match the real one, which rejects a file that was cut
    // off. The check for 54 bytes comes first, as the fixed offsets read below lie within them.
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M' || Le32At(file, 2) != file.size())
        return {};
    uint32_t offBits = Le32At(file, 10);
    *width = int32_t(Le32At(file, 18));
    // A negative height means that the top row comes first. Both orders are accepted, so the
    // reader draws the row order from the file and does not assume what the writer does.
    int32_t storedHeight = int32_t(Le32At(file, 22));
    *height = storedHeight < 0 ? -storedHeight : storedHeight;
    int bits = Le16At(file, 28);
    if (Le32At(file, 14) != 40 || Le16At(file, 26) != 1 || Le32At(file, 30) != 0)
        return {};
    if (bits != 8 && bits != 24)
        return {};
    // The row size is computed again here on purpose, without the exporter's function: 5 pixels at
    // 24 bits give (120 + 31) / 32 = 4 units, or 16 bytes.
    size_t stride = (size_t(*width) * size_t(bits) + 31) / 32 * 4;
    // Has to hold before the loop, which forms row pointers without further checks.
    if (offBits + stride * size_t(*height) > file.size())
        return {};
    std::vector<uint8_t> colours;
    for (int32_t y = 0; y < *height; ++y) {
        // With 3 bottom-up rows, y = 0 reads row 2 of the file and y = 2 reads row 0.
        int32_t fileRow = storedHeight < 0 ? y : *height - 1 - y;
        const uint8_t* row = file.data() + offBits + size_t(fileRow) * stride;
        for (int32_t x = 0; x < *width; ++x) {
            if (bits == 24) {
                colours.insert(colours.end(), row + 3 * x, row + 3 * x + 3);
            } else {
                // The table starts right behind the 54 header bytes. The fourth byte of an entry
                // is no colour and is left out.
                const uint8_t* entry = file.data() + 54 + 4 * size_t(row[x]);
                colours.insert(colours.end(), entry, entry + 3);
            }
        }
    }
    return colours;
}

// The colours a QMG file stands for, read straight from its bytes.
std::vector<uint8_t> QmgColours(const std::vector<uint8_t>& file) {
    int depth = file[0];
    size_t area = size_t(4 * Le32At(file, 4)) * size_t(4 * Le32At(file, 8));
    std::vector<uint8_t> colours;
    size_t at = depth == 8 ? 1036 : 12;
    // A run is the pixel value followed by one count byte: an index and a count for depth 8, or
    // three colour bytes and a count.
    size_t recordSize = depth == 8 ? 2 : 4;
    // An incomplete record at the end is left out.
    for (; at + recordSize <= file.size(); at += recordSize) {
        // A count of 0 adds nothing, and a run that would pass the end of the picture is cut
        // there; the vector holds 3 bytes a pixel.
        for (int n = 0; n < file[at + recordSize - 1] && colours.size() < 3 * area; ++n) {
            if (depth == 8)
                colours.insert(colours.end(), &file[12 + 4 * size_t(file[at])],
                               &file[12 + 4 * size_t(file[at])] + 3);
            else
                colours.insert(colours.end(), &file[at], &file[at] + 3);
        }
    }
    // Pixels no run reached hold 0: palette entry 0, or black.
    while (colours.size() < 3 * area) {
        if (depth == 8)
            colours.insert(colours.end(), &file[12], &file[12] + 3);
        else
            colours.insert(colours.end(), 3, 0);
    }
    return colours;
}

TEST(BmpWrite, RoundTripThroughAnIndependentReader) {
    std::string folder = ScratchFolder();
    for (const ManifestLine& line : ReadManifest("good")) {
        SCOPED_TRACE(line.file);
        std::vector<uint8_t> qmg = ReadWholeFile(DataPath("good/" + line.file));
        QmgPicture picture;
        ASSERT_EQ(DecodeQmgFile(qmg.data(), qmg.size(), &picture), QMG_OK);
        std::vector<uint8_t> info = SurfaceBitmapInfo(picture);
        std::string path = folder + "/" + line.file + ".bmp";
        // Replacing is off, so the manifest must not name a file twice: the second save would be
        // refused.
        ASSERT_EQ(SaveBmpFile(path.c_str(), info.data(), picture.pixels.data(),
                              int32_t(picture.header.height), false),
                  StagedFileDone);
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> colours = ReadBmpColours(ReadWholeFile(path), &width, &height);
        EXPECT_EQ(uint32_t(width), picture.header.width);
        EXPECT_EQ(uint32_t(height), picture.header.height);
        // Two separate ways from the same bytes meet here: decoding, saving and reading the BMP on
        // one side, expanding the runs directly on the other. A swapped colour order or row order
        // on the first side shows up as a difference.
        EXPECT_EQ(colours, QmgColours(qmg));
    }
}

#if defined(__GLIBC__)
// A stream that takes `budget` bytes and then falls short.
struct Budget {
    size_t left;
    std::vector<uint8_t> taken;
};

// Takes what the budget still allows and reports that number. A result below size, 0 included,
// makes stdio treat the write as failed. The bytes taken are kept, to be compared with the
// complete file later.
ssize_t BudgetWrite(void* cookie, const char* bytes, size_t size) {
    Budget* budget = static_cast<Budget*>(cookie);
    size_t take = size < budget->left ? size : budget->left;
    budget->taken.insert(budget->taken.end(), bytes, bytes + take);
    budget->left -= take;
    return ssize_t(take);
}

// Every write is checked: a stream that falls short at any byte makes the
// writer fail, with biHeight restored; only a whole file succeeds.
TEST(BmpWrite, FallsShortAtEveryByte) {
    for (bool topDown : {true, false}) {
        for (int32_t depth : {8, 24}) {
            SCOPED_TRACE(testing::Message() << depth << " bits, topDown " << topDown);
            TestSurface surface = MakeSurface(4, 3, depth, topDown);
            std::vector<uint8_t> infoBefore = surface.info;
            // A normal write of the same surface first, as the measure for the length and content
            // of the runs below.
            std::vector<uint8_t> whole = WriteToFile(ScratchFolder() + "/whole.bmp", &surface);
            // The upper end is included: at exactly the full size the write has to succeed. For 8
            // bits the file has 54 + 1024 + 12 = 1090 bytes, so 1091 budgets are tried.
            for (size_t budgetBytes = 0; budgetBytes <= whole.size(); ++budgetBytes) {
                // The stream keeps a pointer to this object, so it has to live until the fclose
                // below.
                Budget budget = {budgetBytes, {}};
                cookie_io_functions_t calls = {nullptr, BudgetWrite, nullptr, nullptr};
                FILE* stream = fopencookie(&budget, "w", calls);
                ASSERT_NE(stream, nullptr);
                // Without a buffer each shortage reaches the writer's own calls. With one, small
                // files would seem to succeed and only fclose would fail.
                std::setvbuf(stream, nullptr, _IONBF, 0);
                bool written = WriteBmpStream(stream, surface.info.data(), surface.bits.data(),
                                              surface.height);
                std::fclose(stream);
                // Writing must stop being reported as whole for a single missing byte, wherever it
                // falls: in either header, the palette or the rows.
                ASSERT_EQ(written, budgetBytes == whole.size()) << budgetBytes;
                ASSERT_EQ(surface.info, infoBefore) << budgetBytes;
                // The bytes taken must be the beginning of the complete file, in the same order.
                // There are never more of them than the budget, so the comparison cannot run past
                // the end of whole.
                ASSERT_TRUE(std::equal(budget.taken.begin(), budget.taken.end(), whole.begin()));
            }
        }
    }
}
#endif

#if defined(__linux__)
TEST(BmpWrite, DevFull) {
    TestSurface surface = MakeSurface(4, 2, 8, true);
    std::vector<uint8_t> infoBefore = surface.info;

    // Unbuffered, the first write already fails.
    FILE* stream = std::fopen("/dev/full", "wb");
    ASSERT_NE(stream, nullptr);
    std::setvbuf(stream, nullptr, _IONBF, 0);
    EXPECT_FALSE(WriteBmpStream(stream, surface.info.data(), surface.bits.data(), 2));
    std::fclose(stream);
    EXPECT_EQ(surface.info, infoBefore);

    // Buffered, the small file fits the buffer and only the close fails:
    // the reason why a save checks the close.
    stream = std::fopen("/dev/full", "wb");
    ASSERT_NE(stream, nullptr);
    // True although nothing can be stored: the 1086 bytes are only in the buffer so far, and the
    // writer does not flush them itself.
    EXPECT_TRUE(WriteBmpStream(stream, surface.info.data(), surface.bits.data(), 2));
    EXPECT_NE(std::fclose(stream), 0);
    EXPECT_EQ(surface.info, infoBefore);
}
#endif

} // namespace

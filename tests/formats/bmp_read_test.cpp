// The BMP reader of qmgtool: what it takes, and that every refusal is its
// own.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tools/formats/bmp_read.h"

namespace {

// Builds small BMP files in memory, passes them to ReadBmp and checks the picture or the refusal
// that comes back. MakeBmp turns a BmpLayout into file bytes through Put16 and Put32, which store
// the low byte first and do no bounds check, and Read hands the vector to the reader. Accepted
// files are checked by size, palette and the pointer and step of the rows. Refused ones mostly
// come from the Refusals table, where an optional spoil function patches a built file before it is
// read.
void Put16(std::vector<uint8_t>& file, size_t at, uint32_t value) {
    file[at] = uint8_t(value);
    file[at + 1] = uint8_t(value >> 8);
}

// Signed fields go in as their two's complement: a height of -8 is stored as F8 FF FF FF. All four
// bytes from at must already lie inside the file.
void Put32(std::vector<uint8_t>& file, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        file[at + i] = uint8_t(value >> (8 * i));
}

// The tests fill this by position, so the order of the fields matters: {8, 4, 8, 3, 3, 40, 0} is 8
// x 4 at 8 bits, 3 colours claimed and 3 present, a 40-byte info header and no gap. clrUsed and
// tableSize are separate so that a header can claim a table the file does not hold.
struct BmpLayout {
    int32_t width;
    int32_t height; // negative: top-down
    int bitCount;
    uint32_t clrUsed;   // biClrUsed as stored
    uint32_t tableSize; // entries actually present
    uint32_t infoSize;
    uint32_t gap; // bytes between the table and the pixels
};

// A BMP file whose pixel bytes count up from 1 (mod 251), so that each row
// can be told apart.
std::vector<uint8_t> MakeBmp(const BmpLayout& layout) {
    // Negated in 64 bits, since the lowest int32_t has no positive counterpart in 32.
    const uint32_t rows = uint32_t(layout.height < 0 ? -int64_t(layout.height) : layout.height);
    // Rows are padded to a multiple of 4 bytes: width 6 at 24 bits needs 144 bits, and (144 + 31)
    // / 32 * 4 gives 20 bytes for 18 of pixels.
    const uint32_t rowSize = (uint32_t(layout.width) * uint32_t(layout.bitCount) + 31) / 32 * 4;
    const uint32_t offBits = 14 + layout.infoSize + 4 * layout.tableSize + layout.gap;
    // The vector starts zeroed, so header fields not set below, and whatever part of a longer info
    // header follows the first 40 bytes, read as 0.
    std::vector<uint8_t> file(offBits + rowSize * rows);
    file[0] = 'B'; // 0 bfType
    file[1] = 'M';
    Put32(file, 2, uint32_t(file.size()));      // 2 bfSize
    Put32(file, 10, offBits);                   // 10 bfOffBits
    Put32(file, 14, layout.infoSize);           // 14 biSize
    Put32(file, 18, uint32_t(layout.width));    // 18 biWidth
    Put32(file, 22, uint32_t(layout.height));   // 22 biHeight
    Put16(file, 26, 1);                         // 26 biPlanes
    Put16(file, 28, uint32_t(layout.bitCount)); // 28 biBitCount
    Put32(file, 30, 0);                         // 30 biCompression BI_RGB
    Put32(file, 46, layout.clrUsed);            // 46 biClrUsed
    // Colour table entry i: blue i, green 2i, red 3i, fourth byte 0x80 | i.
    for (uint32_t i = 0; i < layout.tableSize; ++i) {
        const size_t at = 14 + layout.infoSize + 4 * i;
        file[at] = uint8_t(i);
        file[at + 1] = uint8_t(2 * i);
        file[at + 2] = uint8_t(3 * i);
        file[at + 3] = uint8_t(0x80 | i);
    }
    for (size_t i = offBits; i < file.size(); ++i)
        file[i] = uint8_t((i - offBits) % 251 + 1);
    return file;
}

// On success topRow points into file's own bytes, as the tests check, so the vector must outlive
// the picture and must not be resized while it is in use.
BmpReadStatus Read(const std::vector<uint8_t>& file, BmpPicture* picture) {
    return ReadBmp(file.data(), file.size(), picture);
}

TEST(BmpRead, BottomUp8BitWithShortTablePadsWithZeroEntries) {
    const std::vector<uint8_t> file = MakeBmp({8, 4, 8, 3, 3, 40, 0});
    BmpPicture picture;
    ASSERT_EQ(Read(file, &picture), BmpReadOk);
    EXPECT_EQ(picture.depth, 8);
    EXPECT_EQ(picture.width, 8);
    EXPECT_EQ(picture.height, 4);
    EXPECT_EQ(picture.rowSize, 8u);
    EXPECT_EQ(picture.colourCount, 3u);
    const uint8_t entry2[4] = {2, 4, 6, 0x82};
    EXPECT_EQ(std::memcmp(picture.palette + 8, entry2, 4), 0);
    // Three entries fill bytes 0 to 11, so entries 3 to 255 must be zero.
    for (int i = 12; i < 1024; ++i)
        ASSERT_EQ(picture.palette[i], 0) << i;
    // Bottom-up: the top row is the last one in the file.
    const size_t offBits = 14 + 40 + 12;
    // The pixels start at 66 and the rows at 66, 74, 82 and 90; the top row is the one at 90, and
    // a step of -8 walks back to 66.
    EXPECT_EQ(picture.topRow, file.data() + offBits + 3 * 8);
    EXPECT_EQ(picture.rowStep, -8);
}

TEST(BmpRead, ClrUsedZeroMeansAFullTable) {
    const std::vector<uint8_t> file = MakeBmp({4, 4, 8, 0, 256, 40, 0});
    BmpPicture picture;
    ASSERT_EQ(Read(file, &picture), BmpReadOk);
    EXPECT_EQ(picture.colourCount, 256u);
    // The casts wrap 510 to 254 and 765 to 253, just as MakeBmp does; without them the braces
    // would reject the narrowing.
    const uint8_t entry255[4] = {255, uint8_t(510), uint8_t(765), 0xFF};
    EXPECT_EQ(std::memcmp(picture.palette + 1020, entry255, 4), 0);
}

TEST(BmpRead, TopDown24BitHonoursOffBitsAndALongerInfoHeader) {
    // A V5 header (124 bytes) and 6 bytes between it and the pixels.
    const std::vector<uint8_t> file = MakeBmp({4, -8, 24, 0, 0, 124, 6});
    BmpPicture picture;
    ASSERT_EQ(Read(file, &picture), BmpReadOk);
    EXPECT_EQ(picture.depth, 24);
    EXPECT_EQ(picture.height, 8);
    EXPECT_EQ(picture.rowSize, 12u);
    // A top-down file stores its top row first, at 144, so the step is positive and the reported
    // height loses its sign.
    EXPECT_EQ(picture.topRow, file.data() + 14 + 124 + 6);
    EXPECT_EQ(picture.rowStep, 12);
}

// Every info header whose first 40 bytes are a BITMAPINFOHEADER is read,
// the colour table found after it: the plain one, those with the three
// and the four colour masks (52, 56 bytes), V4 and V5. Others are refused.
TEST(BmpRead, InfoHeaderSizes) {
    struct Case {
        uint32_t infoSize;
        bool read;
    };
    // The refused sizes are all above 40, so a reader that merely asked for at least 40 bytes
    // would fail here.
    const Case cases[] = {{40, true},  {52, true},  {56, true},   {108, true}, {124, true},
                          {48, false}, {64, false}, {100, false}, {120, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "biSize " << c.infoSize);
        const std::vector<uint8_t> file = MakeBmp({4, 4, 8, 2, 2, c.infoSize, 0});
        BmpPicture picture;
        const BmpReadStatus status = Read(file, &picture);
        if (!c.read) {
            EXPECT_EQ(status, BmpBadInfoHeader);
            continue;
        }
        ASSERT_EQ(status, BmpReadOk);
        EXPECT_EQ(picture.colourCount, 2u);
        // With a longer header, a reader that looked for the table at a fixed offset of 54 would
        // find zeros instead of this entry.
        const uint8_t entry1[4] = {1, 2, 3, 0x81};
        EXPECT_EQ(std::memcmp(picture.palette + 4, entry1, 4), 0);
        EXPECT_EQ(picture.topRow, file.data() + 14 + c.infoSize + 8 + 3 * 4);
    }
}

TEST(BmpRead, ATableIn24BitFileIsSkipped) {
    const std::vector<uint8_t> file = MakeBmp({4, 4, 24, 2, 2, 40, 0});
    BmpPicture picture;
    ASSERT_EQ(Read(file, &picture), BmpReadOk);
    // The two entries move the pixels from 54 to 62, and the top row is the fourth of 12 bytes
    // each, at 98.
    EXPECT_EQ(picture.topRow, file.data() + 14 + 40 + 8 + 3 * 12);
}

// One file to refuse. spoil is null when the layout alone is already bad, and detailStart is just
// the beginning of the expected text, so a case can leave the rest open.
struct Refusal {
    const char* name;
    BmpReadStatus expected;
    BmpLayout layout;
    void (*spoil)(std::vector<uint8_t>& file);
    const char* detailStart;
};

// Several cases also pin the arithmetic or the order of the checks. A file of 53 bytes is one
// short of the 14 + 40 header bytes. An offset of 0xFFFFFFF0 plus 48 pixel bytes would wrap to 32
// in 32 bits and seem to fit. An offset of 114 falls inside a 16-entry table that ends at 118.
const Refusal Refusals[] = {
    {"one byte",
     BmpFileTooShort,
     {4, 4, 24, 0, 0, 40, 0},
     [](std::vector<uint8_t>& f) { f.resize(1); },
     "BMP header size error"},
    {"cut inside the info header",
     BmpFileTooShort,
     {4, 4, 24, 0, 0, 40, 0},
     [](std::vector<uint8_t>& f) { f.resize(53); },
     "BMP header size error"},
    {"not BM",
     BmpBadSignature,
     {4, 4, 24, 0, 0, 40, 0},
     [](std::vector<uint8_t>& f) { f[1] = 'A'; },
     "BMP ID error"},
    {"OS/2 core header",
     BmpBadInfoHeader,
     {4, 4, 24, 0, 0, 40, 0},
     [](std::vector<uint8_t>& f) { Put32(f, 14, 12); },
     "BMP info header error: biSize 12"},
    {"info header beyond the file",
     BmpBadInfoHeader,
     {4, 4, 24, 0, 0, 40, 0},
     [](std::vector<uint8_t>& f) {
         // The 100 bytes left still hold the first 54, so the file passes the length check, but an
         // info header of 124 bytes would end at 138.
         Put32(f, 14, 124);
         f.resize(100);
     },
     "BMP info header error"},
    {"two planes",
     BmpBadPlanes,
     {4, 4, 24, 0, 0, 40, 0},
     [](std::vector<uint8_t>& f) { Put16(f, 26, 2); },
     "BMP planes error"},
    {"16 bits",
     BmpUnsupportedDepth,
     {4, 4, 24, 0, 0, 40, 0},
     [](std::vector<uint8_t>& f) { Put16(f, 28, 16); },
     "BMP depth error: 16 bits"},
    {"32 bits",
     BmpUnsupportedDepth,
     {4, 4, 24, 0, 0, 40, 0},
     [](std::vector<uint8_t>& f) { Put16(f, 28, 32); },
     "BMP depth error: 32 bits"},
    {"RLE8",
     BmpCompressed,
     {4, 4, 8, 0, 256, 40, 0},
     [](std::vector<uint8_t>& f) { Put32(f, 30, 1); },
     "BMP compression error: compression 1"},
    {"bit fields",
     BmpCompressed,
     {4, 4, 24, 0, 0, 40, 0},
     [](std::vector<uint8_t>& f) { Put32(f, 30, 3); },
     "BMP compression error: compression 3"},
    {"width 0",
     BmpBadSize,
     {4, 4, 24, 0, 0, 40, 0},
     [](std::vector<uint8_t>& f) { Put32(f, 18, 0); },
     "BMP size error: 0 x 4"},
    {"negative width",
     BmpBadSize,
     {4, 4, 24, 0, 0, 40, 0},
     [](std::vector<uint8_t>& f) { Put32(f, 18, uint32_t(-4)); },
     "BMP size error"},
    {"height 0",
     BmpBadSize,
     {4, 4, 24, 0, 0, 40, 0},
     [](std::vector<uint8_t>& f) { Put32(f, 22, 0); },
     "BMP size error"},
    {"height -2^31",
     BmpBadSize,
     {4, 4, 24, 0, 0, 40, 0},
     [](std::vector<uint8_t>& f) { Put32(f, 22, 0x80000000u); },
     "BMP size error"},
    {"width 6",
     BmpWidthNotMultiple,
     {6, 4, 24, 0, 0, 40, 0},
     nullptr,
     "BMP size error: width 6 is not a multiple of 4"},
    {"height 5",
     BmpHeightNotMultiple,
     {4, 5, 8, 0, 256, 40, 0},
     nullptr,
     "BMP size error: height 5 is not a multiple of 4"},
    {"top-down height 6",
     BmpHeightNotMultiple,
     {4, -6, 24, 0, 0, 40, 0},
     nullptr,
     "BMP size error: height 6"},
    {"too many pixel bytes",
     BmpTooLarge,
     {4, 4, 24, 0, 0, 40, 0},
     [](std::vector<uint8_t>& f) {
         // At 3 bytes a pixel this claims 3221225472 bytes, while the file keeps its 102. The size
         // limit therefore has to be tested before the data length, or the status would be another
         // one.
         Put32(f, 18, 32768);
         Put32(f, 22, 32768);
     },
     "image size error"},
    {"257 colours",
     BmpBadColourCount,
     {4, 4, 8, 257, 256, 40, 0},
     nullptr,
     "BMP colour table error: 257 colours"},
    {"offset inside the table",
     BmpBadDataOffset,
     {4, 4, 8, 16, 16, 40, 0},
     [](std::vector<uint8_t>& f) { Put32(f, 10, 14 + 40 + 60); },
     "BMP data offset error"},
    {"offset inside the header",
     BmpBadDataOffset,
     {4, 4, 24, 0, 0, 40, 0},
     [](std::vector<uint8_t>& f) { Put32(f, 10, 50); },
     "BMP data offset error"},
    {"offset beyond the file",
     BmpBadDataOffset,
     {4, 4, 24, 0, 0, 40, 0},
     [](std::vector<uint8_t>& f) { Put32(f, 10, 0xFFFFFFF0u); },
     "BMP data offset error"},
    {"last row cut short",
     BmpDataTruncated,
     {4, 4, 24, 0, 0, 40, 0},
     [](std::vector<uint8_t>& f) { f.pop_back(); },
     "BMP data size error"},
    // biClrUsed 0 asks for 256 entries, and bfOffBits lies inside them.
    {"ClrUsed 0 but a table of 2",
     BmpBadDataOffset,
     {4, 4, 8, 0, 2, 40, 0},
     nullptr,
     "BMP data offset error"},
};

TEST(BmpRead, EveryRefusalHasItsOwnStatusAndText) {
    for (const Refusal& refusal : Refusals) {
        SCOPED_TRACE(refusal.name);
        std::vector<uint8_t> file = MakeBmp(refusal.layout);
        if (refusal.spoil != nullptr)
            refusal.spoil(file);
        BmpPicture picture;
        const BmpReadStatus status = Read(file, &picture);
        EXPECT_EQ(status, refusal.expected);
        char detail[256];
        // The formatter gets only the status and the picture, so a refusing ReadBmp must still
        // leave the offending value in the picture: "biSize 12" can come from nowhere else.
        FormatBmpReadDetail(detail, sizeof detail, status, picture);
        EXPECT_EQ(std::strncmp(detail, refusal.detailStart, std::strlen(refusal.detailStart)), 0)
            << detail;
    }
}

// Every cut of a valid file is refused cleanly, never read past its end
// (the sanitizers watch the reads).
TEST(BmpRead, EveryCutOfAValidFileIsRefused) {
    // One layout is bottom-up with a full table, 1110 bytes long, the other top-down with a longer
    // header and a gap, 172 bytes. Neither has spare bytes after the pixels, so losing even one
    // byte cuts the last row.
    for (const BmpLayout& layout :
         {BmpLayout{8, 4, 8, 0, 256, 40, 0}, BmpLayout{4, -4, 24, 0, 0, 108, 2}}) {
        const std::vector<uint8_t> file = MakeBmp(layout);
        for (size_t length = 0; length < file.size(); ++length) {
            // Each cut is copied to a buffer of its own; passing the whole file with a smaller
            // length would hide a read past the end, as the bytes there would still be valid
            // memory.
            std::vector<uint8_t> cut(file.begin(), file.begin() + length);
            BmpPicture picture;
            // The status depends on where the cut falls, so it is only required not to be
            // BmpReadOk. Length 0 is included, where data() may be null.
            ASSERT_NE(ReadBmp(cut.data(), cut.size(), &picture), BmpReadOk) << length;
        }
    }
}

} // namespace

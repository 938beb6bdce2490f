// SaveBmp: the files it writes, byte for byte against files built here,
// and its refusals.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/error_box_win32.h"
#include "base/error_text.h"
#include "export/bmp_save_win32.h"
#include "image/qmg_load_win32.h"
#include "picture_bytes.h"
#include "picture_test_win32.h"
#include "expected_texts.h"

namespace {

using Bytes = std::vector<uint8_t>;

class SaveBmpTest : public PictureTest {
  protected:
    // A surface of the given shape whose memory, fill bytes included, holds
    // a pattern; returns the rows top row first, as the file must hold them.
    Bytes MakeSurface(int32_t width, int32_t height, int32_t depth, int topDown) {
        Bytes palette = TestPalette(static_cast<uint8_t>(width));
        std::memcpy(surface.colourTable, palette.data(), palette.size());
        // The palette is copied into the surface before KVmake is called for every depth. Whether
        // it counts is decided later by biClrUsed, which ColourTable reads.
        EXPECT_EQ(KVmake(owner(), &surface, width, height, depth, topDown), 1);
        const size_t rowSize = static_cast<size_t>(BmpRowSize(width, depth));
        for (size_t i = 0; i < surface.header.biSizeImage; ++i)
            surface.bits[i] = static_cast<uint8_t>(i * 13 + 1);
        Bytes rows(surface.bits, surface.bits + surface.header.biSizeImage);
        // A bottom-up surface holds its bottom row first, so the rows are reversed for the caller.
        // For 5x3 at 24 bits, with 16 bytes a row, they are taken from offsets 32, 16 and 0.
        if (!topDown) {
            Bytes flipped;
            for (int32_t y = height - 1; y >= 0; --y)
                flipped.insert(flipped.end(), rows.begin() + y * rowSize,
                               rows.begin() + (y + 1) * rowSize);
            rows = flipped;
        }
        return rows;
    }

    // Four bytes an entry, and empty when biClrUsed is 0, so that a file without a palette has its
    // pixels straight after the 54 header bytes.
    Bytes ColourTable() const {
        const uint8_t* table = reinterpret_cast<const uint8_t*>(surface.colourTable);
        return Bytes(table, table + 4 * surface.header.biClrUsed);
    }
};

struct ShapeCase {
    int32_t width, height, depth;
    int topDown;
    size_t fileSize;
};

TEST_F(SaveBmpTest, WritesTheSurfaceBottomUpByteForByte) {
    // 1078 is 54 header bytes plus 256 palette entries of 4. Rows round up to four bytes: 101
    // pixels of 3 bytes make 303, stored as 304, and 5 make 15, stored as 16.
    const ShapeCase cases[] = {
        {4, 2, 8, 1, 1086},            // row 4: 1078 + 8
        {4, 2, 24, 1, 78},             // row 12: 54 + 24
        {3, 2, 8, 1, 1086},            // row 4, one fill byte from memory
        {101, 3, 24, 1, 54 + 304 * 3}, // row 304
        {5, 3, 24, 0, 54 + 16 * 3},    // a bottom-up surface
        {64, 48, 8, 1, 1078 + 64 * 48},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " depth " << c.depth
                                        << " topDown " << c.topDown);
        const Bytes rows = MakeSurface(c.width, c.height, c.depth, c.topDown);
        // Kept with its sign, because saving must leave the surface as it was: negative for a
        // top-down surface and positive for a bottom-up one.
        const LONG heightBefore = surface.header.biHeight;
        const std::string path = folder.file("out.BMP");
        EXPECT_EQ(SaveBmp(owner(), path.c_str(), &surface), 1);
        EXPECT_EQ(boxes.count(), 0u);
        EXPECT_EQ(surface.header.biHeight, heightBefore);

        const auto written = ReadWholeFile(path);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(written->size(), c.fileSize);
        EXPECT_TRUE(*written == ExpectedBmp(c.width, c.height, c.depth, ColourTable(), rows));

        // The same surface saved again over the first file: the same bytes.
        EXPECT_EQ(SaveBmp(owner(), path.c_str(), &surface), 1);
        // written is known to hold a value here, so a file that vanished in the second save would
        // compare as unequal.
        EXPECT_TRUE(ReadWholeFile(path) == written);
        EXPECT_EQ(ListFolder(folder.winePath()), std::vector<std::string>{"out.BMP"})
            << "no temporary file stays behind";
    }
}

TEST_F(SaveBmpTest, CarriesTheQmgPaletteFourthBytesIntoTheFile) {
    const Bytes palette = TestPalette(201);
    const Bytes pixels = TestPixels(8, 4, 8, 9);
    // The QMG header counts in units of four pixels: 2 and 1 stand for the 8x4 picture that the
    // pixels describe.
    const std::string source =
        WriteFile("pal.QMG", QmgFileBytes(8, 2, 1, palette, QmgRunsFor(8, pixels)));
    ASSERT_EQ(LoadQmg(owner(), &surface, source.c_str()), 1);
    const std::string path = folder.file("pal.BMP");
    ASSERT_EQ(SaveBmp(owner(), path.c_str(), &surface), 1);
    const auto written = ReadWholeFile(path);
    ASSERT_TRUE(written.has_value());
    ASSERT_EQ(written->size(), 1078u + 32);
    // Compared with the palette itself first, fourth bytes included, so the check does not depend
    // on how ExpectedBmp builds its table.
    EXPECT_TRUE(Bytes(written->begin() + 54, written->begin() + 1078) == palette);
    EXPECT_TRUE(*written == ExpectedBmp(8, 4, 8, palette, pixels));
}

TEST_F(SaveBmpTest, ReplacesAnExistingFile) {
    // The old file is much longer than the new one of 54 + 48 bytes. Writing over it without
    // cutting it off would leave a tail that the comparison finds.
    const std::string path = WriteFile("old.BMP", Bytes(5000, 0xEE));
    const Bytes rows = MakeSurface(4, 4, 24, 1);
    ASSERT_EQ(SaveBmp(owner(), path.c_str(), &surface), 1);
    EXPECT_TRUE(ReadWholeFile(path) == ExpectedBmp(4, 4, 24, {}, rows));
}

TEST_F(SaveBmpTest, AnEmptySurfaceWritesNothingAndSaysNothing) {
    const std::string path = folder.file("none.BMP");
    // No MakeSurface call came before, so there are no pixels to save. The result is 0 as for a
    // failure, but without a box, and no file may be created.
    EXPECT_EQ(SaveBmp(owner(), path.c_str(), &surface), 0);
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_TRUE(ListFolder(folder.winePath()).empty());
}

TEST_F(SaveBmpTest, AFolderThatDoesNotExistGivesTheNotFoundBox) {
    MakeSurface(8, 4, 8, 1);
    const std::string path = folder.file("no such folder\\out.BMP");
    EXPECT_EQ(SaveBmp(owner(), path.c_str(), &surface), 0);
    ExpectSingleErrorBox(boxes, owner(), "VOLKEP Load", OpenWriteFailedBox(path));
    // The height must keep its top-down sign even though the save failed at the open.
    EXPECT_EQ(surface.header.biHeight, -4);
    EXPECT_TRUE(ListFolder(folder.winePath()).empty());
}

TEST_F(SaveBmpTest, ALongPathIsWrittenWholeAndShortenedInItsBox) {
    MakeSurface(4, 4, 24, 1);
    // 1039 characters, the longest a path buffer holds.
    std::string dir = folder.winePath();
    const std::string name = "long_out.BMP";
    // Each round adds a separator and 150 letters, as long as the rest still leaves room for one
    // more folder. The spare 10 make sure that the last folder name, which fills up the exact
    // length, never comes out empty: the loop leaves it at least 9 letters.
    while (dir.size() + 1 + 150 + 1 + name.size() + 10 <= PathBufferSize - 1) {
        dir += "\\" + std::string(150, 'g');
        ASSERT_TRUE(CreateFolder(dir));
    }
    dir += "\\" + std::string(PathBufferSize - 1 - dir.size() - 2 - name.size(), 'h');
    ASSERT_TRUE(CreateFolder(dir));
    const std::string path = dir + "\\" + name;
    ASSERT_EQ(path.size(), PathBufferSize - 1);
    EXPECT_EQ(SaveBmp(owner(), path.c_str(), &surface), 1);
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_TRUE(FileExists(path));

    // Changing the last letter of the folder keeps the path at its full length but makes the
    // folder a missing one, so the box has to cope with the longest path.
    const std::string missing = dir.substr(0, dir.size() - 1) + "x\\" + name;
    EXPECT_EQ(SaveBmp(owner(), missing.c_str(), &surface), 0);
    ASSERT_EQ(boxes.count(), 1u);
    const std::string& text = boxes.boxes()[0].text;
    EXPECT_LE(text.size(), ErrorTextSize - 1);
    // rfind with position 0 only matches at the start of the text. The expected prefix needs the
    // test folder to lie on drive Z.
    EXPECT_EQ(text.rfind("File Not Found : at open write file [Z:\\", 0), 0u) << text;
    EXPECT_NE(text.find("..."), std::string::npos);
    const std::string end = "\\" + name + "]";
    // The middle is cut, so the file name and the closing bracket must both still be there.
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    EXPECT_LT(std::strlen(MessageBuffer), MessageBufferSize);
}

} // namespace

// LoadQmg against real files, the real surface and the real error boxes.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/error_box_win32.h"
#include "base/error_text.h"
#include "image/qmg_load_win32.h"
#include "picture_bytes.h"
#include "picture_test_win32.h"
#include "expected_texts.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each test writes a real file, hands its path to LoadQmg and judges the result by the return
// value, the captured error boxes and the surface record. An accepted file must return 1, show no
// box and leave pixels equal to those the runs describe. A refusal test that needs a picture in
// place loads one first, takes a snapshot, and expects 0, one box with the exact text, and a
// surface equal to the snapshot. The last test goes without the fixture and loads a thousand times
// into the program's own surface, to show that handles do not pile up.
class LoadQmgTest : public PictureTest {
  protected:
    // Loads a picture that later failures must leave alone.
    void LoadPictureBefore() {
        // Pixel sizes and header fields differ by a factor of 4: the 8 x 4 pixels here go with the
        // header fields 2 and 1.
        Bytes pixels = TestPixels(8, 4, 8, 40);
        std::string path =
            WriteFile("before.qmg", QmgFileBytes(8, 2, 1, TestPalette(40), QmgRunsFor(8, pixels)));
        ASSERT_EQ(LoadQmg(owner(), &surface, path.c_str()), 1);
        ASSERT_EQ(boxes.count(), 0u);
    }

    // Copies whole rows as they lie in the section. Widths are multiples of 4, so rows at 8 and 24
    // bits need no padding (4 pixels at 24 bits are 12 bytes) and the copy can be compared with a
    // plain list of pixels.
    Bytes Pixels() const { return Bytes(surface.bits, surface.bits + surface.header.biSizeImage); }
};

TEST_F(LoadQmgTest, LoadsASixteenByteRedPicture) {
    // Three little-endian 32-bit fields, then runs of four bytes. One run is enough here, since
    // its count of 16 covers all of 4 x 4.
    const Bytes file = {
        0x18, 0x00, 0x00, 0x00, // depth 24
        0x01, 0x00, 0x00, 0x00, // width 4
        0x01, 0x00, 0x00, 0x00, // height 4
        0x00, 0x00, 0xFF, 0x10, // 16 pixels of blue 0, green 0, red 255
    };
    const std::string path = WriteFile("red.QMG", file);
    EXPECT_EQ(LoadQmg(owner(), &surface, path.c_str()), 1);
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(surface.depth, 24);
    EXPECT_EQ(surface.width, 4);
    EXPECT_EQ(surface.height, 4);
    // Orientation -1 goes with the negative biHeight: the rows lie top-down, so the first run in
    // the file fills the top of the picture.
    EXPECT_EQ(surface.orientation, -1);
    EXPECT_EQ(surface.header.biHeight, -4);
    EXPECT_EQ(surface.imageCount, 1);
    EXPECT_EQ(surface.imageIndex, 1);
    EXPECT_EQ(std::string(surface.sourcePath), path);
    Bytes red;
    for (int i = 0; i < 16; ++i)
        red.insert(red.end(), {0x00, 0x00, 0xFF});
    EXPECT_EQ(Pixels(), red);
    // GDI may batch its calls, so the batch is flushed before direct memory access and GDI calls
    // meet on the same section.
    GdiFlush();
    EXPECT_EQ(GetPixel(surface.memoryDc, 3, 3), RGB(255, 0, 0));
    EXPECT_TRUE(NoHandleOpenOn(path)) << "the file is closed";
}

// Twelve bytes are the shortest valid file at 24 bits. With no run to write, the 4 x 4 x 3 = 48
// bytes keep the zeros of a new section.
TEST_F(LoadQmgTest, AHeaderWithoutRunsGivesABlackPicture) {
    const std::string path = WriteFile("empty.QMG", QmgFileBytes(24, 1, 1, {}, {}));
    EXPECT_EQ(LoadQmg(owner(), &surface, path.c_str()), 1);
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(surface.width, 4);
    EXPECT_EQ(surface.height, 4);
    EXPECT_EQ(Pixels(), Bytes(48, 0));
}

TEST_F(LoadQmgTest, RunsGoOnAcrossRowsAndLeaveTheRestBlack) {
    // 8 x 4 at 24 bits: a run of 10 crosses the first row's end, a count of
    // 0 writes nothing, a run of 3 follows; 19 pixels stay as the section
    // began.
    const Bytes runs = {
        0x01, 0x02, 0x03, 10, // blue, green, red, count
        0x77, 0x77, 0x77, 0,  // nothing
        0x0A, 0x0B, 0x0C, 3,
    };
    const std::string path = WriteFile("wrap.QMG", QmgFileBytes(24, 2, 1, {}, runs));
    ASSERT_EQ(LoadQmg(owner(), &surface, path.c_str()), 1);
    // The runs give 10 + 3 = 13 pixels, or 39 bytes; the resize below adds zeros up to 96 bytes,
    // the full 8 x 4 picture.
    Bytes expected;
    for (int i = 0; i < 10; ++i)
        expected.insert(expected.end(), {0x01, 0x02, 0x03});
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), {0x0A, 0x0B, 0x0C});
    expected.resize(8 * 4 * 3, 0);
    EXPECT_EQ(Pixels(), expected);
    GdiFlush();
    // With 8 pixels in a row, index 9 is x 1, y 1. The bytes are stored blue first, so 1, 2, 3
    // read back as red 3, green 2, blue 1.
    EXPECT_EQ(GetPixel(surface.memoryDc, 1, 1), RGB(0x03, 0x02, 0x01)) << "pixel 9: second row";
}

TEST_F(LoadQmgTest, AnEightBitPictureKeepsItsPaletteByteForByte) {
    const Bytes palette = TestPalette(17); // every fourth byte nonzero
    const Bytes pixels = TestPixels(16, 8, 8, 3);
    const std::string path =
        WriteFile("pal.QMG", QmgFileBytes(8, 4, 2, palette, QmgRunsFor(8, pixels)));
    ASSERT_EQ(LoadQmg(owner(), &surface, path.c_str()), 1);
    EXPECT_EQ(boxes.count(), 0u);
    // All 1024 bytes are compared, the fourth byte of each entry included, although it carries no
    // colour.
    EXPECT_EQ(std::memcmp(surface.colourTable, palette.data(), 1024), 0);
    EXPECT_EQ(Pixels(), pixels);
    EXPECT_EQ(surface.header.biClrUsed, 256u);

    ASSERT_NE(surface.palette, nullptr);
    PALETTEENTRY entry;
    ASSERT_EQ(GetPaletteEntries(surface.palette, 77, 1, &entry), 1u);
    // The file stores an entry as blue, green, red and a fourth byte, while PALETTEENTRY starts
    // with red. Entry 77 begins at byte 308, so its red is byte 310.
    EXPECT_EQ(entry.peRed, palette[4 * 77 + 2]);
    EXPECT_EQ(entry.peGreen, palette[4 * 77 + 1]);
    EXPECT_EQ(entry.peBlue, palette[4 * 77 + 0]);
    // The flag is set when the palette is built; it does not come from the entry's nonzero fourth
    // byte.
    EXPECT_EQ(entry.peFlags, PC_RESERVED);

    // Offset 2 * 16 + 5 = 37 is the pixel at x 5, y 2. Its value is an index, so the colour GDI
    // reports has to be looked up in the file's palette.
    const uint8_t value = pixels[2 * 16 + 5];
    GdiFlush();
    EXPECT_EQ(GetPixel(surface.memoryDc, 5, 2),
              RGB(palette[4 * value + 2], palette[4 * value + 1], palette[4 * value]));
}

TEST_F(LoadQmgTest, ATrueColourLoadLeavesTheColourTableAlone) {
    // A recognisable filler in the whole table lets the first and last entries show whether a
    // 24-bit load wrote there.
    std::memset(surface.colourTable, 0x5C, sizeof surface.colourTable);
    const std::string path = WriteFile("tc.QMG", QmgFileBytes(24, 1, 1, {}, {1, 2, 3, 16}));
    ASSERT_EQ(LoadQmg(owner(), &surface, path.c_str()), 1);
    EXPECT_EQ(surface.colourTable[0].rgbBlue, 0x5C);
    EXPECT_EQ(surface.colourTable[255].rgbReserved, 0x5C);
    EXPECT_EQ(surface.palette, nullptr);
}

// The detail is the part of the box text that follows "Error : "; the name labels the case in a
// failure message.
struct RefusalCase {
    const char* name;
    Bytes file;
    int code;
    const char* detail;
};

// Keeps the first `length` bytes. A length beyond the end would append zeros instead of cutting.
Bytes Cut(Bytes bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

// Everything but the depth is well formed, with a full palette and 64 bytes of runs, so a refusal
// can be put down to the depth alone.
Bytes WithDepth(uint8_t depth) {
    return QmgFileBytes(depth, 1, 1, TestPalette(1), Bytes(64, 1));
}

TEST_F(LoadQmgTest, AMalformedFileIsRefusedAndTheSurfaceKeepsItsPicture) {
    // Several cases sit right at a limit: 11 bytes where the header needs 12, and 1023 palette
    // bytes where 1024 are needed. A width field of 0x20000000 times 4 is 2^31, one more than an
    // int32_t holds. Fields of 0x2000 give 32768 x 32768 pixels, which at 3 bytes each is 3 GB,
    // although each side alone is acceptable.
    const RefusalCase cases[] = {
        {"depth 0", WithDepth(0), ErrGeneral, "header ID error"},
        {"depth 1", WithDepth(1), ErrGeneral, "header ID error"},
        {"depth 4", WithDepth(4), ErrGeneral, "header ID error"},
        {"depth 16", WithDepth(16), ErrGeneral, "header ID error"},
        {"depth 32", WithDepth(32), ErrGeneral, "header ID error"},
        {"empty file", {}, ErrGeneral, "header size error"},
        {"11 bytes", Cut(QmgFileBytes(24, 1, 1, {}, {}), 11), ErrGeneral, "header size error"},
        {"palette cut short", QmgFileBytes(8, 1, 1, Bytes(1023, 0), {}), ErrGeneral,
         "palette size error"},
        {"zero width", QmgFileBytes(24, 0, 1, {}, {}), ErrGeneral, "image size error"},
        {"zero height", QmgFileBytes(8, 1, 0, TestPalette(0), {}), ErrGeneral, "image size error"},
        {"width beyond int32", QmgFileBytes(24, 0x20000000, 1, {}, {}), ErrGeneral,
         "image size error"},
        {"width field negative", QmgFileBytes(24, 0xFFFFFFFF, 1, {}, {}), ErrGeneral,
         "image size error"},
        {"more than 2 GB of pixels", QmgFileBytes(24, 0x2000, 0x2000, {}, {}), ErrGeneral,
         "image size error"},
    };
    // One picture serves the whole loop, because each refused file has to leave it as it was.
    LoadPictureBefore();
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SurfaceSnapshot before = Snapshot(surface);
        // Without this, the boxes of earlier cases would be counted against this one.
        boxes.clear();
        const std::string path = WriteFile("bad.qmg", c.file);
        EXPECT_EQ(LoadQmg(owner(), &surface, path.c_str()), 0);
        ExpectSingleErrorBox(boxes, owner(), "VOLKEP Load", std::string("Error : ") + c.detail);
        ExpectUnchanged(before, surface);
        EXPECT_TRUE(NoHandleOpenOn(path)) << "the file is closed";
    }
}

TEST_F(LoadQmgTest, AFileWhoseSizeCannotBeFoundGivesTheReadBox) {
    // A pipe opens like a file but has no end to seek to.
    const std::string path = "\\\\.\\pipe\\qmg-load-" + std::to_string(GetCurrentProcessId());
    // The server end stays open in the test, so that LoadQmg's open succeeds and the failure comes
    // later, at the search for the size.
    HANDLE server = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096,
                                     4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    LoadPictureBefore();
    const SurfaceSnapshot before = Snapshot(surface);
    EXPECT_EQ(LoadQmg(owner(), &surface, path.c_str()), 0);
    ExpectSingleErrorBox(boxes, owner(), "VOLKEP Load", SeekFailedBox(path));
    ExpectUnchanged(before, surface);
    // The client end was closed: the server sees a broken pipe.
    DWORD available = 0;
    // Peeking would succeed while the client end was still open. GetLastError has to follow
    // directly, before another call can replace the code.
    EXPECT_FALSE(PeekNamedPipe(server, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    CloseHandle(server);
}

TEST_F(LoadQmgTest, AFileThatReadsShorterThanItsSizeGivesTheReadBox) {
    // Linux's sysfs files claim a size of a page and hold a few bytes.
    const std::string path = WinePathFromLinux("/sys/kernel/mm/transparent_hugepage/enabled");
    // The probe confirms that this system shows the mismatch the test depends on: seeking to the
    // end gives the claimed size, and reading gives fewer bytes. Where the file is absent or the
    // two agree, the test is skipped.
    FILE* probe = fopen(path.c_str(), "rb");
    if (!probe)
        GTEST_SKIP() << "no " << path << " here";
    _fseeki64(probe, 0, SEEK_END);
    const int64_t claimed = _ftelli64(probe);
    fclose(probe);
    const auto content = ReadWholeFile(path);
    if (!content || int64_t(content->size()) >= claimed)
        GTEST_SKIP() << path << " reads as long as its size";
    LoadPictureBefore();
    const SurfaceSnapshot before = Snapshot(surface);
    EXPECT_EQ(LoadQmg(owner(), &surface, path.c_str()), 0);
    ExpectSingleErrorBox(boxes, owner(), "VOLKEP Load", "File Read Error");
    ExpectUnchanged(before, surface);
}

TEST_F(LoadQmgTest, AFileThatCannotBeOpenedNamesItsPath) {
    LoadPictureBefore();
    // Three ways for an open to fail, all expected to end in the same box: no such file, a folder
    // in place of a file, and a missing folder on the way.
    const std::string paths[] = {
        folder.file("missing.QMG"),
        folder.winePath(), // a folder
        folder.file("no folder\\a.QMG"),
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const SurfaceSnapshot before = Snapshot(surface);
        boxes.clear();
        EXPECT_EQ(LoadQmg(owner(), &surface, path.c_str()), 0);
        ExpectSingleErrorBox(boxes, owner(), "VOLKEP Load", OpenFailedBox(path));
        ExpectUnchanged(before, surface);
    }
}

TEST_F(LoadQmgTest, AFileTooLargeForMemoryGivesTheMemoryBox) {
    // An 8 TB sparse file: its size is found, no buffer can hold it.
    const std::string path = folder.file("huge.QMG");
    // A share mode of 0 shuts out other opens, so this handle must be closed before LoadQmg runs;
    // otherwise the test would meet the open error instead of the memory error.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    size.QuadPart = int64_t{1} << 43;
    // Moving the pointer past the end and setting the end there gives the file its size without
    // writing data. 2^43 bytes are 8 TB.
    const bool sized = SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    if (!sized)
        GTEST_SKIP() << "this file system holds no 8 TB sparse file";
    // Were the allocation to succeed, the load would read 8 TB.
    if (void* probe = std::malloc(static_cast<size_t>(size.QuadPart) + 16)) {
        std::free(probe);
        GTEST_SKIP() << "this machine allocates 8 TB";
    }
    LoadPictureBefore();
    const SurfaceSnapshot before = Snapshot(surface);
    EXPECT_EQ(LoadQmg(owner(), &surface, path.c_str()), 0);
    ExpectSingleErrorBox(boxes, owner(), "VOLKEP Load",
                         "Memory allocation Error Not Enough Memory");
    ExpectUnchanged(before, surface);
}

// With no picture loaded before, the refusal must also leave no trace: depth 0, no device context
// and no source path.
TEST_F(LoadQmgTest, ARefusedFileLeavesAnEmptySurfaceEmpty) {
    const std::string path = WriteFile("bad.qmg", WithDepth(16));
    EXPECT_EQ(LoadQmg(owner(), &surface, path.c_str()), 0);
    ExpectSingleErrorBox(boxes, owner(), "VOLKEP Load", "Error : header ID error");
    EXPECT_EQ(surface.depth, 0);
    EXPECT_EQ(surface.memoryDc, nullptr);
    EXPECT_EQ(surface.sourcePath[0], '\0');
}

// Makes the folders of a path of exactly `length` characters below `root`
// whose file name is `name`; returns the path.
std::string MakeLongPath(const std::string& root, size_t length, const std::string& name) {
    std::string path = root;
    // Each pass adds a folder until the name fits exactly. From a root of 40 characters to a
    // length of 1039 with a 13-character name, 985 remain; six folders of 150 plus their '\' leave
    // 79, which a folder of 78 fills. Taking 150 only above 200 leaves at least 50 for the next
    // pass, never a single character.
    while (path.size() + 1 + name.size() < length) {
        size_t room = length - path.size() - 1 - name.size();
        // Leave no room smaller than a folder name of 2 plus its '\'.
        size_t part = room > 200 ? 150 : (room <= 1 ? 0 : room - 1);
        if (part == 0)
            break;
        path += "\\" + std::string(part, 'f');
        // Created level by level, because a folder can be made only inside one that exists.
        CreateFolder(path);
    }
    return path + "\\" + name;
}

TEST_F(LoadQmgTest, LongPathsLoadWholeAndShortenInTheirBox) {
    const std::string path = MakeLongPath(folder.winePath(), PathBufferSize - 1, "long_name.QMG");
    ASSERT_EQ(path.size(), PathBufferSize - 1);
    ASSERT_TRUE(WriteWholeFile(path, QmgFileBytes(24, 1, 1, {}, {1, 2, 3, 16})));
    ASSERT_EQ(LoadQmg(owner(), &surface, path.c_str()), 1);
    EXPECT_EQ(std::string(surface.sourcePath), path) << "1039 characters fit whole";

    // Both file names have 13 characters, so the missing path lies in the same folder and has the
    // same full length as the one that loaded.
    const std::string missing = path.substr(0, path.size() - 13) + "missing_a.QMG";
    EXPECT_EQ(LoadQmg(owner(), &surface, missing.c_str()), 0);
    ASSERT_EQ(boxes.count(), 1u);
    const std::string& text = boxes.boxes()[0].text;
    EXPECT_LE(text.size(), ErrorTextSize - 1);
    // The text is checked at its start and its end: the message and the first characters of the
    // folder survive, the file name survives, and the dots stand for what was dropped between
    // them.
    EXPECT_EQ(text.rfind("File Not Found : at open " + folder.winePath().substr(0, 10), 0), 0u)
        << text;
    EXPECT_NE(text.find("..."), std::string::npos);
    const std::string end = "\\missing_a.QMG ";
    ASSERT_GT(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    EXPECT_LT(std::strlen(MessageBuffer), MessageBufferSize);
    EXPECT_EQ(std::string(surface.sourcePath), path) << "the picture before stays";
}

TEST(LoadQmgSequence, EachLoadReleasesThePictureBeforeIt) {
    TestWindow window;
    DialogCapture boxes;
    TempDir folder("sequence");
    struct Picture {
        uint8_t depth;
        uint32_t widthField, heightField;
        std::string path;
        Bytes pixels;
    } pictures[] = {
        {8, 2, 1, "", {}},  {24, 4, 2, "", {}}, {8, 8, 3, "", {}},
        {24, 1, 1, "", {}}, {8, 1, 5, "", {}},
    };
    for (size_t i = 0; i < std::size(pictures); ++i) {
        Picture& p = pictures[i];
        // The index is also the seed, which makes the expected pixels depend on the picture as
        // well as on its size.
        p.pixels = TestPixels(4 * p.widthField, 4 * p.heightField, p.depth, uint8_t(i));
        p.path = folder.file("p" + std::to_string(i) + ".qmg");
        ASSERT_TRUE(
            WriteWholeFile(p.path, QmgFileBytes(p.depth, p.widthField, p.heightField,
                                                p.depth == 8 ? TestPalette(uint8_t(i)) : Bytes(),
                                                QmgRunsFor(p.depth, p.pixels))));
    }

    // The program's own surface, as the viewer uses it.
    ImageSurface& surface = CurrentImage;
    // A zeroed record has depth 0 and counts as empty, so the first load finds nothing to release.
    std::memset(&surface, 0, sizeof surface);
    // GetObjectType returns 0 for null as well as for a deleted handle, so the first pass needs no
    // special case.
    SurfaceHandles previous{};
    int failures = 0;
    // Stops after five failures, so that one fault does not print a thousand messages.
    for (int load = 0; load < 1000 && failures < 5; ++load) {
        const Picture& p = pictures[load % std::size(pictures)];
        if (LoadQmg(window.handle(), &surface, p.path.c_str()) != 1) {
            ++failures;
            ADD_FAILURE() << "load " << load << " failed";
            // `previous` keeps the handles of the last good load, which is the picture the next
            // successful load has to release.
            continue;
        }
        const SurfaceHandles current = HandlesOf(surface);
        const bool previousGone = GetObjectType(previous.memoryDc) == 0 &&
                                  GetObjectType(previous.section) == 0 &&
                                  GetObjectType(previous.palette) == 0;
        const bool currentAlive =
            GetObjectType(current.memoryDc) == OBJ_MEMDC &&
            GetObjectType(current.section) == OBJ_BITMAP &&
            (p.depth == 8 ? GetObjectType(current.palette) == OBJ_PAL : current.palette == nullptr);
        // The bytes are compared last, after depth and width have matched the picture they should
        // belong to.
        const bool pixelsRight = surface.depth == p.depth &&
                                 surface.width == int32_t(4 * p.widthField) &&
                                 std::memcmp(surface.bits, p.pixels.data(), p.pixels.size()) == 0;
        if (!previousGone || !currentAlive || !pixelsRight) {
            ++failures;
            ADD_FAILURE() << "load " << load << ": previous gone " << previousGone
                          << ", current alive " << currentAlive << ", pixels " << pixelsRight;
        }
        previous = current;
    }
    EXPECT_EQ(boxes.count(), 0u);
    // The last picture has no successor to release it. KVfree leaves the depth in place, so the
    // memset below it is what returns the shared record to empty for later users.
    KVfree(&surface);
    ExpectDeleted(previous);
    std::memset(&surface, 0, sizeof surface);
}

} // namespace

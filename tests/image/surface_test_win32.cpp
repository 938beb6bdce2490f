// The image surface against the real GDI: what KVmake builds, what
// KVpalette loads, what KVfree releases, and KVmake's own boxes.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/program_texts_win32.h"
#include "image/surface_win32.h"
#include "picture_bytes.h"
#include "picture_test_win32.h"

namespace {

// Surfaces are made with KVmake on the real GDI, and the record it fills is compared with what GDI
// itself reports about the handles. The colour table is an input: a test fills it first, KVmake
// builds the palette and the section's colours from it, and KVpalette applies a changed table to
// an existing surface. KVmake releases the picture held before, even when the new one then fails,
// and KVfree releases the handles but keeps the depth. A depth of 0 marks an empty surface, whose
// handles are not to be touched.
class SurfaceTest : public PictureTest {
  protected:
    // Call this before KVmake or KVpalette, which read the table when they run; a later change
    // does not reach the section by itself. The 1024 bytes are 256 entries of 4.
    void FillColourTable(uint8_t seed) {
        std::vector<uint8_t> palette = TestPalette(seed);
        std::memcpy(surface.colourTable, palette.data(), palette.size());
    }
};

// `rowSize` is the expected length of a row in bytes, rounded up to a multiple of 4; `colours` is
// 2 to the power of the depth, or 0 for 24 bits.
struct MakeCase {
    int32_t width, height, depth;
    int topDown;
    uint32_t rowSize;
    uint32_t colours;
};

TEST_F(SurfaceTest, KVmakeFillsTheRecordAndBuildsTheSection) {
    const MakeCase cases[] = {
        {101, 3, 24, 1, 304, 0},                         // 303 bytes rounded up to 304
        {3, 5, 8, 1, 4, 256},       {9, 2, 4, 1, 8, 16}, // 36 bits: 8 bytes
        {640, 480, 8, 1, 640, 256}, {4, 300, 24, 1, 12, 0}, {4, 300, 24, 0, 12, 0}, // bottom-up
        {16, 16, 8, 0, 16, 256},
    };
    for (const MakeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " depth " << c.depth
                                        << " topDown " << c.topDown);
        FillColourTable(7);
        // The surface is not freed between cases, so from the second one on KVmake also replaces
        // the picture of the case before.
        ASSERT_EQ(KVmake(owner(), &surface, c.width, c.height, c.depth, c.topDown), 1);
        EXPECT_EQ(boxes.count(), 0u);
        EXPECT_EQ(surface.depth, c.depth);
        EXPECT_EQ(surface.orientation, c.topDown ? -1 : 1);
        EXPECT_EQ(surface.width, c.width);
        EXPECT_EQ(surface.height, c.height);

        const BITMAPINFOHEADER& h = surface.header;
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, c.width);
        // The sign carries the row order: a height of 5 made top-down is stored as -5, while 300
        // made bottom-up stays 300.
        EXPECT_EQ(h.biHeight, c.height * surface.orientation);
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, c.depth);
        EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
        EXPECT_EQ(h.biSizeImage, c.rowSize * c.height);
        EXPECT_EQ(h.biXPelsPerMeter, 0);
        EXPECT_EQ(h.biYPelsPerMeter, 0);
        EXPECT_EQ(h.biClrUsed, c.colours);
        EXPECT_EQ(h.biClrImportant, c.colours);

        // The section is the one selected into the memory DC, with the
        // memory at bits and the shape of the header.
        ExpectAlive(HandlesOf(surface));
        EXPECT_EQ(GetCurrentObject(surface.memoryDc, OBJ_BITMAP), surface.section);
        // The bitmap that the DC held at first is kept, because a bitmap cannot be deleted while
        // it is selected into a DC; it has to be put back before the section goes.
        EXPECT_NE(surface.previousBitmap, nullptr);
        EXPECT_NE(surface.previousBitmap, surface.section);
        DIBSECTION dib{};
        // GetObject fills a whole DIBSECTION only for a real DIB section; for an ordinary bitmap
        // it returns the smaller size of a BITMAP.
        ASSERT_EQ(GetObjectA(surface.section, sizeof dib, &dib), static_cast<int>(sizeof dib));
        EXPECT_EQ(dib.dsBm.bmBits, surface.bits);
        EXPECT_EQ(dib.dsBm.bmWidth, c.width);
        EXPECT_EQ(dib.dsBm.bmHeight, c.height);
        EXPECT_EQ(dib.dsBm.bmBitsPixel, c.depth);
        // GDI's own row length must match the computed one, since code that writes through `bits`
        // steps from row to row by it.
        EXPECT_EQ(static_cast<uint32_t>(dib.dsBm.bmWidthBytes), c.rowSize);

        EXPECT_EQ(surface.palette != nullptr, c.colours != 0);
    }
}

TEST_F(SurfaceTest, PaletteAndSectionColoursComeFromTheColourTable) {
    for (int32_t depth : {8, 4}) {
        SCOPED_TRACE(depth);
        FillColourTable(static_cast<uint8_t>(depth));
        std::vector<uint8_t> tableBefore(1024);
        std::memcpy(tableBefore.data(), surface.colourTable, 1024);
        ASSERT_EQ(KVmake(owner(), &surface, 8, 4, depth, 1), 1);
        // At 4 bits just the first 16 entries of the table are used, although all 256 are filled.
        const UINT count = depth == 8 ? 256 : 16;

        ASSERT_NE(surface.palette, nullptr);
        // With a null buffer, GetPaletteEntries returns the number of entries in the palette.
        EXPECT_EQ(GetPaletteEntries(surface.palette, 0, 0, nullptr), count);
        PALETTEENTRY entries[256];
        ASSERT_EQ(GetPaletteEntries(surface.palette, 0, count, entries), count);
        for (UINT i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(entries[i].peBlue, surface.colourTable[i].rgbBlue);
            EXPECT_EQ(entries[i].peGreen, surface.colourTable[i].rgbGreen);
            EXPECT_EQ(entries[i].peRed, surface.colourTable[i].rgbRed);
            EXPECT_EQ(entries[i].peFlags, PC_RESERVED);
        }

        RGBQUAD sectionColours[256];
        // Asks for 256 colours at either depth; the return value tells how many the section really
        // has.
        ASSERT_EQ(GetDIBColorTable(surface.memoryDc, 0, 256, sectionColours), count);
        for (UINT i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(sectionColours[i].rgbBlue, surface.colourTable[i].rgbBlue);
            EXPECT_EQ(sectionColours[i].rgbGreen, surface.colourTable[i].rgbGreen);
            EXPECT_EQ(sectionColours[i].rgbRed, surface.colourTable[i].rgbRed);
        }
        EXPECT_EQ(std::memcmp(tableBefore.data(), surface.colourTable, 1024), 0)
            << "the colour table itself stays as the caller filled it";
    }
}

TEST_F(SurfaceTest, KVpaletteReplacesThePaletteAndReloadsTheSection) {
    FillColourTable(1);
    ASSERT_EQ(KVmake(owner(), &surface, 4, 4, 8, 1), 1);
    HPALETTE first = surface.palette;
    // Another seed changes the table while the section still holds the colours of the first one.
    FillColourTable(99);
    HPALETTE second = KVpalette(&surface);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(surface.palette, second);
    EXPECT_EQ(GetObjectType(first), 0u) << "the old palette is deleted";
    RGBQUAD sectionColours[256];
    // The section was not made again, so matching colours at entry 200 show that KVpalette wrote
    // the new table into the existing section.
    ASSERT_EQ(GetDIBColorTable(surface.memoryDc, 0, 256, sectionColours), 256u);
    EXPECT_EQ(sectionColours[200].rgbRed, surface.colourTable[200].rgbRed);
    EXPECT_EQ(sectionColours[200].rgbBlue, surface.colourTable[200].rgbBlue);
}

TEST_F(SurfaceTest, KVpaletteOnATrueColourSurfaceDoesNothing) {
    ASSERT_EQ(KVmake(owner(), &surface, 4, 4, 24, 1), 1);
    SurfaceSnapshot before = Snapshot(surface);
    // At 24 bits there is no palette to build, so null is the normal answer and not a sign of
    // failure.
    EXPECT_EQ(KVpalette(&surface), nullptr);
    ExpectUnchanged(before, surface);
}

TEST_F(SurfaceTest, SectionMemoryIsWhatGdiDrawsFrom) {
    // Top-down: the first row in memory is the top row that GDI reads.
    ASSERT_EQ(KVmake(owner(), &surface, 4, 2, 24, 1), 1);
    surface.bits[0] = 0x10;          // blue  of pixel (0, 0)
    surface.bits[1] = 0x20;          // green
    surface.bits[2] = 0x30;          // red
    // A row of 4 pixels at 24 bits takes 12 bytes: 12 skips the first row, 9 skips three pixels,
    // and 2 is the red byte.
    surface.bits[12 + 9 + 2] = 0xFF; // red of pixel (3, 1)
    GdiFlush();
    EXPECT_EQ(GetPixel(surface.memoryDc, 0, 0), RGB(0x30, 0x20, 0x10));
    EXPECT_EQ(GetPixel(surface.memoryDc, 3, 1), RGB(0xFF, 0, 0));
    EXPECT_EQ(GetPixel(surface.memoryDc, 1, 1), RGB(0, 0, 0)) << "a new section is zero";

    // Bottom-up: the first row in memory is the bottom row.
    ASSERT_EQ(KVmake(owner(), &surface, 4, 2, 24, 0), 1);
    // The same offset as the red of (0, 0) above, but in a bottom-up section it belongs to the
    // bottom row, at y 1.
    surface.bits[2] = 0xFF;
    GdiFlush();
    EXPECT_EQ(GetPixel(surface.memoryDc, 0, 1), RGB(0xFF, 0, 0));
    EXPECT_EQ(GetPixel(surface.memoryDc, 0, 0), RGB(0, 0, 0));
}

TEST_F(SurfaceTest, KVmakeReleasesThePictureHeldBefore) {
    FillColourTable(3);
    ASSERT_EQ(KVmake(owner(), &surface, 8, 8, 8, 1), 1);
    SurfaceHandles first = HandlesOf(surface);
    // Going from 8 to 24 bits shows that the old palette is deleted and its field cleared, though
    // no new palette takes its place.
    ASSERT_EQ(KVmake(owner(), &surface, 12, 4, 24, 1), 1);
    ExpectDeleted(first);
    ExpectAlive(HandlesOf(surface));
    EXPECT_EQ(surface.palette, nullptr);
}

TEST_F(SurfaceTest, KVfreeReleasesEverythingOnceAndLeavesDepth) {
    FillColourTable(5);
    ASSERT_EQ(KVmake(owner(), &surface, 8, 8, 8, 1), 1);
    // The handles are copied first, because KVfree sets the fields to null and they could not be
    // checked afterwards.
    SurfaceHandles held = HandlesOf(surface);
    KVfree(&surface);
    ExpectDeleted(held);
    EXPECT_EQ(surface.memoryDc, nullptr);
    EXPECT_EQ(surface.section, nullptr);
    EXPECT_EQ(surface.previousBitmap, nullptr);
    EXPECT_EQ(surface.palette, nullptr);
    EXPECT_EQ(surface.bits, nullptr);
    // Because the depth stays 8, the record does not count as empty, and a second KVfree has only
    // the null handles to hold it back.
    EXPECT_EQ(surface.depth, 8);
    // A second release finds every handle null. (Only the record is
    // compared: the memory at bits went with the section.)
    ImageSurface released = surface;
    KVfree(&surface);
    EXPECT_EQ(std::memcmp(&released, &surface, sizeof surface), 0);
    surface.depth = 0;
}

TEST_F(SurfaceTest, KVfreeOnAnEmptySurfaceDoesNothing) {
    // Handles that an empty surface must never use: KVfree must not touch
    // them, so a live DC put there stays alive.
    HDC stranger = CreateCompatibleDC(nullptr);
    // The record's depth is still 0 here, which is what must keep KVfree away from this handle.
    surface.memoryDc = stranger;
    SurfaceSnapshot before = Snapshot(surface);
    KVfree(&surface);
    ExpectUnchanged(before, surface);
    EXPECT_EQ(GetObjectType(stranger), static_cast<DWORD>(OBJ_MEMDC));
    // The DC belongs to the test, which deletes it and clears the field so that the record does
    // not keep a dead handle.
    DeleteDC(stranger);
    surface.memoryDc = nullptr;
}

struct RefusedCase {
    int32_t width, height, depth;
    const char* why;
};

TEST_F(SurfaceTest, ASectionThePlatformRefusesGivesOneBoxAndAnEmptySurface) {
    // The sizes also try 32-bit arithmetic: 65536 x 65536 at 3 bytes is 3 * 2^32, whose low 32
    // bits are all zero, so a size cut to 32 bits would look like nothing at all.
    const RefusedCase cases[] = {
        {100000, 100000, 24, "30 GB of pixels"},
        {0x40000000, 0x40000000, 8, "a size beyond any memory"},
        {65536, 65536, 24, "12 GB of pixels"},
        {0, 4, 24, "no width"},
        {-4, 4, 24, "a negative width"},
        {4, 4, 7, "a depth the platform does not know"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.why);
        FillColourTable(9);
        // A good picture is made before each refusal, to show that KVmake gives it up even though
        // the new one fails. A file refused by LoadQmg, in contrast, leaves the old picture in
        // place.
        ASSERT_EQ(KVmake(owner(), &surface, 8, 8, 8, 1), 1);
        SurfaceHandles before = HandlesOf(surface);
        boxes.clear();

        EXPECT_EQ(KVmake(owner(), &surface, c.width, c.height, c.depth, 1), 0);
        ExpectSingleErrorBox(boxes, owner(), "Error!",
                             Ansi(L"内部エラーです（CreateDIBSection in KVmake）"));
        // The wide text is compared only under code pages that can hold these Japanese characters,
        // 932 and UTF-8; under others the conversion may lose them.
        if (GetACP() == 932 || GetACP() == CP_UTF8) {
            ASSERT_EQ(boxes.count(), 1u);
            EXPECT_EQ(boxes.boxes()[0].wideText, L"内部エラーです（CreateDIBSection in KVmake）");
        }
        EXPECT_EQ(surface.depth, 0);
        EXPECT_EQ(surface.memoryDc, nullptr);
        EXPECT_EQ(surface.section, nullptr);
        EXPECT_EQ(surface.palette, nullptr);
        EXPECT_EQ(surface.width, c.width) << "the failed request stays visible";
        EXPECT_EQ(surface.height, c.height);
        EXPECT_EQ(surface.orientation, -1);
        ExpectDeleted(before);
    }
}

TEST_F(SurfaceTest, NoDeviceContextForTheSurfaceGivesItsOwnBox) {
    // Fill GDI's handle table: the memory device context cannot be made.
    // The system's error icon is loaded first; with the table full the box
    // could not load it (shared icons stay loaded once made).
    ASSERT_NE(LoadIconA(nullptr, IDI_HAND), nullptr);
    std::vector<HRGN> filler;
    // Regions are small GDI objects that each take a handle, so they are created until GDI refuses
    // another.
    for (;;) {
        HRGN region = CreateRectRgn(0, 0, 1, 1);
        if (!region)
            break;
        filler.push_back(region);
    }
    // The result is kept and the regions are deleted before anything is checked, so that a failed
    // assertion cannot leave the handle table full for later tests.
    const int result = KVmake(owner(), &surface, 16, 16, 8, 1);
    for (HRGN region : filler)
        DeleteObject(region);
    // A large count confirms that the loop ended because the table was full, and not because
    // regions could not be made at all.
    ASSERT_GT(filler.size(), 1000u);

    EXPECT_EQ(result, 0);
    ExpectSingleErrorBox(boxes, owner(), "Error!",
                         Ansi(L"内部エラーです（CreateCompatibleDC in KVmake）"));
    if (GetACP() == 932 || GetACP() == CP_UTF8) {
        ASSERT_EQ(boxes.count(), 1u);
        EXPECT_EQ(boxes.boxes()[0].wideText, L"内部エラーです（CreateCompatibleDC in KVmake）");
    }
    EXPECT_EQ(surface.depth, 0);
    EXPECT_EQ(surface.memoryDc, nullptr);
    EXPECT_EQ(surface.section, nullptr);
    EXPECT_EQ(surface.palette, nullptr);
    // With the table free again the surface is made as usual.
    EXPECT_EQ(KVmake(owner(), &surface, 16, 16, 8, 1), 1);
}

} // namespace

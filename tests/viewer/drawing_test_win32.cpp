// What the window shows: the pixels read back from its client area in the
// three display modes, the black fill when a drawing shrinks, a palette
// picture's colours, repainting, and the release of everything at the end.
#include "viewer_test_win32.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/main_window_win32.h"
#include "image/file_stack.h"
#include "image/surface_win32.h"
#include "res/resource_ids.h"
#include "view/paint_win32.h"
#include "view/scale.h"

namespace {

using DrawingTest = ViewerTest;

// A picture of four colours, drawn in each mode into the 640 x 480 client
// area: the size it is drawn at, and what the window shows, read at points
// derived from that drawn rectangle: each quadrant's corners and its sides
// next to the other quadrants (a few pixels off where scaling blends them),
// and black beside and below the drawing.
struct DrawCase {
    const char* name;
    UINT command;
    int width;
    int height;
    int drawnWidth;
    int drawnHeight;
};

const DrawCase DrawCases[] = {
    {"NoScalingAtOwnSize", CmdNoScaling, 320, 240, 320, 240},
    {"NoScalingOfALargePictureIsCutOff", CmdNoScaling, 1400, 1000, 1400, 1000},
    {"AlwaysScaleFillsTheClientArea", CmdAlwaysScale, 320, 240, 640, 480},
    {"AlwaysScaleByFactorOne", CmdAlwaysScale, 640, 400, 640, 400},
    {"ShrinkIfLargerLeavesASmallPicture", CmdShrinkIfLarger, 320, 240, 320, 240},
    {"ShrinkIfLargerShrinksOnePixelShort", CmdShrinkIfLarger, 960, 720, 639, 479},
};

struct Probe {
    int x;
    int y;
    uint32_t colour;
};

std::vector<Probe> ProbesOf(const DrawCase& c, int clientWidth, int clientHeight) {
    const bool copied = c.drawnWidth == c.width && c.drawnHeight == c.height;
    const int blend = copied ? 0 : 2;
    const int middleX = c.drawnWidth / 2;
    const int middleY = c.drawnHeight / 2;
    // The drawing's last column and row, or the client area's where the
    // drawing is cut off.
    const int lastX = std::min(c.drawnWidth, clientWidth) - 1;
    const int lastY = std::min(c.drawnHeight, clientHeight) - 1;
    const int xs[] = {0, middleX - 1 - blend, middleX + blend, lastX};
    const int ys[] = {0, middleY - 1 - blend, middleY + blend, lastY};
    std::vector<Probe> probes;
    for (int y : ys) {
        for (int x : xs) {
            if (x >= clientWidth || y >= clientHeight)
                continue;
            const bool right = x >= middleX;
            const bool bottom = y >= middleY;
            probes.push_back({x, y, bottom ? (right ? White : Blue) : (right ? Green : Red)});
        }
    }
    if (c.drawnWidth < clientWidth)
        probes.push_back({c.drawnWidth, 0, Black});
    if (c.drawnHeight < clientHeight)
        probes.push_back({0, c.drawnHeight, Black});
    if (c.drawnWidth < clientWidth || c.drawnHeight < clientHeight)
        probes.push_back({clientWidth - 1, clientHeight - 1, Black});
    return probes;
}

class DrawingModeTest : public ViewerTest, public testing::WithParamInterface<DrawCase> {};

TEST_P(DrawingModeTest, DrawsAtItsSizeWithBlackAround) {
    const DrawCase& c = GetParam();
    Command(c.command);
    Show(WritePicture("q.QMG", QuadrantPicture(c.width, c.height, Red, Green, Blue, White)));
    EXPECT_EQ(LastDrawnWidth, c.drawnWidth);
    EXPECT_EQ(LastDrawnHeight, c.drawnHeight);
    ClientPixels pixels = ReadClientPixels(window);
    ASSERT_EQ(pixels.width, 640);
    ASSERT_EQ(pixels.height, 480);
    for (const Probe& probe : ProbesOf(c, pixels.width, pixels.height)) {
        EXPECT_EQ(pixels.at(probe.x, probe.y), probe.colour)
            << "at " << probe.x << ", " << probe.y << std::hex;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, DrawingModeTest, testing::ValuesIn(DrawCases),
                         [](const testing::TestParamInfo<DrawCase>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(DrawingTest, ShrinkingDrawingIsClearedToBlackFirst) {
    Command(CmdAlwaysScale);
    Show(WritePicture("white.QMG", PlainPicture(320, 240, White))); // drawn 640 x 480
    ClientPixels pixels = ReadClientPixels(window);
    ASSERT_EQ(pixels.at(639, 479), White);

    Show(WritePicture("red.QMG", PlainPicture(960, 720, Red))); // drawn 639 x 479: narrower
    pixels = ReadClientPixels(window);
    EXPECT_EQ(pixels.at(638, 478), Red);
    EXPECT_EQ(pixels.at(639, 0), Black) << "the white column was cleared";
    EXPECT_EQ(pixels.at(0, 479), Black) << "the white row was cleared";
}

TEST_F(DrawingTest, DrawingAtTheSameOrALargerSizeDrawsOverWithoutAFill) {
    Command(CmdNoScaling);
    Show(WritePicture("white.QMG", PlainPicture(320, 240, White)));
    // Paint a mark outside the picture; a fill would remove it.
    HDC dc = GetDC(window);
    RECT mark = {600, 400, 610, 410};
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc, &mark, green);
    DeleteObject(green);
    ReleaseDC(window, dc);

    Show(WritePicture("red.QMG", PlainPicture(320, 240, Red)));
    ClientPixels pixels = ReadClientPixels(window);
    EXPECT_EQ(pixels.at(0, 0), Red);
    EXPECT_EQ(pixels.at(605, 405), Green) << "same size: no fill";

    Show(WritePicture("wide.QMG", PlainPicture(400, 200, Blue))); // wider but lower
    pixels = ReadClientPixels(window);
    EXPECT_EQ(pixels.at(0, 0), Blue);
    EXPECT_EQ(pixels.at(605, 405), Black) << "one dimension shrank: fill";
    EXPECT_EQ(pixels.at(10, 220), Black) << "the red rows below were cleared";
}

TEST_F(DrawingTest, ModeCommandRedrawsTheHeldPicture) {
    Show(WritePicture("q.QMG", QuadrantPicture(320, 240, Red, Green, Blue, White)));
    Command(CmdAlwaysScale);
    ClientPixels pixels = ReadClientPixels(window);
    EXPECT_EQ(pixels.at(639, 479), White);
    Command(CmdNoScaling);
    pixels = ReadClientPixels(window);
    EXPECT_EQ(pixels.at(319, 239), White);
    EXPECT_EQ(pixels.at(639, 479), Black) << "smaller again: cleared";
    // Choosing the checked mode again still draws.
    LastDrawnWidth = 0;
    Command(CmdNoScaling);
    EXPECT_EQ(LastDrawnWidth, 320);
}

TEST_F(DrawingTest, PalettePictureShowsItsColours) {
    std::vector<uint32_t> colours(256);
    for (uint32_t i = 0; i < 256; ++i) {
        colours[i] = (i * 0x010203u + 0x102030u) & 0xFFFFFF;
    }
    const uint8_t indices[4] = {0, 77, 200, 255};
    TestPicture picture =
        IndexedPicture(64, 16, colours, [&](int x, int) { return indices[x / 16]; });
    Show(WritePicture("palette.QMG", picture));
    ASSERT_EQ(CurrentImage.depth, 8);
    EXPECT_NE(CurrentImage.palette, nullptr);
    ClientPixels pixels = ReadClientPixels(window);
    for (int band = 0; band < 4; ++band) {
        SCOPED_TRACE(band);
        EXPECT_EQ(pixels.at(band * 16 + 8, 8), PaletteColour(picture, indices[band]));
    }

    // Scaled up, a band keeps its colour.
    Command(CmdAlwaysScale);
    pixels = ReadClientPixels(window);
    EXPECT_EQ(pixels.at(5 * 10, 100), PaletteColour(picture, indices[0]));
    EXPECT_EQ(pixels.at(35 * 10, 100), PaletteColour(picture, indices[2]));
}

// Stretch modes, read from the device context drawn into: averaging when
// the drawing shrinks, plain repetition when it grows. The default mode
// would AND the columns of a shrunk red-and-green picture into black.
TEST_F(DrawingTest, ShrinkAveragesAndGrowRepeats) {
    TestPicture stripes =
        PaintedPicture(1280, 960, [](int x, int) { return x % 2 == 0 ? Red : Green; });
    Command(CmdAlwaysScale);
    Show(WritePicture("stripes.QMG", stripes));
    ClientPixels pixels = ReadClientPixels(window);
    uint32_t sample = pixels.at(300, 200);
    EXPECT_NE(sample, Black) << "shrunk colours must not be darkened";
    EXPECT_NE(sample & 0xFF0000, 0u) << std::hex << sample;

    // Into a memory device context through the same drawing code, whose
    // stretch mode stays to be read.
    HDC windowDc = GetDC(window);
    HDC memoryDc = CreateCompatibleDC(windowDc);
    HBITMAP bitmap = CreateCompatibleBitmap(windowDc, 640, 480);
    HGDIOBJ previous = SelectObject(memoryDc, bitmap);
    RECT area = {0, 0, 640, 480};
    DrawSurface(memoryDc, &area, &CurrentImage, DisplayMode, {LastDrawnWidth, LastDrawnHeight});
    EXPECT_EQ(GetStretchBltMode(memoryDc), HALFTONE);
    POINT origin = {-1, -1};
    GetBrushOrgEx(memoryDc, &origin);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);

    Show(WritePicture("small.QMG", PlainPicture(64, 48, Blue)));
    SetStretchBltMode(memoryDc, BLACKONWHITE);
    DrawSurface(memoryDc, &area, &CurrentImage, DisplayMode, {LastDrawnWidth, LastDrawnHeight});
    EXPECT_EQ(GetStretchBltMode(memoryDc), COLORONCOLOR);

    Command(CmdNoScaling);
    SetStretchBltMode(memoryDc, BLACKONWHITE);
    DrawSurface(memoryDc, &area, &CurrentImage, DisplayMode, {LastDrawnWidth, LastDrawnHeight});
    EXPECT_EQ(GetStretchBltMode(memoryDc), BLACKONWHITE) << "an unscaled drawing sets none";

    SelectObject(memoryDc, previous);
    DeleteObject(bitmap);
    DeleteDC(memoryDc);
    ReleaseDC(window, windowDc);
}

TEST_F(DrawingTest, ZeroClientHeightDrawsNothingAndRemembersZero) {
    Show(WritePicture("q.QMG", PlainPicture(320, 240, Red)));
    Command(CmdAlwaysScale);
    SetClientSize(window, 640, 0);
    ASSERT_EQ(ClientSize(window).cy, 0);
    DrawImage(window, &CurrentImage);
    EXPECT_EQ(LastDrawnWidth, 0);
    EXPECT_EQ(LastDrawnHeight, 0);
}

// At start nothing has been drawn: the first picture drawn at its own size
// clears the client area around it, whatever was there; a scaled one covers
// it all and needs no clearing.
TEST_F(DrawingTest, FirstPictureAfterTheStartIsDrawnOnBlack) {
    Command(CmdNoScaling);
    FillClient(window, RGB(255, 255, 255));
    Show(WritePicture("q.QMG", PlainPicture(320, 240, Red)));
    ClientPixels pixels = ReadClientPixels(window);
    EXPECT_EQ(pixels.at(0, 0), Red);
    EXPECT_EQ(pixels.at(400, 300), Black) << "the white outside the picture was cleared";
    EXPECT_EQ(LastDrawnWidth, 320);
}

TEST_F(DrawingTest, EmptySurfaceDrawsAndFillsNothing) {
    HDC dc = GetDC(window);
    RECT mark = {0, 0, 20, 20};
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc, &mark, green);
    DeleteObject(green);
    ReleaseDC(window, dc);
    DrawImage(window, &CurrentImage);
    EXPECT_EQ(ReadClientPixels(window).at(5, 5), Green);
    EXPECT_EQ(LastDrawnWidth, -1) << "nothing drawn yet";
}

// WM_PAINT: without a picture the class brush erases to black; with one the
// background is erased and the picture drawn, scaled to the new client
// size after a resize.
TEST_F(DrawingTest, PaintRedrawsAfterResize) {
    Command(CmdAlwaysScale);
    Show(WritePicture("q.QMG", QuadrantPicture(320, 240, Red, Green, Blue, White)));
    SetClientSize(window, 800, 600);
    UpdateWindow(window);
    ClientPixels pixels = ReadClientPixels(window);
    ASSERT_EQ(pixels.width, 800);
    EXPECT_EQ(pixels.at(799, 599), White);
    EXPECT_EQ(LastDrawnWidth, 800);
    EXPECT_EQ(LastDrawnHeight, 600);

    SetClientSize(window, 400, 400); // drawn 400 x 300, black below
    UpdateWindow(window);
    pixels = ReadClientPixels(window);
    EXPECT_EQ(pixels.at(399, 299), White);
    EXPECT_EQ(pixels.at(200, 350), Black);
}

// Paints the whole client area white behind the program's back, then has
// the window erase and paint itself as after being uncovered.
void WhitenThenRepaint(HWND window) {
    HDC dc = GetDC(window);
    RECT all = {0, 0, 640, 480};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(window, dc);
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
}

TEST_F(DrawingTest, PaintWithoutPictureErasesToBlack) {
    WhitenThenRepaint(window);
    ClientPixels pixels = ReadClientPixels(window);
    EXPECT_EQ(pixels.at(0, 0), Black);
    EXPECT_EQ(pixels.at(639, 479), Black);
}

TEST_F(DrawingTest, PaintWithPictureErasesAndDraws) {
    Command(CmdNoScaling);
    Show(WritePicture("q.QMG", PlainPicture(320, 240, Red)));
    WhitenThenRepaint(window);
    ClientPixels pixels = ReadClientPixels(window);
    EXPECT_EQ(pixels.at(0, 0), Red);
    EXPECT_EQ(pixels.at(500, 400), Black);
    RECT update;
    EXPECT_FALSE(GetUpdateRect(window, &update, FALSE)) << "the paint validated the window";
}

TEST_F(DrawingTest, DestroyReleasesThePictureAndThePendingFiles) {
    TestPicture picture = IndexedPicture(16, 16, {0, 0, 0, 0x123456}, [](int, int) { return 3; });
    std::string path = WritePicture("p.QMG", picture);
    DropFilesOn(window, {path, path, path});
    ASSERT_EQ(CurrentImage.depth, 8);
    ASSERT_EQ(PendingFiles.count, 2);
    HDC memoryDc = CurrentImage.memoryDc;
    HBITMAP section = CurrentImage.section;
    HPALETTE palette = CurrentImage.palette;
    ASSERT_NE(GetObjectType(memoryDc), 0u);
    ASSERT_NE(GetObjectType(section), 0u);
    ASSERT_NE(GetObjectType(palette), 0u);

    EXPECT_EQ(DestroyNow(), 0);
    EXPECT_EQ(GetObjectType(memoryDc), 0u);
    EXPECT_EQ(GetObjectType(section), 0u);
    EXPECT_EQ(GetObjectType(palette), 0u);
    EXPECT_EQ(CurrentImage.memoryDc, nullptr);
    EXPECT_EQ(CurrentImage.section, nullptr);
    EXPECT_EQ(CurrentImage.palette, nullptr);
    EXPECT_EQ(PendingFiles.count, 0);
    EXPECT_EQ(PendingFiles.top, nullptr);
}

TEST_F(DrawingTest, EachNewPictureReleasesThePrevious) {
    std::string first = WritePicture("a.QMG", PlainPicture(32, 32, Red));
    std::string second = WritePicture("b.QMG", PlainPicture(32, 32, Green));
    Show(first);
    HBITMAP oldSection = CurrentImage.section;
    HDC oldDc = CurrentImage.memoryDc;
    Show(second);
    EXPECT_EQ(GetObjectType(oldSection), 0u);
    EXPECT_EQ(GetObjectType(oldDc), 0u);
    EXPECT_NE(GetObjectType(CurrentImage.section), 0u);
}

} // namespace

#pragma once
// Pictures for the tests, held as a QMG file holds them, and the files they
// make: the QMG file to load and the BMP file that saving it must give, both
// built from the pixels byte by byte, without the program's own writers.

#include <cstdint>
#include <functional>
#include <vector>

struct TestPicture {
    int depth = 24;               // 8 or 24
    int width = 0;                // a multiple of 4
    int height = 0;               // a multiple of 4
    std::vector<uint8_t> palette; // 1024 bytes (blue, green, red, fourth) at depth 8, empty at 24
    std::vector<uint8_t> pixels;  // top row first, width x depth / 8 bytes a row
};

// A picture of the given size whose every pixel and palette entry differs
// from its neighbours, `seed` making pictures differ from one another. The
// palette's fourth bytes are not all zero.
TestPicture MakeTestPicture(int depth, int width, int height, int seed);

// A 24-bit picture whose pixel at (x, y) has the colour colourAt(x, y),
// given as 0xRRGGBB.
TestPicture PaintedPicture(int width, int height,
                           const std::function<uint32_t(int x, int y)>& colourAt);

// An 8-bit picture whose pixel at (x, y) is entry indexAt(x, y) of a palette
// of `colours` (0xRRGGBB, fourth bytes zero; entries past the list black).
TestPicture IndexedPicture(int width, int height, const std::vector<uint32_t>& colours,
                           const std::function<uint8_t(int x, int y)>& indexAt);

// Palette entry `index` of an 8-bit picture as 0xRRGGBB.
uint32_t PaletteColour(const TestPicture& picture, int index);

// The QMG file of the picture, in runs of at most 255 pixels.
std::vector<uint8_t> QmgFileBytes(const TestPicture& picture);

// The BMP file that the picture must be saved as: bottom-up, the palette
// as it stands at depth 8.
std::vector<uint8_t> ExpectedBmp(const TestPicture& picture);

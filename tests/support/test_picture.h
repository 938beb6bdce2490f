#pragma once
// Small pictures for the save tests, and the files they make: a QMG file to
// load and the BMP file that saving it must give, both built here from the
// pixels, byte by byte, without the program's own writers.

#include <cstdint>
#include <string>
#include <vector>

struct TestPicture {
    int depth;                    // 8 or 24
    int width;                    // a multiple of 4
    int height;                   // a multiple of 4
    std::vector<uint8_t> palette; // 1024 bytes at depth 8, empty at 24
    std::vector<uint8_t> pixels;  // top row first, width x depth / 8 bytes a row
};

// A picture of the given size whose every pixel and palette entry differs
// from its neighbours, `seed` making pictures differ from one another. The
// palette's fourth bytes are not all zero.
TestPicture MakeTestPicture(int depth, int width, int height, int seed);

// The QMG file of the picture, in runs of at most 255 pixels.
std::vector<uint8_t> EncodeQmg(const TestPicture& picture);

// The BMP file that the picture must be saved as: bottom-up, the palette
// as it stands at depth 8.
std::vector<uint8_t> ExpectedBmp(const TestPicture& picture);

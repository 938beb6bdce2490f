/*
 * Builds pictures from a seed or from a function called for each pixel, and turns them into the
 * bytes of QMG and BMP files. The makers fill a TestPicture, whose fields QmgFileBytes and
 * ExpectedBmp pass on to the overloads that take them separately. No state is kept between calls.
 */
#include "test_picture.h"

#include "picture_bytes.h"

TestPicture MakeTestPicture(int depth, int width, int height, int seed) {
    // Only the low byte of the seed counts, so seeds 1 and 257 give the same picture.
    const uint8_t variant = static_cast<uint8_t>(seed);
    TestPicture picture{depth, width, height, {}, TestPixels(width, height, depth, variant)};
    if (depth == 8) {
        picture.palette = TestPalette(variant);
    }
    return picture;
}

TestPicture PaintedPicture(int width, int height,
                           const std::function<uint32_t(int x, int y)>& colourAt) {
    TestPicture picture{24, width, height, {}, {}};
    // The cast comes first so that the product is computed in size_t and not in int.
    picture.pixels.reserve(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t colour = colourAt(x, y);
            // The low byte goes first: 0x112233 is stored as 0x33, 0x22, 0x11. The top 8 bits of
            // the colour are ignored.
            picture.pixels.push_back(static_cast<uint8_t>(colour));       // blue
            picture.pixels.push_back(static_cast<uint8_t>(colour >> 8));  // green
            picture.pixels.push_back(static_cast<uint8_t>(colour >> 16)); // red
        }
    }
    return picture;
}

TestPicture IndexedPicture(int width, int height, const std::vector<uint32_t>& colours,
                           const std::function<uint8_t(int x, int y)>& indexAt) {
    TestPicture picture{8, width, height, std::vector<uint8_t>(1024, 0), {}};
    // Entry i starts at byte 4 * i, so entry 2 fills bytes 8 to 10 and byte 11 stays zero. Colours
    // after the 256th are ignored.
    for (size_t i = 0; i < colours.size() && i < 256; ++i) {
        picture.palette[4 * i + 0] = static_cast<uint8_t>(colours[i]);
        picture.palette[4 * i + 1] = static_cast<uint8_t>(colours[i] >> 8);
        picture.palette[4 * i + 2] = static_cast<uint8_t>(colours[i] >> 16);
    }
    picture.pixels.reserve(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.pixels.push_back(indexAt(x, y));
        }
    }
    return picture;
}

uint32_t PaletteColour(const TestPicture& picture, int index) {
    // The picture must have a palette and index must be 0 to 255, as the pointer is not checked.
    const uint8_t* entry = picture.palette.data() + 4 * index;
    return uint32_t(entry[2]) << 16 | uint32_t(entry[1]) << 8 | entry[0];
}

std::vector<uint8_t> QmgFileBytes(const TestPicture& picture) {
    // The file header takes sizes in units of 4 pixels, so a width of 64 is passed as 16.
    return QmgFileBytes(static_cast<uint8_t>(picture.depth),
                        static_cast<uint32_t>(picture.width / 4),
                        static_cast<uint32_t>(picture.height / 4), picture.palette,
                        QmgRunsFor(picture.depth, picture.pixels));
}

std::vector<uint8_t> ExpectedBmp(const TestPicture& picture) {
    // Widths are multiples of 4, so each row of pixels is a whole BMP row.
    return ExpectedBmp(picture.width, picture.height, picture.depth, picture.palette,
                       picture.pixels);
}

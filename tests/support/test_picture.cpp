#include "test_picture.h"

#include "picture_bytes.h"

TestPicture MakeTestPicture(int depth, int width, int height, int seed) {
    const uint8_t variant = static_cast<uint8_t>(seed);
    TestPicture picture{depth, width, height, {}, TestPixels(width, height, depth, variant)};
    if (depth == 8) {
        picture.palette = TestPalette(variant);
    }
    return picture;
}

std::vector<uint8_t> EncodeQmg(const TestPicture& picture) {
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

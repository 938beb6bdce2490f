#include "test_picture.h"

#include <algorithm>

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

} // namespace

TestPicture MakeTestPicture(int depth, int width, int height, int seed) {
    TestPicture picture{depth, width, height, {}, {}};
    int bytesPerPixel = depth / 8;
    if (depth == 8) {
        for (int i = 0; i < 256; ++i) {
            picture.palette.push_back(static_cast<uint8_t>(i * 7 + seed));
            picture.palette.push_back(static_cast<uint8_t>(255 - i));
            picture.palette.push_back(static_cast<uint8_t>(i ^ 0x5A));
            picture.palette.push_back(static_cast<uint8_t>(i % 3 == 0 ? i : 0));
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Runs of a few equal pixels, so that the file has runs longer
            // than one and the rows cross run boundaries.
            int run = (y * width + x) / 3;
            for (int c = 0; c < bytesPerPixel; ++c) {
                picture.pixels.push_back(static_cast<uint8_t>(run * 37 + c * 91 + seed * 13));
            }
        }
    }
    return picture;
}

std::vector<uint8_t> EncodeQmg(const TestPicture& picture) {
    std::vector<uint8_t> file;
    // 0 depth, 1..3 anything, 4 width / 4, 8 height / 4
    file.push_back(static_cast<uint8_t>(picture.depth));
    file.push_back(0xA5);
    file.push_back(0x00);
    file.push_back(0x5A);
    Put32(file, static_cast<uint32_t>(picture.width / 4));
    Put32(file, static_cast<uint32_t>(picture.height / 4));
    file.insert(file.end(), picture.palette.begin(), picture.palette.end());

    size_t bytesPerPixel = static_cast<size_t>(picture.depth / 8);
    size_t count = picture.pixels.size() / bytesPerPixel;
    size_t i = 0;
    while (i < count) {
        const uint8_t* value = &picture.pixels[i * bytesPerPixel];
        size_t run = 1;
        while (
            i + run < count && run < 255 &&
            std::equal(value, value + bytesPerPixel, &picture.pixels[(i + run) * bytesPerPixel])) {
            ++run;
        }
        file.insert(file.end(), value, value + bytesPerPixel);
        file.push_back(static_cast<uint8_t>(run));
        i += run;
    }
    return file;
}

std::vector<uint8_t> ExpectedBmp(const TestPicture& picture) {
    uint32_t colours = picture.depth == 8 ? 256 : 0;
    uint32_t rowSize = static_cast<uint32_t>(picture.width * picture.depth / 8);
    rowSize = (rowSize + 3) / 4 * 4;
    uint32_t sizeImage = rowSize * static_cast<uint32_t>(picture.height);
    uint32_t offBits = 54 + 4 * colours;

    std::vector<uint8_t> file;
    file.push_back('B');
    file.push_back('M');
    Put32(file, offBits + sizeImage);                   // 2 bfSize
    Put16(file, 0);                                     // 6 bfReserved1
    Put16(file, 0);                                     // 8 bfReserved2
    Put32(file, offBits);                               // 10 bfOffBits
    Put32(file, 40);                                    // 14 biSize
    Put32(file, static_cast<uint32_t>(picture.width));  // 18 biWidth
    Put32(file, static_cast<uint32_t>(picture.height)); // 22 biHeight, bottom-up
    Put16(file, 1);                                     // 26 biPlanes
    Put16(file, static_cast<uint32_t>(picture.depth));  // 28 biBitCount
    Put32(file, 0);                                     // 30 biCompression
    Put32(file, sizeImage);                             // 34 biSizeImage
    Put32(file, 0);                                     // 38 biXPelsPerMeter
    Put32(file, 0);                                     // 42 biYPelsPerMeter
    Put32(file, colours);                               // 46 biClrUsed
    Put32(file, colours);                               // 50 biClrImportant
    file.insert(file.end(), picture.palette.begin(), picture.palette.end());
    for (int y = picture.height - 1; y >= 0; --y) {
        auto row = picture.pixels.begin() + static_cast<long>(y) * rowSize;
        file.insert(file.end(), row, row + rowSize);
    }
    return file;
}

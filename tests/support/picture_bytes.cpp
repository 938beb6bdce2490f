#include "picture_bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace {

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

std::vector<uint8_t> QmgFileBytes(uint8_t depth, uint32_t widthField, uint32_t heightField,
                                  const std::vector<uint8_t>& palette,
                                  const std::vector<uint8_t>& runs) {
    std::vector<uint8_t> file;
    file.push_back(depth);
    file.push_back(0xA5); // the three ignored bytes: anything goes
    file.push_back(0x5A);
    file.push_back(0xFF);
    PutLe(file, widthField, 4);
    PutLe(file, heightField, 4);
    file.insert(file.end(), palette.begin(), palette.end());
    file.insert(file.end(), runs.begin(), runs.end());
    return file;
}

std::vector<uint8_t> QmgRunsFor(int depth, const std::vector<uint8_t>& pixels) {
    const size_t pixelSize = depth == 8 ? 1 : 3;
    std::vector<uint8_t> runs;
    size_t i = 0;
    while (i < pixels.size()) {
        size_t count = 1;
        while (count < 255 && i + (count + 1) * pixelSize <= pixels.size() &&
               std::equal(pixels.begin() + i, pixels.begin() + i + pixelSize,
                          pixels.begin() + i + count * pixelSize))
            ++count;
        runs.insert(runs.end(), pixels.begin() + i, pixels.begin() + i + pixelSize);
        runs.push_back(static_cast<uint8_t>(count));
        i += count * pixelSize;
    }
    return runs;
}

std::vector<uint8_t> TestPalette(uint8_t seed) {
    std::vector<uint8_t> palette(1024);
    for (int i = 0; i < 256; ++i) {
        palette[4 * i + 0] = static_cast<uint8_t>(i + seed);     // blue
        palette[4 * i + 1] = static_cast<uint8_t>(255 - i);      // green
        palette[4 * i + 2] = static_cast<uint8_t>(i * 7 + seed); // red
        palette[4 * i + 3] = static_cast<uint8_t>(i | 0x80);     // fourth byte, never 0
    }
    return palette;
}

std::vector<uint8_t> TestPixels(int32_t width, int32_t height, int depth, uint8_t seed) {
    const size_t pixelSize = static_cast<size_t>(depth / 8);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * pixelSize);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Runs of a few equal pixels, a pattern that shifts from row to row.
            uint8_t value = static_cast<uint8_t>((x / 3) * 5 + y * 11 + seed);
            for (size_t c = 0; c < pixelSize; ++c)
                pixels[(static_cast<size_t>(y) * width + x) * pixelSize + c] =
                    static_cast<uint8_t>(value + c * 85);
        }
    }
    return pixels;
}

int32_t BmpRowSize(int32_t width, int depth) {
    return static_cast<int32_t>((static_cast<int64_t>(width) * depth + 31) / 32 * 4);
}

std::vector<uint8_t> ExpectedBmp(int32_t width, int32_t height, int depth,
                                 const std::vector<uint8_t>& colourTable,
                                 const std::vector<uint8_t>& rows) {
    const uint32_t colours = static_cast<uint32_t>(colourTable.size() / 4);
    const uint32_t rowSize = static_cast<uint32_t>(BmpRowSize(width, depth));
    const uint32_t sizeImage = rowSize * static_cast<uint32_t>(height);
    std::vector<uint8_t> file;
    file.push_back('B'); // 0 bfType
    file.push_back('M');
    PutLe(file, 54 + 4 * colours + sizeImage, 4);                    // 2 bfSize
    PutLe(file, 0, 2);                                               // 6 bfReserved1
    PutLe(file, 0, 2);                                               // 8 bfReserved2
    PutLe(file, 54 + 4 * colours, 4);                                // 10 bfOffBits
    PutLe(file, 40, 4);                                              // 14 biSize
    PutLe(file, static_cast<uint32_t>(width), 4);                    // 18 biWidth
    PutLe(file, static_cast<uint32_t>(height), 4);                   // 22 biHeight, bottom-up
    PutLe(file, 1, 2);                                               // 26 biPlanes
    PutLe(file, static_cast<uint32_t>(depth), 2);                    // 28 biBitCount
    PutLe(file, 0, 4);                                               // 30 biCompression BI_RGB
    PutLe(file, sizeImage, 4);                                       // 34 biSizeImage
    PutLe(file, 0, 4);                                               // 38 biXPelsPerMeter
    PutLe(file, 0, 4);                                               // 42 biYPelsPerMeter
    PutLe(file, colours, 4);                                         // 46 biClrUsed
    PutLe(file, colours, 4);                                         // 50 biClrImportant
    file.insert(file.end(), colourTable.begin(), colourTable.end()); // 54 colour table
    for (int32_t y = height - 1; y >= 0; --y) {                      // bfOffBits: bottom row first
        auto row = rows.begin() + static_cast<ptrdiff_t>(y) * rowSize;
        file.insert(file.end(), row, row + rowSize);
    }
    return file;
}

uint64_t Fnv1a64(const uint8_t* bytes, size_t size) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string HashText(uint64_t hash) {
    char text[17];
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

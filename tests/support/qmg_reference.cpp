/*
 * Expands and builds QMG run records with plain loops, so that the results can be compared with
 * those of other code. ReferencePixels reads the header, has ReferenceRuns expand the records into
 * a zero-filled picture at the file's own depth, then converts it pixel by pixel with PutColour,
 * which FromBgr also uses. ReferenceSummary walks the same records but only counts. The functions
 * share no state, so they can be called in any order.
 */
#include "tests/support/qmg_reference.h"

#include <cstring>

namespace {

// Reads a little-endian value without checking bounds: bytes at to at + 3 must exist. The 12-byte
// minimum in ReferencePixels covers its reads at 4 and 8.
uint32_t Field(const uint8_t* file, size_t at) {
    return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
           uint32_t(file[at + 3]) << 24;
}

size_t LayoutBytes(qmg_layout layout) {
    return layout == QMG_LAYOUT_INDEX                             ? 1
           : layout == QMG_LAYOUT_BGR || layout == QMG_LAYOUT_RGB ? 3
                                                                  : 4;
}

// One pixel of blue, green, red in `layout`.
void PutColour(const uint8_t* bgr, qmg_layout layout, uint8_t* out) {
    const bool rgb = layout == QMG_LAYOUT_RGB || layout == QMG_LAYOUT_RGBA;
    // Only the outer two bytes change places between the blue-first and red-first orders; green
    // stays in the middle.
    out[0] = bgr[rgb ? 2 : 0];
    out[1] = bgr[1];
    out[2] = bgr[rgb ? 0 : 2];
    if (LayoutBytes(layout) == 4)
        out[3] = 255;
}

uint64_t Overlap(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) {
    // The spans are half-open, so two that merely touch overlap by 0. Comparing before subtracting
    // keeps the unsigned difference from wrapping when they are apart.
    const uint64_t low = a0 > b0 ? a0 : b0, high = a1 < b1 ? a1 : b1;
    return high > low ? high - low : 0;
}

} // namespace

size_t ReferenceRuns(const uint8_t* runs, size_t runsSize, size_t bytesPerPixel, uint8_t* pixels,
                     size_t pixelBytes) {
    size_t at = 0;
    // A record is one pixel and then its count byte. With 3 bytes per pixel, 10 bytes hold two
    // records of 4, and the last 2 bytes are ignored. A count of 0 writes nothing.
    for (size_t r = 0; r + bytesPerPixel + 1 <= runsSize; r += bytesPerPixel + 1)
        for (int n = 0; n < runs[r + bytesPerPixel] && at + bytesPerPixel <= pixelBytes;
             ++n, at += bytesPerPixel)
            std::memcpy(pixels + at, runs + r, bytesPerPixel);
    return at / bytesPerPixel;
}

std::vector<uint8_t> ReferencePixels(const uint8_t* file, size_t size, qmg_layout layout) {
    if (size < 12 || (file[0] != 8 && file[0] != 24))
        return {};
    const int depth = file[0];
    // At depth 8 a palette of 256 entries of 4 bytes follows the 12-byte header: 12 + 1024 = 1036.
    const size_t runsAt = depth == 8 ? 1036 : 12;
    // The header stores sizes in units of 4 pixels, so a field of 16 means 64. Widening first
    // keeps a large field from wrapping at 32 bits.
    const uint64_t width = uint64_t(Field(file, 4)) * 4, height = uint64_t(Field(file, 8)) * 4;
    const uint64_t bpp = uint64_t(depth / 8);
    // A file that ends exactly at runsAt is accepted: it has no records, so its whole picture is
    // uncovered.
    if (size < runsAt || width == 0 || height == 0 || width * bpp > 0x7FFFFFFF ||
        width * bpp * height > 0x7FFFFFFF)
        return {};
    std::vector<uint8_t> natural(size_t(width * height * bpp), 0);
    ReferenceRuns(file + runsAt, size - runsAt, size_t(bpp), natural.data(), natural.size());
    // The index layout returns the bytes as stored, which at depth 24 are still three per pixel.
    if (layout == QMG_LAYOUT_INDEX || (depth == 24 && layout == QMG_LAYOUT_BGR))
        return natural;
    const size_t step = LayoutBytes(layout);
    std::vector<uint8_t> out(size_t(width * height) * step);
    // Index 5 reads its colour at 12 + 4 * 5 = 32. Index 255 ends at 1036, so the size check above
    // covers every index. PutColour ignores the fourth byte of an entry.
    for (size_t p = 0; p < size_t(width * height); ++p)
        PutColour(depth == 8 ? file + 12 + 4 * size_t(natural[p]) : &natural[3 * p], layout,
                  &out[p * step]);
    return out;
}

ReferenceRunSummary ReferenceSummary(const uint8_t* runs, size_t runsSize, size_t bytesPerPixel,
                                     uint64_t area) {
    ReferenceRunSummary summary = {0, 0, false, false};
    size_t r = 0;
    for (; r + bytesPerPixel + 1 <= runsSize; r += bytesPerPixel + 1) {
        ++summary.records;
        for (int n = 0; n < runs[r + bytesPerPixel]; ++n) {
            // The count stops at area, and only a further pixel marks the runs as cut. With area
            // 16, two runs of 10 give 16 covered and runsCut true; runs of 10 and 6 leave it
            // false.
            if (summary.pixelsCovered == area)
                summary.runsCut = true;
            else
                ++summary.pixelsCovered;
        }
    }
    // r now stands where the next record would start. Ten bytes at 3 bytes per pixel leave r at 8,
    // so a partial record remains.
    summary.partialRecord = r != runsSize;
    return summary;
}

std::vector<uint8_t> ReferenceAreaAverage(const std::vector<uint8_t>& colours, uint32_t width,
                                          uint32_t height, uint32_t outWidth, uint32_t outHeight) {
    return ReferenceAreaAverage([&](uint64_t y) { return &colours[3 * y * width]; }, width, height,
                                outWidth, outHeight);
}

// Adds each source pixel to the output pixels it overlaps, so row(y) is called once for each y, in
// rising order, and its pointer is needed only until the next call. The sums stay whole numbers
// until the final division.
std::vector<uint8_t> ReferenceAreaAverage(const std::function<const uint8_t*(uint64_t)>& row,
                                          uint32_t width, uint32_t height, uint32_t outWidth,
                                          uint32_t outHeight) {
    // Source pixel x spans [x outWidth, (x + 1) outWidth), output pixel i
    // [i width, (i + 1) width), in units of 1 / outWidth source pixels; so
    // along the rows. A source pixel meets at most two output pixels each way.
    std::vector<uint64_t> sums(3 * size_t(outWidth) * outHeight, 0);
    for (uint64_t y = 0; y < height; ++y) {
        const uint8_t* colours = row(y);
        // Starts at the output row that holds the top edge of source row y. Reducing 3 rows to 2,
        // row 1 spans [2, 4) and the outputs [0, 3) and [3, 6), so j runs over 0 and 1 with an
        // overlap of 1 each.
        for (uint64_t j = y * outHeight / height; j < outHeight && j * height < (y + 1) * outHeight;
             ++j) {
            const uint64_t across =
                Overlap(y * outHeight, (y + 1) * outHeight, j * height, (j + 1) * height);
            for (uint64_t x = 0; x < width; ++x) {
                const uint8_t* colour = &colours[3 * x];
                for (uint64_t i = x * outWidth / width;
                     i < outWidth && i * width < (x + 1) * outWidth; ++i) {
                    const uint64_t weight = across * Overlap(x * outWidth, (x + 1) * outWidth,
                                                             i * width, (i + 1) * width);
                    for (int c = 0; c < 3; ++c)
                        sums[3 * (j * outWidth + i) + size_t(c)] += weight * colour[c];
                }
            }
        }
    }
    // The weights reaching one output pixel add up to width * height, so that is the divisor;
    // adding half of it rounds. Reducing 2 x 2 values 0, 0, 1, 1 to one pixel gives (2 + 2) / 4 =
    // 1.
    const uint64_t area = uint64_t(width) * height;
    std::vector<uint8_t> out(sums.size());
    for (size_t at = 0; at < sums.size(); ++at)
        out[at] = uint8_t((sums[at] + area / 2) / area);
    return out;
}

std::vector<uint8_t> FromBgr(const std::vector<uint8_t>& bgr, qmg_layout layout) {
    const size_t step = LayoutBytes(layout);
    std::vector<uint8_t> out(bgr.size() / 3 * step);
    for (size_t p = 0; p < bgr.size() / 3; ++p)
        PutColour(&bgr[3 * p], layout, &out[p * step]);
    return out;
}

std::vector<uint8_t> ReferenceEncode(const std::vector<uint8_t>& pixels, uint32_t width,
                                     uint32_t height, int depth, const uint8_t* palette) {
    std::vector<uint8_t> file = {uint8_t(depth), 0, 0, 0};
    // Writes each size divided by 4, low byte first, which Field and the multiplication in
    // ReferencePixels undo.
    for (uint32_t field : {width / 4, height / 4})
        for (int shift = 0; shift < 32; shift += 8)
            file.push_back(uint8_t(field >> shift));
    // The palette is read only at depth 8, so it may be null at 24.
    if (depth == 8)
        file.insert(file.end(), palette, palette + QMG_PALETTE_SIZE);
    const size_t bytes = size_t(depth / 8);
    const size_t count = size_t(width) * height;
    for (size_t at = 0; at < count;) {
        size_t run = 1;
        // Each pixel is compared with the first of the run, and the count must fit one byte: 300
        // equal pixels become records of 255 and 45.
        while (run < 255 && at + run < count &&
               std::memcmp(&pixels[at * bytes], &pixels[(at + run) * bytes], bytes) == 0)
            ++run;
        file.insert(file.end(), pixels.begin() + ptrdiff_t(at * bytes),
                    pixels.begin() + ptrdiff_t((at + 1) * bytes));
        file.push_back(uint8_t(run));
        at += run;
    }
    return file;
}

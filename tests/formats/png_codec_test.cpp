// PNG in qmgtool: the chunks that decide what a file is, as byte arrays,
// pictures through the platform's encoder (the banded writer natively, the
// Windows Imaging Component under Wine) and back through the reader, and the reader
// giving the same rows in bands of any size.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "tools/formats/png_codec.h"
#include "tools/formats/png_format.h"
#include "tools/formats/png_read.h"

namespace {

// A bitwise CRC-32 with the reflected polynomial, the checksum that ends a PNG chunk. The
// subtraction turns the low bit into a mask of all ones or all zeros, so the polynomial is mixed
// in just when a 1 is shifted out.
uint32_t Crc32(const uint8_t* bytes, size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t at = 0; at < count; ++at) {
        crc ^= bytes[at];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Most significant byte first, the order PNG uses for its integers: 0x01020304 appends 01 02 03
// 04.
void PutBig32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// `type` must have four characters. The length counts the data alone, while the CRC covers type
// and data but not the length.
void AddChunk(std::vector<uint8_t>& file, const char* type, const std::vector<uint8_t>& data) {
    PutBig32(file, uint32_t(data.size()));
    // An index rather than a pointer, because the inserts below may move the vector's storage.
    const size_t typeAt = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    PutBig32(file, Crc32(file.data() + typeAt, 4 + data.size()));
}

std::vector<uint8_t> Signature() {
    return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
}

// Builds the 13 data bytes without checking them, so the layout tests can ask for a width of 0 or
// colour type 5 and still get a chunk whose length and CRC are right.
std::vector<uint8_t> Ihdr(uint32_t width, uint32_t height, int depth, int colourType,
                          int interlace = 0) {
    std::vector<uint8_t> data;
    PutBig32(data, width);               // 0 width
    PutBig32(data, height);              // 4 height
    data.push_back(uint8_t(depth));      // 8 bit depth
    data.push_back(uint8_t(colourType)); // 9 colour type
    data.push_back(0);                   // 10 compression
    data.push_back(0);                   // 11 filter
    data.push_back(uint8_t(interlace));  // 12 interlace
    return data;
}

// A file of the given chunks and an IDAT whose contents the layout does
// not read.
std::vector<uint8_t> Chunks(const std::vector<std::pair<const char*, std::vector<uint8_t>>>& list) {
    // The chunks follow in the order given and nothing is added, so a list can leave out IEND or
    // put PLTE ahead of IHDR.
    std::vector<uint8_t> file = Signature();
    for (const auto& chunk : list)
        AddChunk(file, chunk.first, chunk.second);
    return file;
}

TEST(PngLayout, WhatEachFileIs) {
    // One zero byte is no zlib stream. The cases that expect PngReadOk therefore also show that
    // the layout is read without inflating the image data.
    const std::vector<uint8_t> idat = {0};
    // 48 bytes, which makes 16 entries of three bytes.
    const std::vector<uint8_t> palette(3 * 16, 7);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        PngReadStatus expected;
    };
    std::vector<uint8_t> cutInIhdr = Chunks({{"IHDR", Ihdr(8, 8, 8, 2)}});
    // The signature takes 8 bytes and the chunk's length and type 8 more, so 20 bytes keep the
    // width and lose the rest of IHDR.
    cutInIhdr.resize(20);
    // The chunk is built from the shortened data, so its length field says 12 and its CRC matches:
    // the size of IHDR is all that is wrong.
    std::vector<uint8_t> shortIhdr = Ihdr(8, 8, 8, 2);
    shortIhdr.pop_back();
    std::vector<uint8_t> longChunk = Chunks({{"IHDR", Ihdr(8, 8, 8, 2)}, {"IDAT", idat}});
    // IDAT starts at 33, after the signature (8) and the whole IHDR chunk (4 + 4 + 13 + 4).
    // Changing the low byte of its length from 1 to 255 claims far more than the 46 bytes the file
    // has.
    longChunk[33 + 3] = 0xFF; // the IDAT's length reaches beyond the file
    // The accepted files end right after IDAT, so IEND is not needed for a layout, while IHDR
    // followed by IEND counts as truncated for lack of image data. Sizes 6 and 10 are even but not
    // multiples of 4. The 40000 x 40000 case passes that rule and fails on its 4,800,000,000 bytes
    // of RGB, more than 32 bits can count.
    const Case cases[] = {
        {"a BMP", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, PngNotPng},
        {"the signature alone", Signature(), PngTruncated},
        {"cut inside IHDR", cutInIhdr, PngTruncated},
        {"a chunk longer than the file", longChunk, PngTruncated},
        {"IHDR then IEND", Chunks({{"IHDR", Ihdr(8, 8, 8, 2)}, {"IEND", {}}}), PngTruncated},
        {"PLTE before IHDR", Chunks({{"PLTE", palette}, {"IHDR", Ihdr(8, 8, 8, 3)}}), PngBadHeader},
        {"IHDR of 12 bytes", Chunks({{"IHDR", shortIhdr}, {"IDAT", idat}}), PngBadHeader},
        {"colour type 5", Chunks({{"IHDR", Ihdr(8, 8, 8, 5)}, {"IDAT", idat}}), PngBadHeader},
        {"grey of 3 bits", Chunks({{"IHDR", Ihdr(8, 8, 3, 0)}, {"IDAT", idat}}), PngBadHeader},
        {"interlace 2", Chunks({{"IHDR", Ihdr(8, 8, 8, 2, 2)}, {"IDAT", idat}}), PngBadHeader},
        {"width 0", Chunks({{"IHDR", Ihdr(0, 8, 8, 2)}, {"IDAT", idat}}), PngBadHeader},
        {"PLTE of 4 bytes",
         Chunks({{"IHDR", Ihdr(8, 8, 8, 3)}, {"PLTE", {1, 2, 3, 4}}, {"IDAT", idat}}),
         PngBadHeader},
        {"RGB tRNS of 2 bytes",
         Chunks({{"IHDR", Ihdr(8, 8, 8, 2)}, {"tRNS", {0, 1}}, {"IDAT", idat}}), PngBadHeader},
        {"tRNS with an alpha channel",
         Chunks({{"IHDR", Ihdr(8, 8, 8, 6)}, {"tRNS", {0, 1}}, {"IDAT", idat}}), PngBadHeader},
        {"16-bit RGB", Chunks({{"IHDR", Ihdr(8, 8, 16, 2)}, {"IDAT", idat}}), PngSixteenBit},
        {"16-bit grey", Chunks({{"IHDR", Ihdr(8, 8, 16, 0)}, {"IDAT", idat}}), PngSixteenBit},
        {"indexed without PLTE", Chunks({{"IHDR", Ihdr(8, 8, 8, 3)}, {"IDAT", idat}}),
         PngNoPalette},
        {"width 6", Chunks({{"IHDR", Ihdr(6, 8, 8, 2)}, {"IDAT", idat}}), PngWidthNotMultiple},
        {"height 10", Chunks({{"IHDR", Ihdr(8, 10, 8, 2)}, {"IDAT", idat}}), PngHeightNotMultiple},
        {"40000 x 40000 RGB", Chunks({{"IHDR", Ihdr(40000, 40000, 8, 2)}, {"IDAT", idat}}),
         PngTooLarge},
        {"indexed 1 bit, 16 entries",
         Chunks({{"IHDR", Ihdr(8, 8, 1, 3)}, {"PLTE", palette}, {"IDAT", idat}}), PngReadOk},
        {"interlaced grey 4 bits with a key",
         Chunks({{"IHDR", Ihdr(8, 8, 4, 0, 1)}, {"tRNS", {0, 3}}, {"IDAT", idat}}), PngReadOk},
        {"RGBA", Chunks({{"IHDR", Ihdr(8, 8, 8, 6)}, {"tEXt", {'a', 0, 'b'}}, {"IDAT", idat}}),
         PngReadOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh layout for every case, so no palette or transparency carries over from the one
        // before.
        PngLayout layout;
        EXPECT_EQ(ReadPngLayout(c.file.data(), c.file.size(), &layout), c.expected);
    }
}

// Five palette entries but two alpha values: tRNS may be shorter than PLTE, and the two counts
// have to stay separate.
TEST(PngLayout, KeepsPaletteAndTransparency) {
    std::vector<uint8_t> palette;
    for (int i = 0; i < 5; ++i)
        palette.insert(palette.end(), {uint8_t(i), uint8_t(10 + i), uint8_t(20 + i)});
    const std::vector<uint8_t> file =
        Chunks({{"IHDR", Ihdr(8, 4, 8, 3)}, {"PLTE", palette}, {"tRNS", {255, 0}}, {"IDAT", {0}}});
    PngLayout layout;
    ASSERT_EQ(ReadPngLayout(file.data(), file.size(), &layout), PngReadOk);
    EXPECT_EQ(layout.width, 8u);
    EXPECT_EQ(layout.height, 4u);
    EXPECT_EQ(layout.paletteCount, 5u);
    // The third byte of entry 4, 20 + 4 = 24, so the palette is kept in the file's own order of
    // three bytes to an entry.
    EXPECT_EQ(layout.palette[3 * 4 + 2], 24);
    EXPECT_EQ(layout.alphaCount, 2u);
    EXPECT_EQ(layout.alpha[1], 0);
    // With indexed colour tRNS holds alpha values for palette entries; a colour key belongs to
    // grey and RGB files.
    EXPECT_FALSE(layout.hasColourKey);
}

// A picture written through the codec into a file, read back whole.
std::vector<uint8_t> Encode(const PngOutput& picture) {
    // The temporary file goes away when it is closed. If it can't be made, or the encoder or the
    // flush fails, the result is an empty vector, which the caller has to check for.
    FILE* stream = std::tmpfile();
    if (stream == nullptr)
        return {};
    std::vector<uint8_t> bytes;
    if (EncodePngStream(stream, picture) && std::fflush(stream) == 0) {
        bytes.resize(size_t(std::ftell(stream)));
        // A stream that was written to must be flushed or repositioned before it is read; the
        // rewind also goes back to the first byte.
        std::rewind(stream);
        // Shrinks the vector to what was really read, so a short read doesn't leave zeros at the
        // end.
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), stream));
    }
    std::fclose(stream);
    return bytes;
}

// A PNG file in memory through the reader, `band` rows at a time (all of
// them for 0): the picture's pixels and, for an indexed file, its palette.
PngReadStatus ReadInBands(const std::vector<uint8_t>& file, uint32_t band, PngLayout* layout,
                          std::vector<uint8_t>* pixels, uint8_t palette[1024] = nullptr) {
    PngReader reader;
    PngReadStatus status = OpenPngReader(&reader, {nullptr, file.data(), file.size(), 0});
    *layout = reader.layout;
    // The layout was copied out before this return, so the caller can look at it for a refused
    // file too. It is a copy taken once after opening and doesn't follow later changes in the
    // reader.
    if (status != PngReadOk)
        return status;
    // Rows are packed without padding: 12 pixels take 12 bytes at 8 bits and 36 at 24 bits.
    const size_t rowSize = size_t(layout->width) * size_t(PngPictureDepth(*layout) / 8);
    pixels->assign(rowSize * layout->height, 0);
    const uint32_t step = band == 0 ? layout->height : band;
    for (uint32_t top = 0; status == PngReadOk && top < layout->height; top += step) {
        // The last band may be shorter: 36 rows in bands of 35 are read as 35 and then 1. Asking
        // for a full band there would run past the end of `pixels`.
        const uint32_t rows = layout->height - top < step ? layout->height - top : step;
        status = ReadPngRows(&reader, pixels->data() + top * rowSize, rows);
    }
    // Finishing is tried once all rows have come through, and its failure becomes the result, so
    // an error found after the last row still counts.
    if (status == PngReadOk)
        status = FinishPngReader(&reader);
    // Taken from the reader's own layout, hence before the reader is closed.
    if (palette != nullptr)
        PngPictureColours(reader.layout, palette);
    ClosePngReader(&reader);
    return status;
}

TEST(PngCodec, PicturesComeBackWithTheirPixelsAndPalette) {
    for (int32_t depth : {8, 24}) {
        SCOPED_TRACE(depth);
        const int32_t width = 12, height = 8;
        // 256 entries of four bytes, unlike the three bytes of a PLTE entry.
        std::vector<uint8_t> palette(1024);
        for (size_t i = 0; i < palette.size(); ++i)
            palette[i] = uint8_t(i * 7 + 3); // fourth bytes too, which PNG drops
        std::vector<uint8_t> pixels(size_t(width) * height * (depth / 8));
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i * 13 + i / 5);
        const std::vector<uint8_t> file =
            Encode({depth, width, height, palette.data(), pixels.data()});
        ASSERT_FALSE(file.empty());

        PngLayout layout;
        std::vector<uint8_t> read;
        uint8_t colours[1024];
        ASSERT_EQ(ReadInBands(file, 0, &layout, &read, colours), PngReadOk);
        EXPECT_EQ(layout.colourType, depth == 8 ? PngIndexed : PngRgb);
        EXPECT_EQ(layout.bitDepth, 8);
        EXPECT_EQ(PngPictureDepth(layout), depth);
        EXPECT_EQ(layout.width, uint32_t(width));
        EXPECT_EQ(layout.height, uint32_t(height));
        // Encoder and reader could make the same mistake in row or channel order and still agree
        // here. The band test below builds its file without the encoder and so catches that.
        EXPECT_EQ(read, pixels);
        if (depth == 8) {
            // All 256 entries must be written, though 96 pixels can't use more than 96 of them.
            EXPECT_EQ(layout.paletteCount, 256u);
            for (size_t i = 0; i < palette.size(); ++i)
                ASSERT_EQ(colours[i], i % 4 == 3 ? 0 : palette[i]) << i;
        }

        // One bit changed inside the image data: its CRC no longer holds.
        std::vector<uint8_t> corrupt = file;
        // Walks the chunks from behind the signature. A step is 12 + length: four bytes each for
        // length, type and CRC, plus the data. The loop condition keeps the length and type inside
        // the file.
        for (size_t at = 8; at + 8 < corrupt.size();) {
            const uint32_t length = uint32_t(corrupt[at]) << 24 | uint32_t(corrupt[at + 1]) << 16 |
                                    uint32_t(corrupt[at + 2]) << 8 | corrupt[at + 3];
            if (std::memcmp(&corrupt[at + 4], "IDAT", 4) == 0) {
                // Flips a bit in the middle of the data and leaves length, type and stored CRC
                // alone, so the walk over the chunks still works.
                corrupt[at + 8 + length / 2] ^= 0x10;
                break;
            }
            at += 12 + length;
        }
        // Fails if the walk found no IDAT; the checks below would otherwise run on an undamaged
        // file.
        ASSERT_NE(corrupt, file);
        // The flipped bit may upset the compressed stream as well, but the status reported has to
        // be the CRC's.
        EXPECT_EQ(ReadInBands(corrupt, 0, &layout, &read), PngBadCrc);
        EXPECT_STREQ(layout.chunk, "IDAT");
    }
}

// Filters `row` (bytes of a scanline, `pixelBytes` to a pixel) by `type`
// against `above`, as an encoder does, the filter byte first.
std::vector<uint8_t> FilterRow(int type, const std::vector<uint8_t>& row,
                               const std::vector<uint8_t>& above, size_t pixelBytes) {
    // `above` needs at least as many bytes as `row`, all zero for a first row. Predictions use
    // unfiltered bytes, and neighbours left of the first pixel count as 0. Type 0 predicts 0 and
    // so stores the row as it is.
    std::vector<uint8_t> out = {uint8_t(type)};
    for (size_t i = 0; i < row.size(); ++i) {
        const int left = i >= pixelBytes ? row[i - pixelBytes] : 0;
        const int up = above[i];
        const int corner = i >= pixelBytes ? above[i - pixelBytes] : 0;
        int predicted = 0;
        if (type == 1)
            predicted = left;
        else if (type == 2)
            predicted = up;
        else if (type == 3)
            predicted = (left + up) / 2;
        else if (type == 4) {
            // The Paeth predictor: whichever neighbour is nearest to left + up - corner, with ties
            // going to left, then up. For left 10, up 20 and corner 15 the estimate is 15, so the
            // corner is chosen.
            const int estimate = left + up - corner;
            const int toLeft = std::abs(estimate - left), toUp = std::abs(estimate - up),
                      toCorner = std::abs(estimate - corner);
            predicted = toLeft <= toUp && toLeft <= toCorner ? left
                        : toUp <= toCorner                   ? up
                                                             : corner;
        }
        // The difference wraps modulo 256: a byte of 3 predicted as 250 is stored as 9, and 250 +
        // 9 wraps back to 3.
        out.push_back(uint8_t(row[i] - predicted));
    }
    return out;
}

// An RGB or 8-bit indexed PNG of `picture` (top row first, `channels` bytes
// a pixel), interlaced or not, each scanline under another filter type.
std::vector<uint8_t> MakePng(const std::vector<uint8_t>& picture, uint32_t width, uint32_t height,
                             int channels, bool interlaced) {
    // The first pixel of a pass and the steps to the next column and row.
    struct Pass {
        uint32_t x0, y0, dx, dy;
    };
    // The seven Adam7 passes, or a single pass over every pixel. For a 44 x 36 picture the first
    // pass takes columns 0, 8 ... 40 and rows 0, 8 ... 32, a small image of 6 x 5.
    const std::vector<Pass> passes =
        interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                   : std::vector<Pass>{{0, 0, 1, 1}};
    std::vector<uint8_t> raw;
    // Runs on across the passes, so the five filter types also fall on different rows of the small
    // passes.
    int type = 0;
    for (const Pass& pass : passes) {
        // Starts empty for each pass, because PNG filters a pass as an image of its own whose
        // first row has zeros above it.
        std::vector<uint8_t> above;
        for (uint32_t y = pass.y0; y < height; y += pass.dy) {
            std::vector<uint8_t> row;
            for (uint32_t x = pass.x0; x < width; x += pass.dx)
                for (int c = 0; c < channels; ++c)
                    row.push_back(picture[(size_t(y) * width + x) * size_t(channels) + size_t(c)]);
            // A picture up to 4 pixels wide has no columns in the second pass. Such a pass adds
            // nothing to the stream, not even filter bytes.
            if (row.empty())
                break;
            above.resize(row.size(), 0);
            const std::vector<uint8_t> filtered =
                FilterRow(type++ % 5, row, above, size_t(channels));
            raw.insert(raw.end(), filtered.begin(), filtered.end());
            // The unfiltered row, since that is what the next row is predicted from.
            above = row;
        }
    }
    std::vector<uint8_t> packed(compressBound(uLong(raw.size())));
    // Holds the buffer's capacity going in and the compressed size coming out.
    uLongf packedSize = uLongf(packed.size());
    EXPECT_EQ(compress(packed.data(), &packedSize, raw.data(), uLong(raw.size())), Z_OK);
    packed.resize(packedSize);
    std::vector<uint8_t> palette;
    for (int entry = 0; entry < 256; ++entry)
        palette.insert(palette.end(), {uint8_t(entry), uint8_t(255 - entry), uint8_t(entry / 2)});
    if (channels == 1)
        return Chunks({{"IHDR", Ihdr(width, height, 8, PngIndexed, interlaced)},
                       {"PLTE", palette},
                       {"IDAT", packed},
                       {"IEND", {}}});
    // The text chunk before IDAT is one the reader has to step over.
    return Chunks({{"IHDR", Ihdr(width, height, 8, PngRgb, interlaced)},
                   {"tEXt", {'a', 0, 'b'}},
                   {"IDAT", packed},
                   {"IEND", {}}});
}

TEST(PngReader, BandsOfAnySizeGiveThePicture) {
    // Multiples of 4 but not of 8, so the 8 x 8 interlace pattern is cut off at the right and
    // bottom edges.
    const uint32_t width = 44, height = 36;
    for (int channels : {1, 3}) {
        std::vector<uint8_t> picture(size_t(width) * height * size_t(channels));
        // A fixed seed gives the same noise on every run. The product wraps at 32 bits, and the
        // byte is taken from bits 16 to 23.
        uint32_t seed = 7;
        for (uint8_t& byte : picture) {
            seed = seed * 1103515245u + 12345u;
            byte = uint8_t(seed >> 16);
        }
        // What the reader gives: indexes as they are, RGB as blue, green, red.
        std::vector<uint8_t> expected = picture;
        if (channels == 3)
            for (size_t at = 0; at < expected.size(); at += 3)
                std::swap(expected[at], expected[at + 2]);
        for (bool interlaced : {false, true}) {
            const std::vector<uint8_t> file = MakePng(picture, width, height, channels, interlaced);
            // 0 reads all 36 rows at once. 7 and 35 leave a last band of one row, 8 leaves one of
            // four, and 1 and 3 divide the height evenly.
            for (uint32_t band : {0u, 1u, 3u, 7u, 8u, 35u}) {
                SCOPED_TRACE(testing::Message() << channels << " channels, interlaced "
                                                << interlaced << ", bands of " << band);
                PngLayout layout;
                std::vector<uint8_t> read;
                ASSERT_EQ(ReadInBands(file, band, &layout, &read), PngReadOk);
                EXPECT_TRUE(read == expected);
            }
        }
    }
}

// The name has to end in the dot and the three letters: ".Png" alone is enough, "apng" lacks the
// dot, "ng" is shorter than the extension, and in "a.png.BMP" the last extension decides.
TEST(PngFormat, PngExtensionInAnyCase) {
    EXPECT_TRUE(HasPngExtension("a.png"));
    EXPECT_TRUE(HasPngExtension("dir/A.PNG"));
    EXPECT_TRUE(HasPngExtension(".Png"));
    EXPECT_FALSE(HasPngExtension("a.bmp"));
    EXPECT_FALSE(HasPngExtension("apng"));
    EXPECT_FALSE(HasPngExtension("a.png.BMP"));
    EXPECT_FALSE(HasPngExtension("ng"));
}

} // namespace

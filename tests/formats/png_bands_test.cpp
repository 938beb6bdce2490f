// The banded PNG writer: the same bytes for any number of threads, a valid
// zlib stream (zlib checks the combined Adler-32 as it inflates) whose rows
// unfiltered are the picture's, a size within a hundredth of one stream
// over the whole picture, and failures of the source or the output that end
// the writing without a hang.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "qmg_reference.h"
#include "test_picture.h"
#include "tools/formats/png_bands.h"
#include "tools/qmgtool/qmg_bands.h"

namespace {

uint32_t BigEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* stream = std::fopen(path.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), stream), bytes.size());
    ASSERT_EQ(std::fclose(stream), 0);
}

// A file name of this test's own, since CTest runs the cases side by side
// in one folder.
std::string ScratchPath(const char* suffix) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("png_bands_") + test->test_suite_name() + "_" + test->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name + suffix;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr)
        return bytes;
    uint8_t piece[1 << 16];
    for (size_t got; (got = std::fread(piece, 1, sizeof piece, stream)) > 0;)
        bytes.insert(bytes.end(), piece, piece + got);
    std::fclose(stream);
    return bytes;
}

// What a PNG file written here holds: its chunks checked, the IDAT data
// joined, and the number of sync flushes in it (00 00 FF FF after a
// byte-aligned empty stored block).
struct PngParts {
    std::vector<uint8_t> header; // IHDR data
    std::vector<uint8_t> idat;
    size_t idatChunks = 0;
};

::testing::AssertionResult SplitPng(const std::vector<uint8_t>& file, PngParts* parts) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0)
        return ::testing::AssertionFailure() << "no signature";
    size_t at = 8;
    bool ended = false;
    while (at + 12 <= file.size() && !ended) {
        const uint32_t length = BigEndian32(&file[at]);
        if (at + 12 + length > file.size())
            return ::testing::AssertionFailure() << "a chunk runs past the end";
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        const uint8_t* data = &file[at + 8];
        const uLong crc = crc32(crc32(0, &file[at + 4], 4), data, length);
        if (crc != BigEndian32(data + length))
            return ::testing::AssertionFailure() << "bad CRC in " << type;
        if (type == "IHDR")
            parts->header.assign(data, data + length);
        if (type == "IDAT") {
            parts->idat.insert(parts->idat.end(), data, data + length);
            ++parts->idatChunks;
        }
        ended = type == "IEND";
        at += 12 + length;
    }
    if (!ended || at != file.size())
        return ::testing::AssertionFailure() << "no IEND at the end";
    return ::testing::AssertionSuccess();
}

// The rows of a banded PNG, inflated (zlib checks the Adler-32) and
// unfiltered: indexes at depth 8, blue, green, red at 24, as the picture
// holds them.
::testing::AssertionResult UnfilteredRows(const PngParts& parts, int depth, int width, int height,
                                          std::vector<uint8_t>* pixels) {
    const size_t bytesPerPixel = depth == 8 ? 1 : 3;
    const size_t rowBytes = size_t(width) * bytesPerPixel;
    std::vector<uint8_t> filtered(size_t(height) * (rowBytes + 1));
    uLongf size = filtered.size();
    const int inflated = uncompress(filtered.data(), &size, parts.idat.data(), parts.idat.size());
    if (inflated != Z_OK || size != filtered.size())
        return ::testing::AssertionFailure() << "inflate: " << inflated << ", " << size << " bytes";
    pixels->assign(size_t(height) * rowBytes, 0);
    std::vector<uint8_t> rgb(rowBytes), above(rowBytes, 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* line = &filtered[size_t(y) * (rowBytes + 1)];
        for (size_t at = 0; at < rowBytes; ++at) {
            const uint8_t left = at >= bytesPerPixel ? rgb[at - bytesPerPixel] : 0;
            switch (line[0]) {
            case 0:
                rgb[at] = line[1 + at];
                break;
            case 1:
                rgb[at] = uint8_t(line[1 + at] + left);
                break;
            case 2:
                rgb[at] = uint8_t(line[1 + at] + above[at]);
                break;
            default:
                return ::testing::AssertionFailure() << "filter " << int(line[0]);
            }
        }
        above = rgb;
        uint8_t* out = &(*pixels)[size_t(y) * rowBytes];
        if (depth == 8) {
            std::memcpy(out, rgb.data(), rowBytes);
            continue;
        }
        for (size_t at = 0; at < rowBytes; at += 3) {
            out[at] = rgb[at + 2];
            out[at + 1] = rgb[at + 1];
            out[at + 2] = rgb[at];
        }
    }
    return ::testing::AssertionSuccess();
}

// The sync flushes that end every band but the last.
size_t SyncFlushes(const std::vector<uint8_t>& idat) {
    static const uint8_t marker[4] = {0x00, 0x00, 0xFF, 0xFF};
    size_t count = 0;
    for (size_t at = 0; at + 4 <= idat.size(); ++at)
        count += std::memcmp(&idat[at], marker, 4) == 0;
    return count;
}

// Pictures like the benchmark's: flat (rectangles of one colour, runs going
// on across rows), mixed (runs of 1 to 128 with patches of noise, rows
// in a scrambled order) and noise.
enum Kind { Flat, Mixed, Noise };

TestPicture MakePicture(Kind kind, int depth, int width, int height, unsigned seed) {
    TestPicture picture = MakeTestPicture(depth, width, height, int(seed));
    const size_t bytesPerPixel = depth / 8;
    const size_t rowBytes = size_t(width) * bytesPerPixel;
    std::mt19937 random(seed);
    std::vector<uint8_t> colour(bytesPerPixel);
    const auto pick = [&] {
        for (uint8_t& byte : colour)
            byte = uint8_t(random());
    };
    if (kind == Noise) {
        for (uint8_t& byte : picture.pixels)
            byte = uint8_t(random());
    } else if (kind == Flat) {
        const int cells = 8;
        for (int cy = 0; cy < cells; ++cy)
            for (int cx = 0; cx < cells; ++cx) {
                pick();
                for (int y = cy * height / cells; y < (cy + 1) * height / cells; ++y)
                    for (int x = cx * width / cells; x < (cx + 1) * width / cells; ++x)
                        std::memcpy(&picture.pixels[y * rowBytes + x * bytesPerPixel],
                                    colour.data(), bytesPerPixel);
            }
    } else {
        std::vector<std::vector<uint8_t>> patterns(64);
        static const int lengths[] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 128};
        for (std::vector<uint8_t>& pattern : patterns) {
            while (pattern.size() < rowBytes) {
                const bool noise = random() % 4 == 0;
                const int count = noise ? 4 + int(random() % 29) : lengths[random() % 11];
                for (int i = 0; i < count; ++i) {
                    if (noise || i == 0)
                        pick();
                    pattern.insert(pattern.end(), colour.begin(), colour.end());
                }
            }
            pattern.resize(rowBytes);
        }
        for (int y = 0; y < height; ++y)
            std::memcpy(&picture.pixels[y * rowBytes], patterns[(y * 37 + y / 16) % 64].data(),
                        rowBytes);
    }
    return picture;
}

// The PNG of a QMG file through its bands, with `threads` threads.
std::vector<uint8_t> BandedPng(const std::string& qmgPath, unsigned threads, bool* written) {
    const std::string out = qmgPath + ".png";
    QmgStream stream;
    qmg_status headerStatus;
    *written = false;
    if (OpenQmgStream(&stream, qmgPath.c_str(), &headerStatus) != ReadFileOk)
        return {};
    QmgBands bands;
    BeginQmgBands(&bands, &stream);
    const PngBandSource source = {stream.header.depth, stream.header.width, stream.header.height,
                                  stream.palette,      NextQmgBand,         &bands};
    FILE* file = std::fopen(out.c_str(), "wb");
    *written = file != nullptr && WriteBandedPng(file, source, threads);
    if (file != nullptr)
        *written = std::fclose(file) == 0 && *written;
    CloseQmgStream(&stream);
    std::vector<uint8_t> bytes = ReadFile(out);
    std::remove(out.c_str());
    return bytes;
}

// The same picture as one band: one deflate stream over every row.
std::vector<uint8_t> OneBandPng(const TestPicture& picture) {
    const size_t rowBytes = size_t(picture.width) * (picture.depth / 8);
    PngMemoryBands memory = {picture.pixels.data(), rowBytes, picture.height, picture.height, 0};
    const PngBandSource source = {picture.depth,          picture.width,     picture.height,
                                  picture.palette.data(), NextPngMemoryBand, &memory};
    const std::string path = ScratchPath("_one.png");
    FILE* file = std::fopen(path.c_str(), "wb");
    const bool written = file != nullptr && WriteBandedPng(file, source, 1);
    if (file != nullptr)
        std::fclose(file);
    std::vector<uint8_t> bytes = written ? ReadFile(path) : std::vector<uint8_t>();
    std::remove(path.c_str());
    return bytes;
}

struct BandCase {
    Kind kind;
    int depth;
    int width;
    int height;
    size_t leastBands; // what the band limits must give for this picture
};

void PrintTo(const BandCase& c, std::ostream* out) {
    static const char* const names[] = {"flat", "mixed", "noise"};
    *out << names[c.kind] << " " << c.depth << "-bit " << c.width << " x " << c.height;
}

class PngBandsCases : public ::testing::TestWithParam<BandCase> {};

TEST_P(PngBandsCases, SameBytesForAnyThreadsAndThePicturesRows) {
    const BandCase& c = GetParam();
    const TestPicture picture = MakePicture(c.kind, c.depth, c.width, c.height, 19);
    const std::string path = ScratchPath(".qmg");
    WriteFile(path, QmgFileBytes(picture));

    bool written = false;
    const std::vector<uint8_t> first = BandedPng(path, 1, &written);
    ASSERT_TRUE(written);
    for (unsigned threads : {2u, 3u, 8u, 64u}) {
        SCOPED_TRACE(threads);
        const std::vector<uint8_t> again = BandedPng(path, threads, &written);
        ASSERT_TRUE(written);
        EXPECT_TRUE(again == first) << again.size() << " bytes against " << first.size();
    }
    std::remove(path.c_str());

    PngParts parts;
    ASSERT_TRUE(SplitPng(first, &parts));
    ASSERT_EQ(parts.header.size(), 13u);
    EXPECT_EQ(BigEndian32(&parts.header[0]), uint32_t(c.width));
    EXPECT_EQ(BigEndian32(&parts.header[4]), uint32_t(c.height));
    EXPECT_EQ(parts.header[9], c.depth == 8 ? 3 : 2);
    EXPECT_GE(SyncFlushes(parts.idat) + 1, c.leastBands);
    std::vector<uint8_t> rows;
    ASSERT_TRUE(UnfilteredRows(parts, c.depth, c.width, c.height, &rows));
    EXPECT_TRUE(rows == picture.pixels);

    // What the bands cost: a new block header, the flush, a first row
    // without Up.
    const std::vector<uint8_t> one = OneBandPng(picture);
    ASSERT_FALSE(one.empty());
    EXPECT_LE(double(first.size()), 1.01 * double(one.size()))
        << first.size() << " bytes in bands against " << one.size() << " in one";
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PngBandsCases,
    ::testing::Values(BandCase{Flat, 24, 4096, 4096, 6}, BandCase{Flat, 8, 4096, 4096, 2},
                      BandCase{Mixed, 24, 1024, 1024, 6}, BandCase{Mixed, 8, 2048, 1024, 6},
                      BandCase{Noise, 8, 1024, 512, 8}, BandCase{Noise, 24, 512, 512, 8},
                      // Rows longer than a piece of work, compressed a row at a time.
                      BandCase{Mixed, 24, 32768, 64, 11}, BandCase{Flat, 8, 4, 4, 1}));

// Runs that go on past a row's and a band's end (at 24 bits some longer
// than a row), and records that stop early: the rest of the picture is
// zero, as decode writes it.
TEST(PngBands, RunsAcrossBandsAndRecordsThatStopEarly) {
    struct Case {
        int depth, width, height;
        unsigned longRunsIn; // one run in this many is 255 pixels long
    };
    for (const Case& c : {Case{8, 1024, 1024, 1000000}, Case{24, 64, 32768, 20}}) {
        SCOPED_TRACE(testing::Message() << c.depth << " bits");
        std::vector<uint8_t> file = {uint8_t(c.depth),
                                     0,
                                     0,
                                     0,
                                     uint8_t(c.width / 4),
                                     uint8_t(c.width / 4 >> 8),
                                     0,
                                     0,
                                     uint8_t(c.height / 4),
                                     uint8_t(c.height / 4 >> 8),
                                     0,
                                     0};
        if (c.depth == 8)
            for (size_t at = 0; at < QMG_PALETTE_SIZE; ++at)
                file.push_back(uint8_t(at * 7));
        std::mt19937 random(5);
        // Short runs over three quarters of the picture, the records cut
        // in the middle of a row.
        for (size_t left = size_t(c.width) * c.height * 3 / 4 + 5; left > 0;) {
            const size_t wanted = random() % c.longRunsIn == 0 ? 255 : 1 + random() % 9;
            const size_t count = std::min(left, wanted);
            for (int byte = 0; byte < c.depth / 8; ++byte)
                file.push_back(uint8_t(random()));
            file.push_back(uint8_t(count));
            left -= count;
        }
        const std::string path = ScratchPath(".qmg");
        WriteFile(path, file);
        const std::vector<uint8_t> expected =
            ReferencePixels(file, c.depth == 8 ? QMG_LAYOUT_INDEX : QMG_LAYOUT_BGR);
        ASSERT_FALSE(expected.empty());
        bool written = false;
        const std::vector<uint8_t> png = BandedPng(path, 4, &written);
        std::remove(path.c_str());
        ASSERT_TRUE(written);
        PngParts parts;
        ASSERT_TRUE(SplitPng(png, &parts));
        EXPECT_GE(SyncFlushes(parts.idat), 2u);
        std::vector<uint8_t> rows;
        ASSERT_TRUE(UnfilteredRows(parts, c.depth, c.width, c.height, &rows));
        EXPECT_TRUE(rows == expected);
    }
}

// A source that fails after some bands, and an output that cannot be
// written: false, and every thread ends.
struct FailingSource {
    PngMemoryBands memory;
    int32_t bandsLeft;
};

bool NextFailingBand(void* context, PngBand* band, bool* failed) {
    FailingSource* source = static_cast<FailingSource*>(context);
    if (source->bandsLeft-- == 0) {
        *failed = true;
        return false;
    }
    return NextPngMemoryBand(&source->memory, band, failed);
}

TEST(PngBands, FailuresEndTheWritingOnEveryThread) {
    const TestPicture picture = MakePicture(Noise, 24, 256, 1024, 3);
    for (unsigned threads : {1u, 4u}) {
        for (int32_t bandsLeft : {0, 1, 5}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, fails after " << bandsLeft);
            FailingSource failing = {{picture.pixels.data(), 256 * 3, 1024, 16, 0}, bandsLeft};
            const PngBandSource source = {24, 256, 1024, nullptr, NextFailingBand, &failing};
            const std::string path = ScratchPath(".png");
            FILE* file = std::fopen(path.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            EXPECT_FALSE(WriteBandedPng(file, source, threads));
            std::fclose(file);
            std::remove(path.c_str());
        }
        SCOPED_TRACE(testing::Message() << threads << " threads, a full disk");
        PngMemoryBands memory = {picture.pixels.data(), 256 * 3, 1024, 16, 0};
        const PngBandSource source = {24, 256, 1024, nullptr, NextPngMemoryBand, &memory};
        FILE* full = std::fopen("/dev/full", "wb");
        ASSERT_NE(full, nullptr);
        EXPECT_FALSE(WriteBandedPng(full, source, threads));
        std::fclose(full);
    }
}

} // namespace

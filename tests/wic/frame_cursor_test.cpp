// The codec's platform-free part: rows for any rectangle, size and layout
// from a source read in pieces, against the library's own whole-picture
// decode; the checks of a copy request; the header and palette.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/wic/codec_identity.h"
#include "plugins/wic/copy_request.h"
#include "plugins/wic/frame_cursor.h"

namespace {

std::vector<uint8_t> ReadCorpusFile(const std::string& name) {
    std::vector<uint8_t> bytes;
    FILE* stream = std::fopen((std::string(QMG_TEST_DATA_DIR) + "/" + name).c_str(), "rb");
    EXPECT_TRUE(stream) << name;
    if (!stream) {
        return bytes;
    }
    int c;
    while ((c = std::fgetc(stream)) != EOF) {
        bytes.push_back(static_cast<uint8_t>(c));
    }
    std::fclose(stream);
    return bytes;
}

// A file in memory, handed out at most `piece` bytes a read; a read that
// would pass `failAt` fails.
struct MemorySource {
    std::vector<uint8_t> file;
    size_t position = 0;
    size_t piece = 1 << 20;
    size_t failAt = SIZE_MAX;
    int rewinds = 0;
};

int ReadMemory(void* context, void* buffer, size_t size, size_t* got) {
    MemorySource* source = static_cast<MemorySource*>(context);
    size_t count = std::min({size, source->piece, source->file.size() - source->position});
    if (count > 0 && source->position + count > source->failAt) {
        return 0;
    }
    memcpy(buffer, source->file.data() + source->position, count);
    source->position += count;
    *got = count;
    return 1;
}

int RewindMemory(void* context) {
    MemorySource* source = static_cast<MemorySource*>(context);
    source->position = 0;
    ++source->rewinds;
    return 1;
}

struct Rect {
    uint32_t left, top, columns, rows;
};

// The whole output picture as the library makes it in one call.
std::vector<uint8_t> Whole(const std::vector<uint8_t>& file, qmg_layout layout, uint32_t width,
                           uint32_t height) {
    qmg_info info = QMG_INFO_INIT;
    qmg_read_header(file.data(), file.size(), &info, nullptr);
    qmg_decode_options options = QMG_DECODE_OPTIONS_INIT;
    options.layout = layout;
    if (width != info.width || height != info.height) {
        options.width = width;
        options.height = height;
    }
    const size_t stride = size_t(width) * qmg_layout_bytes(layout);
    std::vector<uint8_t> pixels(stride * height);
    EXPECT_EQ(qmg_decode_memory(file.data(), file.size(), &options, pixels.data(),
                                static_cast<ptrdiff_t>(stride), nullptr),
              QMG_OK);
    return pixels;
}

void CheckRects(MemorySource* source, FrameCursor* cursor, qmg_layout layout, uint32_t width,
                uint32_t height, const std::vector<Rect>& rects) {
    const std::vector<uint8_t> whole = Whole(source->file, layout, width, height);
    const size_t pixelBytes = static_cast<size_t>(qmg_layout_bytes(layout));
    ByteSource bytes = {source, ReadMemory, RewindMemory};
    for (const Rect& r : rects) {
        SCOPED_TRACE(testing::Message()
                     << r.left << "," << r.top << " " << r.columns << "x" << r.rows);
        const size_t stride = r.columns * pixelBytes + 3;
        std::vector<uint8_t> pixels(stride * r.rows, 0xCD);
        RowRequest request = {layout, width,         height,
                              r.left, r.top,         r.columns,
                              r.rows, pixels.data(), static_cast<ptrdiff_t>(stride)};
        ASSERT_EQ(CopyFrameRows(cursor, &bytes, request), CursorOk);
        for (uint32_t y = 0; y < r.rows; ++y) {
            const uint8_t* expected = &whole[((r.top + y) * size_t(width) + r.left) * pixelBytes];
            ASSERT_EQ(memcmp(&pixels[y * stride], expected, r.columns * pixelBytes), 0) << y;
            ASSERT_EQ(pixels[y * stride + r.columns * pixelBytes], 0xCD) << y;
        }
    }
}

struct CursorCase {
    const char* file;
    qmg_layout layout;
    uint32_t width, height; // 0: the picture's own
    size_t piece;           // bytes a read
};

const CursorCase CursorCases[] = {
    {"good/mixed_64x48_8bit.qmg", QMG_LAYOUT_INDEX, 0, 0, 1 << 20},
    {"good/mixed_64x48_8bit.qmg", QMG_LAYOUT_INDEX, 0, 0, 1},
    {"good/mixed_64x48_8bit.qmg", QMG_LAYOUT_BGRA, 21, 17, 7},
    {"good/mixed_100x20_24bit.qmg", QMG_LAYOUT_BGR, 0, 0, 5},
    {"good/mixed_100x20_24bit.qmg", QMG_LAYOUT_RGBA, 50, 10, 1 << 20},
    {"good/covers_part_12x8_24bit.qmg", QMG_LAYOUT_BGR, 0, 0, 3},
    {"bad/tail_odd_8bit.qmg", QMG_LAYOUT_INDEX, 0, 0, 1},
    {"bad/runs_overflow_24bit.qmg", QMG_LAYOUT_BGRA, 3, 2, 2},
};

TEST(FrameCursor, RectanglesInAnyOrderMatchTheWholeDecode) {
    for (const CursorCase& c : CursorCases) {
        SCOPED_TRACE(testing::Message()
                     << c.file << " layout " << c.layout << " piece " << c.piece);
        MemorySource source;
        source.file = ReadCorpusFile(c.file);
        source.piece = c.piece;
        qmg_info info = QMG_INFO_INIT;
        ASSERT_EQ(qmg_read_header(source.file.data(), source.file.size(), &info, nullptr), QMG_OK);
        const uint32_t w = c.width ? c.width : info.width, h = c.height ? c.height : info.height;
        FrameCursor cursor = {};
        CheckRects(&source, &cursor, c.layout, w, h,
                   {{0, 0, w, 1},
                    {0, 1, w, h / 2},
                    {1, h - 1, w - 1, 1},
                    {0, 0, 1, h},
                    {w / 2, h / 3, w - w / 2, h - h / 3},
                    {0, 0, w, h}});
        FreeFrameCursor(&cursor);
    }
}

TEST(FrameCursor, BandsDownThePictureDecodeItOnce) {
    MemorySource source;
    source.file = ReadCorpusFile("good/mixed_64x48_8bit.qmg");
    FrameCursor cursor = {};
    std::vector<Rect> bands;
    for (uint32_t top = 0; top < 48; top += 5) {
        bands.push_back({0, top, 64, std::min(5u, 48 - top)});
    }
    CheckRects(&source, &cursor, QMG_LAYOUT_INDEX, 64, 48, bands);
    EXPECT_EQ(source.rewinds, 1);
    // Skipping down, and columns of a band, go on without starting again.
    CheckRects(&source, &cursor, QMG_LAYOUT_BGR, 64, 48,
               {{3, 2, 5, 4}, {0, 30, 64, 2}, {60, 40, 4, 8}});
    EXPECT_EQ(source.rewinds, 2);
    FreeFrameCursor(&cursor);
}

TEST(FrameCursor, ReadFailureIsReportedAndTheNextCopyStartsAgain) {
    MemorySource source;
    source.file = ReadCorpusFile("good/mixed_100x20_24bit.qmg");
    source.piece = 16;
    source.failAt = 100;
    FrameCursor cursor = {};
    ByteSource bytes = {&source, ReadMemory, RewindMemory};
    std::vector<uint8_t> pixels(100 * 20 * 3);
    RowRequest request = {QMG_LAYOUT_BGR, 100, 20, 0, 0, 100, 20, pixels.data(), 300};
    EXPECT_EQ(CopyFrameRows(&cursor, &bytes, request), CursorReadFailed);
    source.failAt = SIZE_MAX;
    CheckRects(&source, &cursor, QMG_LAYOUT_BGR, 100, 20, {{0, 0, 100, 20}});
    FreeFrameCursor(&cursor);
}

TEST(FrameCursor, HeaderAndOpaquePalette) {
    MemorySource source;
    source.file = ReadCorpusFile("good/noise_16x16_8bit.qmg");
    source.piece = 5;
    ByteSource bytes = {&source, ReadMemory, RewindMemory};
    qmg_info info = QMG_INFO_INIT;
    uint8_t palette[1024];
    qmg_status status = QMG_OK;
    ASSERT_EQ(ReadFrameHeader(&bytes, &info, palette, &status), CursorOk);
    EXPECT_EQ(info.depth, 8);
    EXPECT_EQ(info.width, 16u);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(memcmp(&palette[4 * i], &source.file[12 + 4 * i], 3), 0) << i;
        ASSERT_EQ(palette[4 * i + 3], 0xFF) << i; // the file's fourth byte is not alpha
    }
    EXPECT_LE(source.position, size_t(QMG_HEADER_SIZE + QMG_PALETTE_SIZE));

    struct Refusal {
        std::vector<uint8_t> file;
        qmg_status status;
    };
    const Refusal refusals[] = {
        {{8, 0, 0}, QMG_ERR_HEADER_SIZE},
        {{16, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, QMG_ERR_HEADER_ID},
        {{8, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0}, QMG_ERR_PALETTE_SIZE},
        {{24, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, QMG_ERR_IMAGE_SIZE},
    };
    for (const Refusal& r : refusals) {
        MemorySource bad;
        bad.file = r.file;
        ByteSource badBytes = {&bad, ReadMemory, RewindMemory};
        EXPECT_EQ(ReadFrameHeader(&badBytes, &info, palette, &status), CursorRefused);
        EXPECT_EQ(status, r.status);
    }
}

TEST(CopyRequest, RectanglesStridesAndBuffers) {
    struct Case {
        const char* what;
        bool whole;
        int32_t rect[4];
        uint32_t stride, buffer;
        CopyCheck expected;
    };
    // A 10 x 4 picture of 3 bytes a pixel: rows of 30 bytes.
    const Case cases[] = {
        {"whole picture", true, {}, 30, 120, CopyOk},
        {"padded stride", true, {}, 32, 32 * 3 + 30, CopyOk},
        {"last row short of its padding", true, {}, 32, 32 * 3 + 29, CopyBufferTooSmall},
        {"stride below a row", true, {}, 29, 1000, CopyBadStride},
        {"inner rectangle", false, {2, 1, 3, 2}, 9, 18, CopyOk},
        {"empty rectangle", false, {2, 1, 0, 2}, 0, 0, CopyOk},
        {"negative x", false, {-1, 0, 1, 1}, 3, 3, CopyBadRectangle},
        {"negative height", false, {0, 0, 1, -1}, 3, 3, CopyBadRectangle},
        {"past the right", false, {8, 0, 3, 1}, 9, 9, CopyBadRectangle},
        {"past the bottom", false, {0, 4, 1, 1}, 3, 3, CopyBadRectangle},
        {"sums that wrap 32 bits", false, {0x7FFFFFFF, 0, 0x7FFFFFFF, 1}, 3, 3, CopyBadRectangle},
        {"stride times rows beyond 4 GB",
         false,
         {0, 0, 10, 4},
         0x80000000u,
         0xFFFFFFFFu,
         CopyBufferTooSmall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t left = 99, top = 99, columns = 99, rows = 99;
        EXPECT_EQ(CheckCopyRequest(10, 4, c.whole ? nullptr : c.rect, 3, c.stride, c.buffer, &left,
                                   &top, &columns, &rows),
                  c.expected);
    }
}

TEST(CopyRequest, ClosestScaledSizeStaysWithinThePicture) {
    struct Case {
        uint32_t width, height, wantedWidth, wantedHeight, width2, height2;
    };
    const Case cases[] = {
        {64, 48, 32, 24, 32, 24},
        {64, 48, 0, 0, 1, 1},
        {64, 48, 1000, 10, 64, 10},
        {4, 4, 4, 4, 4, 4},
    };
    for (const Case& c : cases) {
        uint32_t w = c.wantedWidth, h = c.wantedHeight;
        ClosestScaledSize(c.width, c.height, &w, &h);
        EXPECT_EQ(w, c.width2);
        EXPECT_EQ(h, c.height2);
    }
}

TEST(CodecPattern, ClaimsQmgHeadersNotTgaOnes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> head;
        bool claimed;
    };
    const Case cases[] = {
        {"8-bit QMG", {8, 0, 0, 0, 1, 0, 0, 0}, true},
        {"24-bit QMG", {24, 0, 0, 0, 1, 0, 0, 0}, true},
        {"QMG with ignored bytes set", {8, 0x7F, 0x7F, 0x7F}, false},
        // ID length, colour map type, image type (never 0 with pixels).
        {"TGA, 8-byte ID, true colour", {8, 0, 2, 0, 0, 0}, false},
        {"TGA, 24-byte ID, colour-mapped", {24, 1, 1, 0, 0, 1}, false},
        {"TGA, 8-byte ID, RLE grey", {8, 0, 11, 0}, false},
        {"shorter than the pattern", {8, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool claimed = false;
        for (const WicPattern& pattern : QmgWicPatterns) {
            claimed = claimed || WicPatternMatches(pattern, c.head.data(), c.head.size());
        }
        EXPECT_EQ(claimed, c.claimed);
    }
}

} // namespace

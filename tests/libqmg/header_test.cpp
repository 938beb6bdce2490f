// The header as the library reads it, against the reference reading of the
// file; the status texts; layouts, sizes that fit and the version.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "libqmg/qmg.h"
#include "tests/support/qmg_reference.h"

namespace {

// A header: the depth byte, the three ignored bytes, width / 4, height / 4,
// then `more` bytes (a palette, records).
std::vector<uint8_t> Head(uint8_t depth, uint32_t widthField, uint32_t heightField, size_t more,
                          uint8_t ignored = 0, size_t cut = SIZE_MAX) {
    std::vector<uint8_t> bytes = {
        depth,
        ignored,
        ignored,
        ignored, // 0 depth, 1..3 ignored
        uint8_t(widthField),
        uint8_t(widthField >> 8), // 4 width / 4
        uint8_t(widthField >> 16),
        uint8_t(widthField >> 24),
        uint8_t(heightField),
        uint8_t(heightField >> 8), // 8 height / 4
        uint8_t(heightField >> 16),
        uint8_t(heightField >> 24),
    };
    bytes.resize(std::min(12 + more, cut), 0x3C);
    return bytes;
}

TEST(LibQmgHeader, ReadsAndRefusesAsTheViewerDoes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        qmg_status status;
        size_t needed;
        uint32_t width, height;
    };
    const std::vector<uint8_t> empty;
    const Case cases[] = {
        {"nothing", empty, QMG_ERR_HEADER_SIZE, 12, 0, 0},
        {"11 bytes", Head(24, 1, 1, 0, 0, 11), QMG_ERR_HEADER_SIZE, 12, 0, 0},
        {"5 bytes of a bad depth: the length first", std::vector<uint8_t>(5, 16),
         QMG_ERR_HEADER_SIZE, 12, 0, 0},
        {"depth 0", Head(0, 1, 1, 0), QMG_ERR_HEADER_ID, 12, 0, 0},
        {"depth 16", Head(16, 1, 1, 2000), QMG_ERR_HEADER_ID, 12, 0, 0},
        {"depth 32", Head(32, 1, 1, 0), QMG_ERR_HEADER_ID, 12, 0, 0},
        {"depth 8 without its palette", Head(8, 1, 1, 0), QMG_ERR_PALETTE_SIZE, 1036, 0, 0},
        {"depth 8, a byte of the palette missing", Head(8, 1, 1, 1023), QMG_ERR_PALETTE_SIZE, 1036,
         0, 0},
        {"depth 8, width 0 and a short palette: the palette first", Head(8, 0, 1, 500),
         QMG_ERR_PALETTE_SIZE, 1036, 0, 0},
        {"depth 8, header and palette", Head(8, 1, 1, 1024), QMG_OK, 1036, 4, 4},
        {"first word 08 7F 7F 7F", Head(8, 2, 1, 1030, 0x7F), QMG_OK, 1036, 8, 4},
        {"depth 24, header only", Head(24, 3, 2, 0), QMG_OK, 12, 12, 8},
        {"width 0", Head(24, 0, 1, 4), QMG_ERR_IMAGE_SIZE, 12, 0, 0},
        {"height 0", Head(24, 1, 0, 4), QMG_ERR_IMAGE_SIZE, 12, 0, 0},
        {"width beyond int32", Head(24, 0x20000000, 1, 0), QMG_ERR_IMAGE_SIZE, 12, 0, 0},
        {"height beyond int32", Head(8, 1, 0x20000000, 1024), QMG_ERR_IMAGE_SIZE, 1036, 0, 0},
        {"field with the top bit", Head(8, 0x80000001u, 1, 1024), QMG_ERR_IMAGE_SIZE, 1036, 0, 0},
        {"24-bit row beyond int32", Head(24, 0x0AAAAAAB, 1, 0), QMG_ERR_IMAGE_SIZE, 12, 0, 0},
        {"24-bit, the widest picture", Head(24, 44739242, 1, 0), QMG_OK, 12, 178956968, 4},
        {"24-bit, 4 pixels wider", Head(24, 44739243, 1, 0), QMG_ERR_IMAGE_SIZE, 12, 0, 0},
        {"picture beyond int32 bytes", Head(8, 0x8000, 0x8000, 1024), QMG_ERR_IMAGE_SIZE, 1036, 0,
         0},
        {"the largest picture", Head(8, 1, 134217727, 1024), QMG_OK, 1036, 4, 536870908},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qmg_info info = QMG_INFO_INIT;
        size_t needed = 99;
        EXPECT_EQ(qmg_read_header(c.bytes.data(), c.bytes.size(), &info, &needed), c.status);
        EXPECT_EQ(needed, c.needed);
        // The reference reading refuses what the library refuses (it
        // knows only whether the viewer takes the file).
        if (c.width < 1024 && c.height < 1024) {
            EXPECT_EQ(ReferencePixels(c.bytes, QMG_LAYOUT_BGR).empty(), c.status != QMG_OK);
        }
        if (c.status != QMG_OK)
            continue;
        EXPECT_EQ(info.depth, int(c.bytes[0]));
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.header_size, c.needed);
        EXPECT_EQ(info.pixel_bytes, uint64_t(c.width) * c.height * (c.bytes[0] / 8));
    }
}

TEST(LibQmgHeader, WritesNoFurtherThanTheCallersStruct) {
    const std::vector<uint8_t> bytes = Head(24, 2, 3, 0);
    // A newer caller's struct with a field the library does not know.
    struct Longer {
        qmg_info info;
        uint64_t later;
    } longer;
    std::memset(&longer, 0xEE, sizeof longer);
    longer.info.struct_size = sizeof longer;
    ASSERT_EQ(qmg_read_header(bytes.data(), bytes.size(), &longer.info, nullptr), QMG_OK);
    EXPECT_EQ(longer.info.struct_size, sizeof longer);
    EXPECT_EQ(longer.info.width, 8u);
    EXPECT_EQ(longer.later, 0xEEEEEEEEEEEEEEEEu);

    qmg_info short_info = QMG_INFO_INIT;
    short_info.struct_size = sizeof(qmg_info) - 1;
    EXPECT_EQ(qmg_read_header(bytes.data(), bytes.size(), &short_info, nullptr), QMG_ERR_ARGUMENT);
    EXPECT_EQ(qmg_read_header(bytes.data(), bytes.size(), nullptr, nullptr), QMG_ERR_ARGUMENT);
    qmg_info info = QMG_INFO_INIT;
    EXPECT_EQ(qmg_read_header(nullptr, 12, &info, nullptr), QMG_ERR_ARGUMENT);
    EXPECT_EQ(qmg_read_header(nullptr, 0, &info, nullptr), QMG_ERR_HEADER_SIZE);
}

TEST(LibQmgHeader, EveryStatusHasItsText) {
    struct Case {
        qmg_status status;
        const char* text;
    };
    const Case cases[] = {
        {QMG_OK, "ok"},
        {QMG_NEED_INPUT, "more input needed"},
        {QMG_ERR_HEADER_SIZE, "header size error"},
        {QMG_ERR_HEADER_ID, "header ID error"},
        {QMG_ERR_PALETTE_SIZE, "palette size error"},
        {QMG_ERR_IMAGE_SIZE, "image size error"},
        {QMG_ERR_LIMIT, "image size limit error"},
        {QMG_ERR_ARGUMENT, "argument error"},
        {QMG_ERR_STATE, "call order error"},
        {QMG_ERR_MEMORY, "Memory allocation Error Not Enough Memory"},
        {QMG_ERR_ENCODE_SIZE, "encode size error"},
        {qmg_status(11), "unknown error"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(qmg_strerror(c.status), c.text) << int(c.status);
}

TEST(LibQmgHeader, LayoutsAndVersion) {
    EXPECT_EQ(qmg_layout_bytes(QMG_LAYOUT_INDEX), 1);
    EXPECT_EQ(qmg_layout_bytes(QMG_LAYOUT_BGR), 3);
    EXPECT_EQ(qmg_layout_bytes(QMG_LAYOUT_RGB), 3);
    EXPECT_EQ(qmg_layout_bytes(QMG_LAYOUT_BGRA), 4);
    EXPECT_EQ(qmg_layout_bytes(QMG_LAYOUT_RGBA), 4);
    EXPECT_EQ(qmg_layout_bytes(qmg_layout(5)), 0);
    EXPECT_EQ(std::string(qmg_version()), std::to_string(QMG_VERSION_MAJOR) + "." +
                                              std::to_string(QMG_VERSION_MINOR) + "." +
                                              std::to_string(QMG_VERSION_PATCH));
}

TEST(LibQmgHeader, FitSizes) {
    struct Case {
        uint32_t width, height, limit, expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        {4096, 4096, 256, 256, 256},
        {640, 480, 128, 128, 96},
        {480, 640, 128, 96, 128},
        {100, 60, 32, 32, 19},  // 19.2 rounds down
        {100, 78, 32, 32, 25},  // 24.96 rounds up
        {8, 4, 3, 3, 2},        // 1.5 rounds up
        {4000, 4, 256, 256, 1}, // 0.256, but at least 1
        {16, 16, 64, 16, 16},   // never enlarged
        {12, 8, 1, 1, 1},
        {12, 8, 0, 1, 1},                                             // a limit of 0 counts as 1
        {0xFFFFFFFC, 0xFFFFFFF8, 0xFFFFFFF0, 0xFFFFFFF0, 0xFFFFFFEC}, // no product wraps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " in " << c.limit);
        uint32_t width = 0, height = 0;
        qmg_fit_size(c.width, c.height, c.limit, &width, &height);
        EXPECT_EQ(width, c.expectedWidth);
        EXPECT_EQ(height, c.expectedHeight);
    }
    // Sizes the format holds, against the rule written out: the longer
    // side becomes the limit, the other w x limit / longer, a half up.
    std::mt19937 random(16);
    for (int trial = 0; trial < 2000; ++trial) {
        const uint64_t w = 4 + random() % 100000, h = 4 + random() % 100000;
        const uint64_t limit = 1 + random() % 2000;
        uint64_t expectedWidth = w, expectedHeight = h;
        if (w > limit || h > limit) {
            const uint64_t longer = std::max(w, h);
            expectedWidth = std::max<uint64_t>(1, (2 * w * limit + longer) / (2 * longer));
            expectedHeight = std::max<uint64_t>(1, (2 * h * limit + longer) / (2 * longer));
        }
        uint32_t width = 0, height = 0;
        qmg_fit_size(uint32_t(w), uint32_t(h), uint32_t(limit), &width, &height);
        ASSERT_EQ(width, expectedWidth) << w << " x " << h << " in " << limit;
        ASSERT_EQ(height, expectedHeight) << w << " x " << h << " in " << limit;
    }
}

} // namespace

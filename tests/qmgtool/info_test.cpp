// The line that `qmgtool info` prints for a file, through the command
// itself over a file written for it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <cstdio>

#include "libqmg/qmg.h"
#include "tools/qmgtool/tool_commands.h"

namespace {

std::vector<uint8_t> Qmg24(uint8_t widthField, uint8_t heightField,
                           const std::vector<uint8_t>& runs) {
    std::vector<uint8_t> file(12 + runs.size(), 0);
    file[0] = 24;          // depth 24, bytes 1 to 3 zero
    file[4] = widthField;  // width / 4
    file[8] = heightField; // height / 4
    std::copy(runs.begin(), runs.end(), file.begin() + 12);
    return file;
}

// What the command shows for `file`, written as x.QMG: its line, or its
// error line.
std::string Info(const std::vector<uint8_t>& file) {
    const char* const path = "x.QMG";
    FILE* stream = std::fopen(path, "wb");
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr)
        return {};
    EXPECT_EQ(std::fwrite(file.data(), 1, file.size(), stream), file.size());
    EXPECT_EQ(std::fclose(stream), 0);
    ToolReport report;
    std::string errors;
    std::string lines;
    BeginCapturedReport(&report, &errors, &lines);
    const bool described = DescribeFile(path, &report);
    std::remove(path);
    EXPECT_EQ(described, errors.empty());
    std::string shown = described ? lines : errors;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
        shown.pop_back();
    return shown;
}

TEST(ToolInfo, Lines) {
    // One record of 16 red pixels: the 4 x 4 picture, whole.
    EXPECT_EQ(Info(Qmg24(1, 1, {0, 0, 255, 16})),
              "x.QMG: 24 bits, 4 x 4, 1 run records, 16 of 16 pixels covered; decodes whole");
    // 10 of 16 pixels, and 3 bytes of a partial record.
    EXPECT_EQ(Info(Qmg24(1, 1, {1, 2, 3, 10, 9, 9, 9})),
              "x.QMG: 24 bits, 4 x 4, 1 run records, 10 of 16 pixels covered; a partial record "
              "of 3 bytes ignored, 6 pixels left uncovered (zero)");
    // 200 pixels of records for 16.
    EXPECT_EQ(Info(Qmg24(1, 1, {1, 2, 3, 100, 4, 5, 6, 100})),
              "x.QMG: 24 bits, 4 x 4, 2 run records, 16 of 16 pixels covered; runs cut at the "
              "end of the picture");

    std::vector<uint8_t> eightBit = {8, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0};
    eightBit.resize(12 + 1024);
    EXPECT_EQ(Info(eightBit), "x.QMG: 8 bits, 8 x 4, 0 run records, 0 of 32 pixels covered; 32 "
                              "pixels left uncovered (zero)");
    EXPECT_NE(Info({16, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}).find("header ID error [x.QMG]"),
              std::string::npos);
}

} // namespace

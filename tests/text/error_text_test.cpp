#include <gtest/gtest.h>

#include <string>

#include "app/error_text.h"

namespace {

std::string Compose(int code, const char* detail) {
    char out[ErrorTextSize];
    ComposeErrorText(out, sizeof out, code, detail, SingleByteCharSet());
    return out;
}

struct ErrorTextCase {
    int code;
    const char* detail;
    const char* expected;
};

TEST(ComposeErrorText, GivesEachCodeItsTextAndJoiner) {
    const ErrorTextCase cases[] = {
        {ErrMemory, nullptr, "Memory allocation Error Not Enough Memory"},
        {ErrNotFound, nullptr, "File Not Found"},
        {ErrRead, nullptr, "File Read Error"},
        {ErrWrite, nullptr, "File Write Error"},
        {ErrGeneral, nullptr, "Error"},
        {ErrGeneral, "", "Error"},
        {ErrRead, "", "File Read Error"},
        {ErrGeneral, "header ID error", "Error : header ID error"},
        {ErrNotFound, "open C:\\pics\\a.QMG ", "File Not Found : at open C:\\pics\\a.QMG "},
        {ErrWrite, "write file [D:\\out\\a.BMP]",
         "File Write Error : at write file [D:\\out\\a.BMP]"},
        {ErrMemory, "x", "Memory allocation Error Not Enough Memory : at x"},
        {ErrRead, "x", "File Read Error : at x"},
        {0, "detail", "Unknown Type Error"},
        {-6, nullptr, "Unknown Type Error"},
        {1, "detail", "Unknown Type Error"},
    };
    for (const ErrorTextCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Compose(c.code, c.detail), c.expected);
    }
}

TEST(ComposeErrorText, ShortensALongDetailKeepingItsEnd) {
    char detail[MessageBufferSize];
    const std::string path = "C:\\" + std::string(1030, 'p') + "\\a.QMG";
    ASSERT_EQ(path.size(), 1039u);
    FormatOpenDetail(detail, path.c_str(), SingleByteCharSet());
    EXPECT_EQ(std::string(detail).size(), MessageBufferSize - 1);
    EXPECT_EQ(std::string(detail).substr(std::string(detail).size() - 7), "\\a.QMG ");
    const std::string text = Compose(ErrNotFound, detail);
    EXPECT_EQ(text.size(), ErrorTextSize - 1);
    EXPECT_EQ(text.rfind("File Not Found : at open C:\\", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 7), "\\a.QMG ");
}

TEST(DetailTexts, FrameThePath) {
    char out[MessageBufferSize];
    const CharSet plain = SingleByteCharSet();
    FormatOpenDetail(out, "C:\\a.QMG", plain);
    EXPECT_STREQ(out, "open C:\\a.QMG ");
    FormatOpenWriteDetail(out, "D:\\out\\a.BMP", plain);
    EXPECT_STREQ(out, "open write file [D:\\out\\a.BMP]");
    FormatWriteDetail(out, "D:\\out\\a.BMP", plain);
    EXPECT_STREQ(out, "write file [D:\\out\\a.BMP]");
    FormatSeekDetail(out, "C:\\a.QMG", plain);
    EXPECT_STREQ(out, "seek file [C:\\a.QMG]");
}

} // namespace

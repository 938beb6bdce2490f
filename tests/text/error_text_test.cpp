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
    FormatShownPictureDetail(out, "C:\\pics\\a.BMP", plain);
    EXPECT_STREQ(out, "overwrite shown picture [C:\\pics\\a.BMP]");
}

TEST(DetailTexts, ShownPictureKeepsTheFileNameOfALongPath) {
    char out[MessageBufferSize];
    const std::string path = "C:\\" + std::string(1026, 'p') + "\\shown.BMP";
    ASSERT_EQ(path.size(), 1039u);
    FormatShownPictureDetail(out, path.c_str(), SingleByteCharSet());
    const std::string detail = out;
    EXPECT_EQ(detail.size(), MessageBufferSize - 1);
    EXPECT_EQ(detail.rfind("overwrite shown picture [C:\\", 0), 0u);
    EXPECT_EQ(detail.substr(detail.size() - 11), "\\shown.BMP]");
}

TEST(DetailTexts, DialogErrorNamesTheDialogAndItsCodeInHex) {
    struct Case {
        const char* dialog;
        unsigned long code;
        const char* expected;
    };
    const Case cases[] = {
        {"open", 0x0001, "open dialog error [0x0001]"},   // a structure of the wrong size
        {"save", 0x3003, "save dialog error [0x3003]"},   // a name too long for its buffer
        {"save", 0xFFFF, "save dialog error [0xFFFF]"},   // the largest code the dialogs use
        {"open", 0x12345, "open dialog error [0x12345]"}, // wider codes are printed whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        char out[MessageBufferSize];
        FormatDialogErrorDetail(out, c.dialog, c.code);
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(Compose(ErrGeneral, out), std::string("Error : ") + c.expected);
    }
}

} // namespace

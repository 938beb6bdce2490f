#include <gtest/gtest.h>

#include <string>

#include "base/error_text.h"
#include "error_text_cases.h"
#include "text_matchers.h"

namespace {

std::string Compose(int code, const char* detail) {
    char out[ErrorTextSize];
    ComposeErrorText(out, sizeof out, code, detail, SingleByteCharSet());
    return out;
}

TEST(ComposeErrorText, GivesEachCodeItsTextAndJoiner) {
    for (const ErrorTextCase& c : ErrorTextCases) {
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
    EXPECT_THAT(
        Compose(ErrNotFound, detail),
        IsShortenedInTheMiddle("File Not Found : at open C:\\p", "\\a.QMG ", ErrorTextSize - 1));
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
    FormatPathTooLongDetail(out, "C:\\a.QMG", plain);
    EXPECT_STREQ(out, "path too long [C:\\a.QMG]");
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

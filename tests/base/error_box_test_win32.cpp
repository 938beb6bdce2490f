// The common error box and the program's Japanese texts, shown for real.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "base/error_box_win32.h"
#include "base/error_text.h"
#include "base/program_texts_win32.h"
#include "error_text_cases.h"
#include "picture_test_win32.h"
#include "test_support_win32.h"
#include "text_matchers.h"

namespace {

TEST(ShowError, ShowsEachCodesTextInOneErrorBox) {
    TestWindow window;
    for (const ErrorTextCase& c : ErrorTextCases) {
        SCOPED_TRACE(c.expected);
        DialogCapture capture;
        EXPECT_EQ(ShowError(window.handle(), c.code, c.detail), IDOK);
        ExpectSingleErrorBox(capture, window.handle(), "VOLKEP Load", c.expected);
    }
}

TEST(ShowError, ShowsAVisibleOwnersBoxTheSameWay) {
    TestWindow window(true);
    DialogCapture capture;
    EXPECT_EQ(ShowError(window.handle(), ErrRead), IDOK);
    ExpectSingleErrorBox(capture, window.handle(), "VOLKEP Load", "File Read Error");
}

TEST(ShowError, ComposesTheDetailThatMessageBufferHolds) {
    // Callers format their detail in MessageBuffer and hand it over: the box
    // text is composed elsewhere and must not be garbled by the overlap.
    TestWindow window;
    DialogCapture capture;
    FormatOpenDetail(MessageBuffer, "C:\\pics\\a.QMG", ProgramCharSet());
    ShowError(window.handle(), ErrNotFound, MessageBuffer);
    ExpectSingleErrorBox(capture, window.handle(), "VOLKEP Load",
                         "File Not Found : at open C:\\pics\\a.QMG ");
    EXPECT_STREQ(MessageBuffer, "open C:\\pics\\a.QMG ");
}

TEST(ShowError, ShortensALongPathInTheMiddleKeepingTheFileName) {
    // The longest path a path buffer holds: 1039 characters.
    std::string path = "Z:\\" + std::string(1020, 'd') + "\\picture_a.QMG";
    path.insert(3, std::string(1039 - path.size(), 'e'));
    ASSERT_EQ(path.size(), 1039u);
    TestWindow window;
    DialogCapture capture;
    FormatOpenDetail(MessageBuffer, path.c_str(), ProgramCharSet());
    EXPECT_LT(std::string(MessageBuffer).size(), MessageBufferSize);
    ShowError(window.handle(), ErrNotFound, MessageBuffer);
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_THAT(capture.boxes()[0].text,
                IsShortenedInTheMiddle("File Not Found : at open Z:\\e", "\\picture_a.QMG ",
                                       ErrorTextSize - 1));
}

// The texts as the program must show them, typed here independently.
const wchar_t* const ExpectedTexts[ProgramTextCount] = {
    L"内部エラーです（CreateCompatibleDC in KVmake）",
    L"内部エラーです（CreateDIBSection in KVmake）",
    L"ファイルを読み込む",
    L"ファイルにセーブ",
    L"すべてのファイル",
};

TEST(ProgramText, IsTheJapaneseTextInTheAnsiCodePage) {
    for (int id = 0; id < ProgramTextCount; ++id) {
        SCOPED_TRACE(id);
        const char* text = ProgramText(static_cast<ProgramTextId>(id));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), Ansi(ExpectedTexts[id]));
        EXPECT_EQ(ProgramText(static_cast<ProgramTextId>(id)), text) << "converted once";
    }
}

TEST(ProgramText, RoundTripsExactlyWhereTheCodePageHasJapanese) {
    const UINT codePage = GetACP();
    if (codePage != 932 && codePage != CP_UTF8)
        GTEST_SKIP() << "code page " << codePage << " has no Japanese characters";
    for (int id = 0; id < ProgramTextCount; ++id) {
        SCOPED_TRACE(id);
        wchar_t wide[256];
        ASSERT_GT(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS,
                                      ProgramText(static_cast<ProgramTextId>(id)), -1, wide, 256),
                  0);
        EXPECT_EQ(std::wstring(wide), ExpectedTexts[id]);
    }
}

} // namespace

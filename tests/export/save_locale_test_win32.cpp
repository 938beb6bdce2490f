// The save commands under a double-byte ANSI code page. This program carries
// no UTF-8 manifest, so that Wine takes code page 932 from the Japanese
// locale that the test is run in.

#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "base/wide_path_win32.h"
#include "dialog_driver_win32.h"
#include "export/save_commands_win32.h"
#include "save_fixture_win32.h"
#include "test_picture.h"
#include "expected_texts.h"

namespace {

using SaveCommandsCodePage932 = SaveTest;

// 表 in code page 932: its second byte is the code of '\'.
const std::string Omote = "\x95\x5C";

TEST_F(SaveCommandsCodePage932, FolderWhoseCharacterEndsInBackslashStaysWhole) {
    ASSERT_EQ(GetACP(), 932u) << "run with LC_ALL=ja_JP.UTF-8";
    ASSERT_TRUE(IsDBCSLeadByte(0x95));
    std::string folder = MakeFolder(Omote);
    TestPicture first = MakeTestPicture(8, 8, 4, 21);
    OpenPicture(folder + "\\" + Omote + ".QMG", first);
    {
        DialogDriver driver;
        driver.Confirm();
        SaveWithDialog(window_);
        ASSERT_EQ(driver.Seen().size(), 1u);
        EXPECT_EQ(driver.Seen()[0].text, Omote + ".BMP");
    }
    EXPECT_EQ(std::string(SavePath), folder + "\\" + Omote + ".BMP");
    EXPECT_EQ(FileBytes(folder + "\\" + Omote + ".BMP"), ExpectedBmp(first));
    EXPECT_EQ(WindowTitle(window_), SavedTitleText(folder + "\\" + Omote + ".QMG"));

    // The folder carries over whole to the next quick save.
    TestPicture second = MakeTestPicture(24, 4, 4, 22);
    OpenPicture(folder + "\\b.QMG", second);
    DialogDriver none;
    QuickSave(window_);
    EXPECT_TRUE(none.Seen().empty());
    EXPECT_EQ(std::string(SavePath), folder + "\\b.BMP");
    EXPECT_EQ(FileBytes(folder + "\\b.BMP"), ExpectedBmp(second));
}

// The paths that the staged files, the input files and the file identities
// give the W functions: converted in the code page in force, their
// terminating zero counted where a fixed buffer must hold it.
TEST(WidePathCodePage932, ConvertsInTheCodePageAndRefusesABufferOneShort) {
    ASSERT_EQ(GetACP(), 932u) << "run with LC_ALL=ja_JP.UTF-8";
    const std::string path = "C:\\" + Omote + "\\a.bmp"; // 10 characters in 11 bytes
    EXPECT_EQ(WideUnits(path.c_str()), 11u);
    std::wstring wide;
    ASSERT_TRUE(WidePath(path.c_str(), &wide));
    EXPECT_EQ(wide, std::wstring(L"C:\\\u8868\\a.bmp"));
    wchar_t exact[11];
    ASSERT_TRUE(WidePath(path.c_str(), exact, 11));
    EXPECT_EQ(std::wcscmp(exact, wide.c_str()), 0);
    wchar_t oneShort[10];
    EXPECT_FALSE(WidePath(path.c_str(), oneShort, 10));
}

} // namespace

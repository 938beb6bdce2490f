// Stepping through pending files: drops, the open dialog, mouse buttons and
// keys, with the exact window titles and the error boxes of failed loads.
#include "viewer_test_win32.h"

#include <commdlg.h>

#include <cstring>
#include <string>

#include "base/file_dialog_win32.h"
#include "base/program_texts_win32.h"
#include "app/window_proc_win32.h"
#include "export/save_commands_win32.h"
#include "image/file_stack.h"
#include "image/surface_win32.h"
#include "res/resource_ids.h"
#include "expected_texts.h"
#include "text_matchers.h"

namespace {

class NavigationTest : public ViewerTest {
  protected:
    void SetUp() override {
        ViewerTest::SetUp();
        one = WritePicture("one.QMG", PlainPicture(64, 48, Red));
        two = WritePicture("two.QMG", PlainPicture(64, 48, Green));
        three = WritePicture("three.QMG", PlainPicture(64, 48, Blue));
    }

    std::string one, two, three;
};

TEST_F(NavigationTest, DropOfThreeShowsTheLastThenTheOthersThenNoData) {
    DialogCapture boxes;
    DropFilesOn(window, {one, two, three});
    EXPECT_EQ(WindowTitle(window), ShownTitleText(3, 1, 1, three));
    EXPECT_STREQ(OpenPath, three.c_str()) << "the last path of the drop";
    EXPECT_EQ(ReadClientPixels(window).at(10, 10), Blue);

    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(WindowTitle(window), ShownTitleText(2, 1, 1, two));
    EXPECT_EQ(ReadClientPixels(window).at(10, 10), Green);

    SendMessageA(window, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(600, 400));
    EXPECT_EQ(WindowTitle(window), ShownTitleText(1, 1, 1, one));
    EXPECT_EQ(ReadClientPixels(window).at(10, 10), Red);

    SendMessageA(window, WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(WindowTitle(window), "No Data");
    EXPECT_EQ(ReadClientPixels(window).at(10, 10), Red) << "the picture stays";
    EXPECT_EQ(boxes.count(), 0u);
}

// Every input that a user has, from the same start: three files dropped,
// the last shown. The buttons, Space and Enter step to the next file, once a
// message (a held key's repeats too); S and E open the save dialog while
// nothing has been saved; double clicks and every other key do nothing.
enum class InputEffect { StepsToTheNextFile, OpensTheSaveDialog, Nothing };

struct InputCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    InputEffect effect;
};

const InputCase InputCases[] = {
    {"LeftButton", WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5), InputEffect::StepsToTheNextFile},
    {"RightButton", WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(600, 400),
     InputEffect::StepsToTheNextFile},
    {"Space", WM_KEYDOWN, VK_SPACE, 1, InputEffect::StepsToTheNextFile},
    {"Enter", WM_KEYDOWN, VK_RETURN, 1, InputEffect::StepsToTheNextFile},
    {"SpaceHeld", WM_KEYDOWN, VK_SPACE, 0x40000001, InputEffect::StepsToTheNextFile},
    {"KeyS", WM_KEYDOWN, 'S', 1, InputEffect::OpensTheSaveDialog},
    {"KeyE", WM_KEYDOWN, 'E', 1, InputEffect::OpensTheSaveDialog},
    {"LeftDoubleClick", WM_LBUTTONDBLCLK, MK_LBUTTON, 0, InputEffect::Nothing},
    {"RightDoubleClick", WM_RBUTTONDBLCLK, MK_RBUTTON, 0, InputEffect::Nothing},
    {"KeyA", WM_KEYDOWN, 'A', 1, InputEffect::Nothing},
    {"LeftArrow", WM_KEYDOWN, VK_LEFT, 1, InputEffect::Nothing},
    {"Shift", WM_KEYDOWN, VK_SHIFT, 1, InputEffect::Nothing},
    {"F1", WM_KEYDOWN, VK_F1, 1, InputEffect::Nothing},
    {"Escape", WM_KEYDOWN, VK_ESCAPE, 1, InputEffect::Nothing},
    // 's' as a virtual key is F4: only the capital letters' codes are keys.
    {"LowerCaseS", WM_KEYDOWN, 's', 1, InputEffect::Nothing},
};

class NavigationInputTest : public NavigationTest, public testing::WithParamInterface<InputCase> {};

TEST_P(NavigationInputTest, DoesWhatTheUserExpects) {
    const InputCase& input = GetParam();
    DropFilesOn(window, {one, two, three});
    ASSERT_EQ(WindowTitle(window), ShownTitleText(3, 1, 1, three));
    DialogCapture dialogs;
    dialogs.setDefaultAnswer(IDCANCEL);

    SendMessageA(window, input.message, input.wParam, input.lParam);
    PumpMessages();

    switch (input.effect) {
    case InputEffect::StepsToTheNextFile:
        EXPECT_EQ(WindowTitle(window), ShownTitleText(2, 1, 1, two));
        EXPECT_EQ(ReadClientPixels(window).at(10, 10), Green);
        EXPECT_EQ(dialogs.count(), 0u);
        break;
    case InputEffect::OpensTheSaveDialog:
        ASSERT_EQ(dialogs.count(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].caption, ProgramText(TextSaveDialogTitle));
        EXPECT_TRUE(dialogs.boxes()[0].fileDialog);
        EXPECT_EQ(WindowTitle(window), ShownTitleText(3, 1, 1, three))
            << "cancelled: the title stays";
        break;
    case InputEffect::Nothing:
        EXPECT_EQ(WindowTitle(window), ShownTitleText(3, 1, 1, three));
        EXPECT_EQ(ReadClientPixels(window).at(10, 10), Blue);
        EXPECT_EQ(dialogs.count(), 0u);
        break;
    }
    EXPECT_EQ(ListFolder(folder.winePath()).size(), 3u) << "no file written";
}

INSTANTIATE_TEST_SUITE_P(Inputs, NavigationInputTest, testing::ValuesIn(InputCases),
                         [](const testing::TestParamInfo<InputCase>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(NavigationTest, ClickWithNothingPendingSetsNoDataAndChangesNothing) {
    RECT before = WindowRect(window);
    SendMessageA(window, WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(WindowTitle(window), "No Data");
    RECT after = WindowRect(window);
    EXPECT_TRUE(EqualRect(&before, &after));
    EXPECT_EQ(ReadClientPixels(window).at(100, 100), Black);
    EXPECT_EQ(CurrentImage.depth, 0);
}

TEST_F(NavigationTest, DoubleClickShowsOneFileNotTwo) {
    DropFilesOn(window, {one, two, three});
    // What the system sends for a double click on a CS_DBLCLKS class.
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    SendMessageA(window, WM_LBUTTONUP, 0, 0);
    SendMessageA(window, WM_LBUTTONDBLCLK, MK_LBUTTON, 0);
    SendMessageA(window, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(WindowTitle(window), ShownTitleText(2, 1, 1, two));
    SendMessageA(window, WM_RBUTTONDBLCLK, MK_RBUTTON, 0);
    EXPECT_EQ(WindowTitle(window), ShownTitleText(2, 1, 1, two));
}

TEST_F(NavigationTest, FailedFileShowsItsBoxAndErrorTitleThenTheNextFollows) {
    std::string missing = folder.file("missing.QMG");
    DialogCapture boxes;
    DropFilesOn(window, {one, missing});
    ASSERT_EQ(boxes.count(), 1u);
    const CapturedBox& box = boxes.boxes()[0];
    EXPECT_EQ(box.caption, "VOLKEP Load");
    EXPECT_EQ(box.text, OpenFailedBox(missing));
    EXPECT_EQ(box.icon, BoxIcon::Error);
    EXPECT_EQ(box.owner, window);
    EXPECT_EQ(WindowTitle(window), ErrorTitleText(missing));
    EXPECT_EQ(PendingFiles.count, 1);
    EXPECT_EQ(ReadClientPixels(window).at(10, 10), Black) << "no refresh after a failure";

    SendMessageA(window, WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(WindowTitle(window), ShownTitleText(1, 1, 1, one));
    EXPECT_EQ(boxes.count(), 1u);
}

TEST_F(NavigationTest, BadFileKeepsThePictureOnScreen) {
    std::vector<uint8_t> bad(40, 0);
    bad[0] = 16; // neither 8 nor 24 bits
    std::string badPath = folder.file("bad.QMG");
    ASSERT_TRUE(WriteWholeFile(badPath, bad));
    Show(one);
    DialogCapture boxes;
    Show(badPath);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Error : header ID error");
    EXPECT_EQ(WindowTitle(window), ErrorTitleText(badPath));
    EXPECT_EQ(ReadClientPixels(window).at(10, 10), Red);
}

TEST_F(NavigationTest, LongPathTitleStaysInItsBuffer) {
    std::string path = folder.winePath() + "\\";
    while (path.size() < 1020) {
        path += "deep-folder-name\\";
    }
    path.resize(1039 - std::strlen("\\last.QMG"), 'x');
    path += "\\last.QMG";
    ASSERT_EQ(path.size(), 1039u);
    DialogCapture boxes;
    Show(path);
    EXPECT_EQ(boxes.count(), 1u);
    EXPECT_THAT(WindowTitle(window), IsShortenedInTheMiddle("Error|Z:\\", "\\last.QMG", 255));
}

// A dropped file whose path is longer than the path buffer (1039
// characters and the zero) is queued whole, not cut, and its turn says that
// the path is too long; a file at a path of exactly 1039 characters is
// shown. Both exist.
TEST_F(NavigationTest, DroppedPathLongerThanThePathBufferIsTooLongNotMissing) {
    std::string deep = folder.winePath();
    while (deep.size() < 970) {
        deep += "\\" + std::string(60, 'd');
        ASSERT_TRUE(CreateFolder(deep)) << deep.size();
    }
    std::string fits = deep + "\\";
    fits += std::string(PathBufferSize - 1 - fits.size() - 4, 'f') + ".QMG";
    ASSERT_EQ(fits.size(), PathBufferSize - 1);
    std::string tooLong = deep + "\\";
    tooLong += std::string(1100 - tooLong.size() - 4, 'l') + ".QMG";
    ASSERT_TRUE(WriteWholeFile(fits, QmgFileBytes(PlainPicture(16, 16, Green))));
    ASSERT_TRUE(WriteWholeFile(tooLong, QmgFileBytes(PlainPicture(16, 16, Blue))));
    Show(one);

    DialogCapture boxes;
    DropFilesOn(window, {fits, tooLong});
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, PathTooLongBox(tooLong));
    EXPECT_EQ(WindowTitle(window), ErrorTitleText(tooLong));
    EXPECT_EQ(ReadClientPixels(window).at(5, 5), Red) << "the picture before stays";
    EXPECT_STREQ(OpenPath, fits.c_str()) << "the last path of the drop that fits";

    SendMessageA(window, WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(boxes.count(), 1u);
    EXPECT_EQ(WindowTitle(window), ShownTitleText(1, 1, 1, fits));
    EXPECT_EQ(ReadClientPixels(window).at(5, 5), Green);
}

// Under the program's UTF-8 code page a Japanese file name is an ordinary
// ANSI path: dropped, loaded and shown in the title.
TEST_F(NavigationTest, JapaneseFileNameLoadsAndIsShownInTheTitle) {
    ASSERT_EQ(GetACP(), 65001u);
    std::string path = WritePicture("写真.QMG", PlainPicture(32, 32, Green));
    DialogCapture boxes;
    Show(path);
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(WindowTitle(window), ShownTitleText(1, 1, 1, path));
    EXPECT_EQ(ReadClientPixels(window).at(5, 5), Green);
}

// A long path of three-byte characters is shortened on whole characters:
// the title stays valid UTF-8 and keeps the file name.
TEST_F(NavigationTest, LongJapanesePathIsShortenedOnWholeCharacters) {
    std::string path = folder.winePath() + "\\";
    while (path.size() < 1000) {
        path += "長いフォルダ名\\";
    }
    path += "最後.QMG";
    ASSERT_LT(path.size(), 1040u);
    DialogCapture boxes;
    Show(path);
    std::string title = WindowTitle(window);
    EXPECT_LE(title.size(), 255u);
    EXPECT_NE(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, title.c_str(), -1, nullptr, 0), 0)
        << "no character cut in two";
    EXPECT_EQ(title.rfind("Error|Z:\\", 0), 0u);
    EXPECT_EQ(title.substr(title.size() - std::strlen("\\最後.QMG")), "\\最後.QMG");
}

TEST_F(NavigationTest, SaveKeysDoNothingWithoutAPicture) {
    DialogCapture boxes;
    Key('S');
    Key('E');
    Command(CmdSave);
    Command(CmdQuickSave);
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(WindowTitle(window), "VOLKEP Load");
}

// E, S and Alt+S (through the menu bar's mnemonic) reach the save
// commands: while nothing has been saved or proposed, both open the save
// dialog; once a name has been proposed, E writes at once.
TEST_F(NavigationTest, SaveKeysReachTheSaveCommands) {
    Show(one);
    DialogCapture dialogs;
    dialogs.setDefaultAnswer(IDCANCEL);
    std::string saveTitle = ProgramText(TextSaveDialogTitle);

    Key('E');
    ASSERT_EQ(dialogs.count(), 1u) << "the first QuickSave asks";
    EXPECT_EQ(dialogs.boxes()[0].caption, saveTitle);

    Key('S');
    ASSERT_EQ(dialogs.count(), 2u);
    EXPECT_EQ(dialogs.boxes()[1].caption, saveTitle);

    SendMessageA(window, WM_SYSCOMMAND, SC_KEYMENU, 's');
    PumpMessages();
    ASSERT_EQ(dialogs.count(), 3u);
    EXPECT_EQ(dialogs.boxes()[2].caption, saveTitle);
    EXPECT_EQ(WindowTitle(window), ShownTitleText(1, 1, 1, one)) << "cancelled: the title stays";

    Key('E');
    EXPECT_EQ(dialogs.count(), 3u) << "the proposed path is written without a dialog";
    EXPECT_EQ(WindowTitle(window), SavedTitleText(one));
    EXPECT_TRUE(FileExists(folder.file("one.BMP")));

    // Alt+E through the menu bar's mnemonic writes it again.
    ASSERT_TRUE(DeleteFileA(folder.file("one.BMP").c_str()));
    SetWindowTextA(window, "before");
    SendMessageA(window, WM_SYSCOMMAND, SC_KEYMENU, 'e');
    PumpMessages();
    EXPECT_EQ(dialogs.count(), 3u);
    EXPECT_EQ(WindowTitle(window), SavedTitleText(one));
    EXPECT_TRUE(FileExists(folder.file("one.BMP")));
}

// ---- The open dialog -----------------------------------------------------------

TEST_F(NavigationTest, OpenDialogQueuesAndShowsTheChosenFile) {
    OpenDialogAnswer answer{one.c_str()};
    DialogCapture dialogs;
    dialogs.setHandler(AnswerOpenDialog(&answer));
    Command(CmdLoadFile);
    ASSERT_EQ(answer.shown, 1);
    EXPECT_EQ(answer.proposed, "") << "empty the first time";
    EXPECT_EQ(answer.caption, "ファイルを読み込む");
    ASSERT_EQ(answer.filters.size(), 2u);
    EXPECT_EQ(answer.filters[0], "QMG file (*.QMG)");
    EXPECT_EQ(answer.filters[1], "すべてのファイル");
    EXPECT_EQ(WindowTitle(window), ShownTitleText(1, 1, 1, one));
    EXPECT_STREQ(OpenPath, one.c_str());
    EXPECT_EQ(ReadClientPixels(window).at(10, 10), Red);
    EXPECT_EQ(dialogs.boxes()[0].owner, window);

    // The next time the name field holds the last path.
    OpenDialogAnswer again{two.c_str()};
    dialogs.setHandler(AnswerOpenDialog(&again));
    Command(CmdLoadFile);
    EXPECT_EQ(again.proposed, "one.QMG");
    EXPECT_EQ(again.folder, folder.winePath());
    EXPECT_EQ(WindowTitle(window), ShownTitleText(1, 1, 1, two));
}

TEST_F(NavigationTest, OpenedFileGoesOnTopOfTwoWaitingFiles) {
    DropFilesOn(window, {one, two, three}); // three shown, one and two wait
    OpenDialogAnswer answer{three.c_str()};
    DialogCapture dialogs;
    dialogs.setHandler(AnswerOpenDialog(&answer));
    Command(CmdLoadFile);
    EXPECT_EQ(WindowTitle(window), ShownTitleText(3, 1, 1, three));
    Key(VK_SPACE);
    EXPECT_EQ(WindowTitle(window), ShownTitleText(2, 1, 1, two));
    Key(VK_SPACE);
    EXPECT_EQ(WindowTitle(window), ShownTitleText(1, 1, 1, one));
}

TEST_F(NavigationTest, DroppedPathIsProposedInTheOpenDialog) {
    DropFilesOn(window, {one, two});
    OpenDialogAnswer answer{nullptr};
    DialogCapture dialogs;
    dialogs.setHandler(AnswerOpenDialog(&answer));
    Command(CmdLoadFile);
    EXPECT_EQ(answer.proposed, "two.QMG");
    EXPECT_EQ(answer.folder, folder.winePath());
}

TEST_F(NavigationTest, CancelledOpenDialogChangesNothing) {
    OpenDialogAnswer answer{nullptr};
    DialogCapture dialogs;
    dialogs.setHandler(AnswerOpenDialog(&answer));
    Command(CmdLoadFile);
    EXPECT_EQ(answer.shown, 1);
    EXPECT_EQ(dialogs.count(), 1u) << "no box after a cancel";
    EXPECT_EQ(WindowTitle(window), "VOLKEP Load");
    EXPECT_EQ(PendingFiles.count, 0);
    EXPECT_STREQ(OpenPath, "");
}

TEST_F(NavigationTest, MissingFileTypedInTheOpenDialogFailsWithItsBox) {
    std::string missing = folder.file("nothere.QMG");
    OpenDialogAnswer answer{missing.c_str()};
    DialogCapture dialogs;
    dialogs.setHandler(AnswerOpenDialog(&answer));
    Command(CmdLoadFile);
    ASSERT_EQ(dialogs.count(), 2u) << "the dialog, then the error box";
    EXPECT_EQ(dialogs.boxes()[1].text, OpenFailedBox(missing));
    EXPECT_EQ(WindowTitle(window), ErrorTitleText(missing));
    EXPECT_EQ(ReadClientPixels(window).at(10, 10), Black);
}

TEST_F(NavigationTest, NameWithoutExtensionGetsQmgAppended) {
    std::string bare = folder.file("one");
    OpenDialogAnswer answer{bare.c_str()};
    DialogCapture dialogs;
    dialogs.setHandler(AnswerOpenDialog(&answer));
    Command(CmdLoadFile);
    ASSERT_EQ(std::strlen(OpenPath), bare.size() + 4);
    EXPECT_EQ(lstrcmpiA(OpenPath, one.c_str()), 0) << OpenPath;
    EXPECT_EQ(ReadClientPixels(window).at(10, 10), Red);
}

// Under Wine the open dialog forms the chosen path in a buffer of
// MAX_PATH characters that it does not check, and crashes inside the
// program on a longer path. A path too long for it, typed whole or formed
// of the dialog's folder, the name and the default extension, gives one box
// over the dialog, which stays open: the user then types another name.
TEST_F(NavigationTest, OpenDialogRefusesAPathTooLongForItAndStaysOpen) {
    const std::string base = folder.winePath() + "\\";
    auto named = [&](size_t length) {
        return base + std::string(length - base.size() - 4, 'a') + ".QMG";
    };
    std::string deep = folder.winePath();
    while (deep.size() < 200) {
        deep += "\\" + std::string(40, 'd');
        ASSERT_TRUE(CreateFolder(deep));
    }
    std::string deepFile = deep + "\\deep.QMG";
    ASSERT_TRUE(WriteWholeFile(deepFile, QmgFileBytes(PlainPicture(16, 16, Green))));
    std::string at259 = named(259);
    ASSERT_TRUE(WriteWholeFile(at259, QmgFileBytes(PlainPicture(16, 16, Blue))));
    const std::string following(259 - deep.size(), 'r');
    const std::string bare(259 - deep.size() - 3, 'e');

    struct Case {
        const char* what;
        std::string start;  // shown first: the dialog opens on its folder
        std::string typed;  // into the name field
        std::string formed; // the path in the box; empty: no box
    };
    const Case cases[] = {
        {"a whole path of 259 characters", one, at259, ""},
        {"a whole path of 260 characters", one, named(260), named(260)},
        {"a whole path of 300 characters", one, named(300), named(300)},
        {"a name after a deep folder", deepFile, following + ".QMG",
         deep + "\\" + following + ".QMG"},
        {"a name that the default extension makes too long", deepFile, bare,
         deep + "\\" + bare + ".QMG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Show(c.start);
        DialogDriver driver;
        HWND openDialog = nullptr;
        driver.MeanwhileType([&](HWND dialog) { openDialog = dialog; }, c.typed);
        // The box over the dialog: another name, then OK once the box has gone.
        driver.Meanwhile(
            [&](HWND box) {
                SetWindowTextA(FileNameField(openDialog), two.c_str());
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                PostMessageA(openDialog, WM_COMMAND, IDOK, 0);
            },
            0);
        Command(CmdLoadFile);

        const std::string shown = c.formed.empty() ? c.typed : two;
        EXPECT_EQ(WindowTitle(window), ShownTitleText(1, 1, 1, shown));
        if (c.formed.empty()) {
            EXPECT_EQ(driver.Seen().size(), 1u);
            continue;
        }
        ASSERT_EQ(driver.Seen().size(), 2u);
        EXPECT_FALSE(driver.Seen()[1].fileDialog);
        EXPECT_EQ(driver.Seen()[1].caption, "VOLKEP Load");
        EXPECT_EQ(driver.Seen()[1].text, PathTooLongBox(c.formed));
        EXPECT_EQ(driver.Unused(), 0u);
    }
}

// The real open dialog, given the structure that the command filled with one
// field spoilt on the way, the way the platform would refuse it.
void (*SpoilOnTheWay)(OPENFILENAMEA*) = nullptr;

BOOL WINAPI SpoiltOpenDialog(OPENFILENAMEA* dialog) {
    SpoilOnTheWay(dialog);
    return GetOpenFileNameA(dialog);
}

TEST_F(NavigationTest, FailingOpenDialogShowsItsCodeAndQueuesNothing) {
    struct Case {
        const char* what;
        void (*spoil)(OPENFILENAMEA*);
        int dialogShown;      // the dialog came up before it failed
        const char* expected; // the box
    };
    const Case cases[] = {
        // The size of a 32-bit structure in this 64-bit program: refused at once.
        {"structure size", [](OPENFILENAMEA* d) { d->lStructSize = 76; }, 0,
         "Error : open dialog error [0x0001]"},
        // Room for 8 characters: the chosen path does not fit.
        {"buffer size", [](OPENFILENAMEA* d) { d->nMaxFile = 8; }, 1,
         "Error : open dialog error [0x3003]"},
    };
    Show(three);
    const std::string title = WindowTitle(window);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpoilOnTheWay = c.spoil;
        FileDialogFunctions[FileDialogOpen] = SpoiltOpenDialog;
        OpenDialogAnswer answer{one.c_str()};
        DialogCapture dialogs;
        dialogs.setHandler(AnswerOpenDialog(&answer));
        Command(CmdLoadFile);
        FileDialogFunctions[FileDialogOpen] = GetOpenFileNameA;

        EXPECT_EQ(answer.shown, c.dialogShown);
        ASSERT_EQ(dialogs.count(), static_cast<size_t>(c.dialogShown + 1));
        const CapturedBox& box = dialogs.boxes().back();
        EXPECT_EQ(box.caption, "VOLKEP Load");
        EXPECT_EQ(box.text, c.expected);
        EXPECT_EQ(box.icon, BoxIcon::Error);
        EXPECT_EQ(box.owner, window);
        EXPECT_EQ(WindowTitle(window), title);
        EXPECT_EQ(PendingFiles.count, 0);
        EXPECT_STREQ(OpenPath, three.c_str()) << "the last path stays for the next dialog";
        EXPECT_EQ(ReadClientPixels(window).at(10, 10), Blue) << "the picture stays";
    }
}

} // namespace

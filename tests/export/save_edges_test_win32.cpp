// The saves that must not go through, and the ones near the platform's
// limits, driven through the viewer's main window by its keys: the
// picture's own file as the target under any spelling, targets that cannot
// be replaced, a file name of 250 characters, and a dialog that fails.

#include <windows.h>

#include <commdlg.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file_dialog_win32.h"
#include "dialog_driver_win32.h"
#include "expected_texts.h"
#include "export/bmp_save_win32.h"
#include "export/save_commands_win32.h"
#include "image/surface_win32.h"
#include "save_fixture_win32.h"
#include "test_picture.h"

namespace {

class SaveEdges : public SaveTest {
  protected:
    void Key(WPARAM key) { SendMessageA(window_, WM_KEYDOWN, key, 0); }

    // Points the next QuickSave at `folder` without a dialog, as an earlier
    // save into that folder would have.
    void SaveFolderIs(const std::string& folder) {
        std::string seed = folder + "\\seed.txt";
        ASSERT_LT(seed.size(), sizeof SavePath);
        memcpy(SavePath, seed.c_str(), seed.size() + 1);
    }
};

std::string ShortName(const std::string& path) {
    char shortPath[MAX_PATH * 4] = {};
    DWORD length = GetShortPathNameA(path.c_str(), shortPath, sizeof shortPath);
    return length > 0 && length < sizeof shortPath ? std::string(shortPath) : std::string();
}

// ---- The picture's own file ----------------------------------------------------

// A QMG file that happens to be named like its BMP: the quick save's target
// is the picture itself, under whatever spelling the save folder has.
TEST_F(SaveEdges, QuickSaveOverThePicturesOwnFileIsRefusedUnderEverySpelling) {
    std::string pics = MakeFolder("Long Picture Folder");
    std::string source = pics + "\\a.bmp";
    TestPicture picture = MakeTestPicture(8, 8, 4, 31);
    OpenPicture(source, picture);
    const std::vector<uint8_t> original = FileBytes(source);
    ASSERT_FALSE(original.empty());

    std::string shortFolder = ShortName(pics);
    ASSERT_FALSE(shortFolder.empty());
    ASSERT_NE(shortFolder, pics) << "the folder has a short name of its own";
    std::string upper = pics;
    for (size_t i = root_.size(); i < upper.size(); ++i)
        upper[i] = static_cast<char>(toupper(static_cast<unsigned char>(upper[i])));
    struct Spelling {
        const char* what;
        std::string folder;
        bool held; // the picture's file held open without sharing meanwhile
    };
    const Spelling spellings[] = {
        {"the file's own folder", pics, false},
        {"in other letter case", upper, false},
        {"by its 8.3 short name", shortFolder, false},
        {"through .\\", root_ + "\\.\\Long Picture Folder", false},
        {"through .. and .", pics + "\\..\\Long Picture Folder\\.", false},
        // Its identity is read all the same: it is still the picture's file.
        {"held open by another program", pics, true},
    };
    for (const Spelling& spelling : spellings) {
        SCOPED_TRACE(spelling.what);
        SaveFolderIs(spelling.folder);
        SetWindowTextA(window_, "before");
        HANDLE held = INVALID_HANDLE_VALUE;
        if (spelling.held) {
            held = CreateFileW(Wide(source).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        DialogDriver driver;
        driver.Confirm();
        Key('E');
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        ASSERT_EQ(driver.Seen().size(), 1u);
        EXPECT_FALSE(driver.Seen()[0].fileDialog);
        EXPECT_EQ(driver.Seen()[0].caption, "VOLKEP Load");
        EXPECT_EQ(driver.Seen()[0].text, ShownPictureBox(SavePath));
        EXPECT_EQ(FileBytes(source), original);
        EXPECT_EQ(ListFolder(pics), std::vector<std::string>{"a.bmp"}) << "nothing left beside it";
        EXPECT_EQ(WindowTitle(window_), "before");
    }

    // The writer itself answers 0, after its box.
    DialogDriver driver;
    driver.Confirm();
    EXPECT_EQ(SaveBmp(window_, source.c_str(), &CurrentImage), 0);
    ASSERT_EQ(driver.Seen().size(), 1u);
    EXPECT_EQ(driver.Seen()[0].text, ShownPictureBox(source));
    EXPECT_EQ(FileBytes(source), original);
}

// Through the save dialog: the user takes the proposed name, or types the
// file's own short name, and agrees to replace it; the save still refuses.
TEST_F(SaveEdges, SaveWithTheDialogOverThePicturesOwnFileIsRefused) {
    std::string pics = MakeFolder("pics");
    std::string source = pics + "\\Picture Of The Day.bmp";
    TestPicture picture = MakeTestPicture(24, 8, 8, 32);
    OpenPicture(source, picture);
    const std::vector<uint8_t> original = FileBytes(source);
    std::string shortSource = ShortName(source);
    ASSERT_FALSE(shortSource.empty());
    std::string shortFile = shortSource.substr(shortSource.find_last_of('\\') + 1);
    ASSERT_NE(shortFile, "Picture Of The Day.bmp");

    struct Case {
        const char* what;
        std::string typed; // empty: the proposed name as it stands
    };
    const Case cases[] = {{"the proposed name", ""}, {"the short name", shortFile}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SavePath[0] = '\0';
        SetWindowTextA(window_, "before");
        DialogDriver driver;
        if (c.typed.empty())
            driver.Confirm();
        else
            driver.Type(c.typed);
        driver.Answer(IDYES); // the dialog's question before replacing
        driver.Confirm();     // the refusal
        Key('S');
        ASSERT_EQ(driver.Seen().size(), 3u);
        EXPECT_TRUE(driver.Seen()[0].fileDialog);
        EXPECT_EQ(driver.Seen()[0].text, "Picture Of The Day.BMP");
        EXPECT_FALSE(driver.Seen()[1].fileDialog);
        EXPECT_EQ(driver.Seen()[2].text, ShownPictureBox(SavePath));
        EXPECT_EQ(FileBytes(source), original);
        EXPECT_EQ(ListFolder(pics), std::vector<std::string>{"Picture Of The Day.bmp"});
        EXPECT_EQ(WindowTitle(window_), "before");
    }
}

// The refusal is of the one file, not of its name: a BMP of the same name
// in another folder is replaced as always, and the picture's file is saved
// into once it is another file.
TEST_F(SaveEdges, OnlyThePicturesOwnFileIsRefused) {
    std::string pics = MakeFolder("pics");
    std::string out = MakeFolder("out");
    std::string source = pics + "\\a.bmp";
    TestPicture picture = MakeTestPicture(8, 4, 4, 33);
    OpenPicture(source, picture);
    ASSERT_TRUE(WriteWholeFile(out + "\\a.BMP", {'o', 'l', 'd'}));

    DialogDriver none;
    SaveFolderIs(out);
    Key('E');
    EXPECT_TRUE(none.Seen().empty());
    EXPECT_EQ(FileBytes(out + "\\a.BMP"), ExpectedBmp(picture));

    // The source moved away after loading: its old name is free to write.
    ASSERT_TRUE(MoveFileA(source.c_str(), (pics + "\\moved.QMG").c_str()));
    SaveFolderIs(pics);
    Key('E');
    EXPECT_TRUE(none.Seen().empty());
    EXPECT_EQ(FileBytes(source), ExpectedBmp(picture));
    EXPECT_EQ(WindowTitle(window_), SavedTitleText(source));
}

// ---- Targets that cannot be replaced ---------------------------------------------

// Sees whether any name in a folder was made, removed or renamed since it
// started watching: a temporary file made and then removed again shows.
struct FolderWatch {
    explicit FolderWatch(const std::string& folder)
        : handle(FindFirstChangeNotificationA(
              folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME)) {}
    ~FolderWatch() {
        if (handle != INVALID_HANDLE_VALUE)
            FindCloseChangeNotification(handle);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    bool Changed() const { return WaitForSingleObject(handle, 200) == WAIT_OBJECT_0; }

    HANDLE handle;
};

// An existing target that is not an ordinary replaceable file: the save
// refuses with the box of a file that cannot be opened for writing, before
// it makes anything, and leaves the target as it was.
TEST_F(SaveEdges, TargetThatCannotBeReplacedIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        void (*make)(const std::string& target);
        void (*check)(const std::string& target); // the target afterwards
    };
    static HANDLE held = INVALID_HANDLE_VALUE;
    const Case cases[] = {
        {"a read-only file",
         [](const std::string& target) {
             ASSERT_TRUE(WriteWholeFile(target, {'o', 'l', 'd'}));
             ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
         },
         [](const std::string& target) {
             EXPECT_EQ(FileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
             EXPECT_NE(GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
         }},
        {"a folder of the target's name",
         [](const std::string& target) { ASSERT_TRUE(CreateFolder(target)); },
         [](const std::string& target) {
             DWORD attributes = GetFileAttributesA(target.c_str());
             ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
             EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
             EXPECT_TRUE(ListFolder(target).empty());
         }},
        {"a file held open without sharing",
         [](const std::string& target) {
             ASSERT_TRUE(WriteWholeFile(target, {'o', 'l', 'd'}));
             held = CreateFileW(Wide(target).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
             ASSERT_NE(held, INVALID_HANDLE_VALUE);
         },
         [](const std::string& target) {
             CloseHandle(held);
             held = INVALID_HANDLE_VALUE;
             EXPECT_EQ(FileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
         }},
    };
    std::string pics = MakeFolder("pics");
    std::string source = pics + "\\cat.QMG";
    TestPicture picture = MakeTestPicture(24, 640, 480, 37);
    OpenPicture(source, picture);
    std::string target = pics + "\\cat.BMP";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(target);
        SaveFolderIs(pics);
        SetWindowTextA(window_, "before");
        FolderWatch watch(pics);
        ASSERT_NE(watch.handle, INVALID_HANDLE_VALUE);
        DialogDriver driver;
        driver.Confirm();
        Key('E');
        ASSERT_EQ(driver.Seen().size(), 1u);
        EXPECT_EQ(driver.Seen()[0].caption, "VOLKEP Load");
        EXPECT_EQ(driver.Seen()[0].text, OpenWriteFailedBox(target));
        EXPECT_FALSE(watch.Changed()) << "no temporary file was made";
        c.check(target);
        EXPECT_EQ(ListFolder(pics), (std::vector<std::string>{"cat.BMP", "cat.QMG"}));
        EXPECT_EQ(WindowTitle(window_), "before");

        // Once the target is an ordinary file again, the same save goes
        // through, and the watch sees its temporary file.
        SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveFolderTree(target);
        DeleteFileA(target.c_str());
        FolderWatch again(pics);
        Key('E');
        EXPECT_EQ(FileBytes(target), ExpectedBmp(picture));
        EXPECT_TRUE(again.Changed());
        ASSERT_TRUE(DeleteFileA(target.c_str()));
    }
}

// ---- Names near the platform's limits ---------------------------------------------

// 250 characters is a name that the C library's fopen("wb") takes in that
// folder (the file system allows 255); the save must take it too.
TEST_F(SaveEdges, FileNameOf250CharactersIsSaved) {
    std::string pics = MakeFolder("pics");
    std::string base(246, 'n');
    std::string source = pics + "\\" + base + ".QMG";
    TestPicture picture = MakeTestPicture(24, 12, 8, 34);
    OpenPicture(source, picture);
    std::string target = pics + "\\" + base + ".BMP";
    ASSERT_EQ(target.size() - pics.size() - 1, 250u);

    DialogDriver driver;
    SaveFolderIs(pics);
    Key('E');
    EXPECT_TRUE(driver.Seen().empty()) << (driver.Seen().empty() ? "" : driver.Seen()[0].text);
    EXPECT_STREQ(SavePath, target.c_str());
    EXPECT_EQ(FileBytes(target), ExpectedBmp(picture));
    EXPECT_EQ(ListFolder(pics), (std::vector<std::string>{base + ".BMP", base + ".QMG"}));
    EXPECT_EQ(WindowTitle(window_), SavedTitleText(source));

    // Replacing it goes the same way.
    Key('E');
    EXPECT_TRUE(driver.Seen().empty());
    EXPECT_EQ(FileBytes(target), ExpectedBmp(picture));
    EXPECT_EQ(ListFolder(pics).size(), 2u);
}

// A proposal longer than the save dialog takes with its folder: the name
// field shows the name, the dialog its folder. OK gives one box that says
// the path is too long (Wine's dialog would crash inside the program), and
// the dialog stays open: a shorter name then saves.
TEST_F(SaveEdges, SaveDialogShowsALongProposedNameAndRefusesAPathTooLongForIt) {
    TempDir shortFolder("save"); // a short folder, so that the name fits the file system
    const std::string pics = shortFolder.winePath();
    const std::string base(273 - pics.size() - 1 - 4, 'n');
    ASSERT_LE(base.size() + 4, 255u);
    const std::string source = pics + "\\" + base + ".QMG";
    TestPicture picture = MakeTestPicture(24, 8, 4, 38);
    OpenPicture(source, picture);
    const std::string proposed = pics + "\\" + base + ".BMP";

    DialogDriver driver;
    HWND saveDialog = nullptr;
    std::string dialogFolder;
    driver.Meanwhile(
        [&](HWND dialog) {
            saveDialog = dialog;
            char path[MAX_PATH * 4] = {};
            SendMessageA(dialog, CDM_GETFOLDERPATH, sizeof path, reinterpret_cast<LPARAM>(path));
            dialogFolder = path;
        },
        IDOK);
    driver.Meanwhile(
        [&](HWND box) {
            SetWindowTextA(FileNameField(saveDialog), "short");
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            PostMessageA(saveDialog, WM_COMMAND, IDOK, 0);
        },
        0);
    Key('S');

    ASSERT_EQ(driver.Seen().size(), 2u);
    EXPECT_TRUE(driver.Seen()[0].fileDialog);
    EXPECT_EQ(driver.Seen()[0].text, base + ".BMP");
    EXPECT_EQ(dialogFolder, pics);
    EXPECT_FALSE(driver.Seen()[1].fileDialog);
    EXPECT_EQ(driver.Seen()[1].text, PathTooLongBox(proposed));
    EXPECT_EQ(FileBytes(pics + "\\short.bmp"), ExpectedBmp(picture));
    EXPECT_EQ(ListFolder(pics), (std::vector<std::string>{base + ".QMG", "short.bmp"}));
    EXPECT_EQ(WindowTitle(window_), SavedTitleText(source));
}

// ---- A dialog that cannot be shown -----------------------------------------------------

// The real save dialog, given the structure that the command filled with
// one field spoilt on the way, the way the platform would refuse it.
using Spoil = void (*)(OPENFILENAMEA*);
Spoil SpoilOnTheWay = nullptr;

BOOL WINAPI SpoiltSaveDialog(OPENFILENAMEA* dialog) {
    SpoilOnTheWay(dialog);
    return GetSaveFileNameA(dialog);
}

// Puts the spoiling call in place for one test.
struct SpoiltDialogs {
    explicit SpoiltDialogs(Spoil spoil) {
        SpoilOnTheWay = spoil;
        FileDialogFunctions[FileDialogSave] = SpoiltSaveDialog;
    }
    ~SpoiltDialogs() { FileDialogFunctions[FileDialogSave] = GetSaveFileNameA; }
};

TEST_F(SaveEdges, FailingSaveDialogShowsItsCodeAndWritesNothing) {
    struct Case {
        const char* what;
        Spoil spoil;
        bool dialogShown;     // the dialog came up before it failed
        const char* expected; // the box
    };
    const Case cases[] = {
        // The size of a 32-bit structure in this 64-bit program: refused at once.
        {"structure size", [](OPENFILENAMEA* d) { d->lStructSize = 76; }, false,
         "Error : save dialog error [0x0001]"},
        // Room for 8 characters: the chosen path does not fit.
        {"buffer size", [](OPENFILENAMEA* d) { d->nMaxFile = 8; }, true,
         "Error : save dialog error [0x3003]"},
    };
    std::string pics = MakeFolder("pics");
    std::string source = pics + "\\cat.QMG";
    OpenPicture(source, MakeTestPicture(8, 4, 4, 35));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpoiltDialogs spoilt(c.spoil);
        for (WPARAM key : {'S', 'E'}) { // E as the first save asks through the dialog
            SCOPED_TRACE(static_cast<char>(key));
            SavePath[0] = '\0';
            SetWindowTextA(window_, "before");
            DialogDriver driver;
            if (c.dialogShown)
                driver.Type(pics + "\\typed.BMP");
            driver.Confirm();
            Key(key);
            ASSERT_EQ(driver.Seen().size(), c.dialogShown ? 2u : 1u);
            const SeenDialog& box = driver.Seen().back();
            EXPECT_FALSE(box.fileDialog);
            EXPECT_EQ(box.caption, "VOLKEP Load");
            EXPECT_EQ(box.text, c.expected);
            EXPECT_EQ(WindowTitle(window_), "before");
            EXPECT_EQ(ListFolder(pics), std::vector<std::string>{"cat.QMG"});
            // The proposal stays for a following quick save, whatever the
            // failing dialog wrote into the buffer.
            EXPECT_STREQ(SavePath, (pics + "\\cat.BMP").c_str());
        }
    }
}

TEST_F(SaveEdges, CancelledSaveDialogStaysSilent) {
    std::string pics = MakeFolder("pics");
    OpenPicture(pics + "\\cat.QMG", MakeTestPicture(8, 4, 4, 36));
    SetWindowTextA(window_, "before");
    DialogDriver driver;
    driver.Cancel();
    Key('S');
    ASSERT_EQ(driver.Seen().size(), 1u) << "the dialog alone, no box after it";
    EXPECT_TRUE(driver.Seen()[0].fileDialog);
    EXPECT_EQ(driver.Unexpected(), 0);
    EXPECT_EQ(WindowTitle(window_), "before");
}

} // namespace

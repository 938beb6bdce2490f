// The two save commands against the real save dialog and message boxes,
// driven from a CBT hook, with the files they write compared byte for byte
// against BMP files built by the test.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/program_texts_win32.h"
#include "dialog_driver_win32.h"
#include "export/save_commands_win32.h"
#include "image/surface_win32.h"
#include "save_fixture_win32.h"
#include "test_picture.h"
#include "expected_texts.h"

namespace {

using SaveCommands = SaveTest;

// Checks the title and the proposed name of a save dialog. The name comes without its folder, so
// tests that care about the folder look at SavePath as well.
void ExpectFileDialog(const SeenDialog& seen, const std::string& proposedName) {
    EXPECT_TRUE(seen.fileDialog);
    EXPECT_EQ(seen.caption, ProgramText(TextSaveDialogTitle));
    EXPECT_EQ(seen.text, proposedName);
}

// The proposal takes folder and base name from the open picture and puts BMP in place of QMG. The
// title afterwards names the source, cat.QMG, and not the file written.
TEST_F(SaveCommands, FirstSaveProposesTheOpenFolderAndTheSourceBaseName) {
    std::string pics = MakeFolder("pics");
    TestPicture cat = MakeTestPicture(8, 12, 8, 1);
    OpenPicture(pics + "\\cat.QMG", cat);
    SetWindowTextA(window_, "before");

    DialogDriver driver;
    driver.Confirm();
    SaveWithDialog(window_);

    ASSERT_EQ(driver.Seen().size(), 1u);
    ExpectFileDialog(driver.Seen()[0], "cat.BMP");
    EXPECT_STREQ(SavePath, (pics + "\\cat.BMP").c_str());
    EXPECT_EQ(FileBytes(pics + "\\cat.BMP"), ExpectedBmp(cat));
    EXPECT_EQ(WindowTitle(window_), SavedTitleText(pics + "\\cat.QMG"));
}

TEST_F(SaveCommands, FolderChosenInTheDialogCarriesOverAndQuickSaveReplaces) {
    std::string pics = MakeFolder("pics");
    std::string out = MakeFolder("out");
    TestPicture cat = MakeTestPicture(24, 8, 4, 2);
    OpenPicture(pics + "\\cat.QMG", cat);
    {
        // This driver lives only for the first save; the later saves each set up their own.
        DialogDriver driver;
        driver.Type(out + "\\x.bmp");
        SaveWithDialog(window_);
        ASSERT_EQ(driver.Seen().size(), 1u);
        ExpectFileDialog(driver.Seen()[0], "cat.BMP");
    }
    // The typed path stays in SavePath, and its folder is what the next two pictures are saved
    // into.
    EXPECT_STREQ(SavePath, (out + "\\x.bmp").c_str());
    EXPECT_EQ(FileBytes(out + "\\x.bmp"), ExpectedBmp(cat));
    EXPECT_EQ(WindowTitle(window_), SavedTitleText(pics + "\\cat.QMG"));

    // The next picture goes into the chosen folder under its own name, over
    // the file that stands there, with no dialog and no question.
    TestPicture dog = MakeTestPicture(8, 16, 12, 3);
    OpenPicture(pics + "\\dog.QMG", dog);
    // The old file is only three bytes long, so the comparison below fails unless it was really
    // replaced.
    ASSERT_TRUE(WriteWholeFile(out + "\\dog.BMP", {'o', 'l', 'd'}));
    // No answer is queued here: a dialog or question would show up in Seen.
    DialogDriver none;
    QuickSave(window_);
    EXPECT_TRUE(none.Seen().empty());
    EXPECT_STREQ(SavePath, (out + "\\dog.BMP").c_str());
    EXPECT_EQ(FileBytes(out + "\\dog.BMP"), ExpectedBmp(dog));
    EXPECT_FALSE(FileExists(pics + "\\dog.BMP"));
    EXPECT_EQ(WindowTitle(window_), SavedTitleText(pics + "\\dog.QMG"));

    // The dialog, too, opens on the chosen folder with the new name.
    TestPicture bird = MakeTestPicture(24, 4, 4, 12);
    OpenPicture(pics + "\\bird.QMG", bird);
    DialogDriver driver;
    driver.Confirm();
    SaveWithDialog(window_);
    ASSERT_EQ(driver.Seen().size(), 1u);
    ExpectFileDialog(driver.Seen()[0], "bird.BMP");
    EXPECT_STREQ(SavePath, (out + "\\bird.BMP").c_str());
    EXPECT_EQ(FileBytes(out + "\\bird.BMP"), ExpectedBmp(bird));
}

// Without an earlier save there is no folder to reuse, so QuickSave has to ask. Once that save has
// set SavePath, the second call replaces cat.BMP without a question.
TEST_F(SaveCommands, QuickSaveAsTheFirstSaveGoesThroughTheDialog) {
    std::string pics = MakeFolder("pics");
    TestPicture cat = MakeTestPicture(24, 4, 8, 4);
    OpenPicture(pics + "\\cat.QMG", cat);
    {
        DialogDriver driver;
        driver.Confirm();
        QuickSave(window_);
        ASSERT_EQ(driver.Seen().size(), 1u);
        ExpectFileDialog(driver.Seen()[0], "cat.BMP");
    }
    EXPECT_EQ(FileBytes(pics + "\\cat.BMP"), ExpectedBmp(cat));
    EXPECT_EQ(WindowTitle(window_), SavedTitleText(pics + "\\cat.QMG"));

    DialogDriver none;
    QuickSave(window_);
    EXPECT_TRUE(none.Seen().empty());
}

TEST_F(SaveCommands, CancelledDialogLeavesTheProposalForQuickSave) {
    std::string pics = MakeFolder("pics");
    TestPicture cat = MakeTestPicture(8, 8, 8, 5);
    OpenPicture(pics + "\\cat.QMG", cat);
    // A marker title: if it is still there afterwards, no save has reported success.
    SetWindowTextA(window_, "before");
    {
        DialogDriver driver;
        driver.Cancel();
        SaveWithDialog(window_);
        ASSERT_EQ(driver.Seen().size(), 1u);
        ExpectFileDialog(driver.Seen()[0], "cat.BMP");
    }
    EXPECT_FALSE(FileExists(pics + "\\cat.BMP"));
    EXPECT_EQ(WindowTitle(window_), "before");
    // The proposal is kept although the user cancelled. That is why the QuickSave below writes
    // straight to this path and shows no dialog.
    EXPECT_STREQ(SavePath, (pics + "\\cat.BMP").c_str());

    DialogDriver none;
    QuickSave(window_);
    EXPECT_TRUE(none.Seen().empty());
    EXPECT_EQ(FileBytes(pics + "\\cat.BMP"), ExpectedBmp(cat));
    EXPECT_EQ(WindowTitle(window_), SavedTitleText(pics + "\\cat.QMG"));
}

TEST_F(SaveCommands, BareNameTypedGetsTheBmpExtension) {
    std::string pics = MakeFolder("pics");
    TestPicture cat = MakeTestPicture(8, 4, 4, 6);
    OpenPicture(pics + "\\cat.QMG", cat);
    DialogDriver driver;
    driver.Type("x");
    SaveWithDialog(window_);
    ASSERT_EQ(driver.Seen().size(), 1u);

    // The dialog appends the default extension; Wine's writes it in lower
    // case, which names the same file on Windows.
    std::string saved = SavePath;
    // Six characters follow the folder: the backslash, the x, the dot and three letters of
    // extension.
    ASSERT_EQ(saved.size(), pics.size() + 6) << saved;
    EXPECT_EQ(saved.substr(0, pics.size() + 3), pics + "\\x.");
    // The offset skips the backslash and the x, so the comparison starts at the dot and ignores
    // letter case.
    EXPECT_EQ(_stricmp(saved.c_str() + pics.size() + 2, ".BMP"), 0) << saved;
    // Puts the spelling that the dialog chose into the test report.
    RecordProperty("SavedAs", saved.substr(pics.size() + 1));
    EXPECT_EQ(FileBytes(saved), ExpectedBmp(cat));
}

TEST_F(SaveCommands, DialogAsksBeforeReplacingAFile) {
    std::string pics = MakeFolder("pics");
    TestPicture cat = MakeTestPicture(24, 4, 4, 7);
    OpenPicture(pics + "\\cat.QMG", cat);
    ASSERT_TRUE(WriteWholeFile(pics + "\\cat.BMP", {'o', 'l', 'd'}));
    DialogDriver driver;
    // The answers are queued in the order in which the windows appear: first the save dialog, then
    // its question about the existing file.
    driver.Confirm();
    driver.Answer(IDYES);
    SaveWithDialog(window_);
    ASSERT_EQ(driver.Seen().size(), 2u);
    EXPECT_FALSE(driver.Seen()[1].fileDialog) << "the question before replacing";
    EXPECT_EQ(FileBytes(pics + "\\cat.BMP"), ExpectedBmp(cat));
}

TEST_F(SaveCommands, FailedWriteShowsItsBoxAndLeavesTheTitle) {
    std::string pics = MakeFolder("pics");
    std::string out = MakeFolder("out");
    TestPicture cat = MakeTestPicture(8, 4, 4, 8);
    OpenPicture(pics + "\\cat.QMG", cat);
    {
        DialogDriver driver;
        // This first save only serves to point SavePath at the folder that is removed next.
        driver.Type(out + "\\cat.BMP");
        SaveWithDialog(window_);
        ASSERT_EQ(FileBytes(out + "\\cat.BMP"), ExpectedBmp(cat));
    }
    // With its folder gone, the quick save's target cannot be opened for writing.
    RemoveFolderTree(out);
    SetWindowTextA(window_, "before");

    DialogDriver driver;
    // This answers the error box; no save dialog is expected, since SavePath is already set.
    driver.Confirm();
    QuickSave(window_);
    ASSERT_EQ(driver.Seen().size(), 1u);
    EXPECT_FALSE(driver.Seen()[0].fileDialog);
    EXPECT_EQ(driver.Seen()[0].caption, "VOLKEP Load");
    EXPECT_EQ(driver.Seen()[0].text, OpenWriteFailedBox(out + "\\cat.BMP"));
    EXPECT_EQ(WindowTitle(window_), "before");
    // The failed save must not have made the folder again.
    EXPECT_EQ(GetFileAttributesA(out.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SaveCommands, NothingHappensWithoutAPicture) {
    std::string pics = MakeFolder("pics");
    std::string openPath = pics + "\\cat.QMG";
    // Only the path is set and no picture is loaded, so a path alone must not be enough to start a
    // save. The extra byte copies the terminator.
    memcpy(OpenPath, openPath.c_str(), openPath.size() + 1);
    SetWindowTextA(window_, "before");
    DialogDriver driver;

    SaveWithDialog(window_);
    QuickSave(window_);
    // Not even a proposal may be written while there is no picture.
    EXPECT_STREQ(SavePath, "");

    std::string seed = pics + "\\seed.BMP";
    // The second round starts with a save path in place, the state in which QuickSave would
    // otherwise write without asking.
    memcpy(SavePath, seed.c_str(), seed.size() + 1);
    QuickSave(window_);
    SaveWithDialog(window_);
    EXPECT_STREQ(SavePath, seed.c_str());

    EXPECT_TRUE(driver.Seen().empty());
    EXPECT_EQ(WindowTitle(window_), "before");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((pics + "\\*.*").c_str(), &found);
    int entries = 0;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            ++entries;
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    // An empty folder still lists its two dot entries. A search that fails leaves the count at 0,
    // which fails here too.
    EXPECT_EQ(entries, 2) << "only . and .. in the folder";
}

TEST_F(SaveCommands, BothDepthsAreWrittenByteForByte) {
    struct Case {
        int depth, width, height;
    };
    // Each width is a multiple of 4, so a row fills whole four-byte units at both depths and needs
    // no padding: 36 pixels at 24 bits are 108 bytes.
    const Case cases[] = {
        {8, 4, 4}, {8, 20, 8}, {8, 640, 480}, {24, 4, 4}, {24, 36, 12}, {24, 640, 480},
    };
    std::string pics = MakeFolder("pics");
    // Counts up with each case, giving every picture its own contents and its own file name, from
    // p10 to p15.
    int seed = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " bits, " << c.width << " x " << c.height);
        std::string name = "p" + std::to_string(seed);
        TestPicture picture = MakeTestPicture(c.depth, c.width, c.height, seed++);
        OpenPicture(pics + "\\" + name + ".QMG", picture);
        std::string seedPath = pics + "\\seed.txt";
        // Only the folder of this path matters. QuickSave puts the picture's own name in place of
        // seed.txt, which never has to exist.
        memcpy(SavePath, seedPath.c_str(), seedPath.size() + 1);
        QuickSave(window_);
        EXPECT_EQ(FileBytes(pics + "\\" + name + ".BMP"), ExpectedBmp(picture));
        // The picture on screen is unchanged by the save: a second save
        // gives the same bytes.
        QuickSave(window_);
        EXPECT_EQ(FileBytes(pics + "\\" + name + ".BMP"), ExpectedBmp(picture));
    }
}

TEST_F(SaveCommands, LongSourcePathIsShortenedInTheTitleKeepingTheFileName) {
    std::string pics = MakeFolder("pics");
    TestPicture cat = MakeTestPicture(8, 4, 4, 9);
    OpenPicture(pics + "\\cat.QMG", cat);
    // A source path of the longest length that the surface holds.
    std::string longSource = "Z:\\" + std::string(PathBufferSize - 1 - 3 - 8, 'd') + "\\cat.QMG";
    // The drive and its backslash take 3 characters and the file name with its backslash 8; the
    // letters d fill the rest, leaving one byte for the terminator.
    ASSERT_EQ(longSource.size(), PathBufferSize - 1);
    // Only the path kept with the picture is replaced. It names no real file, and the save must
    // work without one.
    memcpy(CurrentImage.sourcePath, longSource.c_str(), longSource.size() + 1);
    std::string seedPath = pics + "\\seed.txt";
    memcpy(SavePath, seedPath.c_str(), seedPath.size() + 1);

    QuickSave(window_);
    EXPECT_EQ(FileBytes(pics + "\\cat.BMP"), ExpectedBmp(cat));
    std::string title = WindowTitle(window_);
    EXPECT_LT(title.size(), MessageBufferSize);
    // The lower bound shows that the path is cut no more than needed; a title reduced to the bare
    // file name would fail here.
    EXPECT_GT(title.size(), MessageBufferSize - 20);
    EXPECT_EQ(title.substr(0, 4), "Z:\\d");
    EXPECT_NE(title.find("..."), std::string::npos);
    // Together with the check of the first four characters, this shows that the cut lies in the
    // middle: drive, file name and message all survive.
    const std::string tail = "d\\cat.QMG is saved.";
    ASSERT_GT(title.size(), tail.size());
    EXPECT_EQ(title.substr(title.size() - tail.size()), tail);
}

TEST_F(SaveCommands, WithoutAnOpenPathTheFirstProposalIsInTheProgramsFolder) {
    std::string pics = MakeFolder("pics");
    TestPicture cat = MakeTestPicture(8, 4, 4, 11);
    OpenPicture(pics + "\\cat.QMG", cat);
    OpenPath[0] = '\0';
    DialogDriver driver;
    // Cancelling is enough, as the proposal stays in SavePath, and it keeps the test from writing
    // into the program's folder.
    driver.Cancel();
    SaveWithDialog(window_);
    ASSERT_EQ(driver.Seen().size(), 1u);
    ExpectFileDialog(driver.Seen()[0], "cat.BMP");
    char exeDir[PathBufferSize];
    GetExeDir(exeDir);
    // GetExeDir ends its result with a backslash, so the name is added without one.
    EXPECT_STREQ(SavePath, (std::string(exeDir) + "cat.BMP").c_str());
}

TEST(GetExeDir, IsTheFolderOfTheRunningProgramWithItsSeparator) {
    // The build folder of this test program, as Wine names a Unix path.
    std::string expected = std::string("Z:") + TEST_BINARY_DIR + "/";
    // The build folder comes with forward slashes, while GetExeDir answers with backslashes.
    for (char& c : expected) {
        if (c == '/') {
            c = '\\';
        }
    }
    char exeDir[PathBufferSize];
    // Filled with letters so that GetExeDir has to write its own terminator; a zeroed buffer would
    // hide a missing one.
    memset(exeDir, 'x', sizeof exeDir);
    GetExeDir(exeDir);
    EXPECT_EQ(_stricmp(exeDir, expected.c_str()), 0) << exeDir << " vs " << expected;
    // Has to stop the test on an empty result, because the index below would then lie before the
    // start of the buffer.
    ASSERT_GT(strlen(exeDir), 0u);
    EXPECT_EQ(exeDir[strlen(exeDir) - 1], '\\');
}

} // namespace

// While the program asks something (its error box, the open or the save
// dialog), the box's own loop still dispatches the main window's messages:
// files dropped then are kept and shown once the question is answered, in
// the stack's order; clicks, keys and commands meant for the box do nothing
// to the window behind it; and a save writes the picture that was on screen
// when it began. The boxes and dialogs are the real ones, answered from a
// hook, and the drops are real DROPFILES blocks sent while they are open.
#include "viewer_test_win32.h"

#include <optional>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "image/file_stack.h"
#include "image/surface_win32.h"
#include "res/resource_ids.h"

namespace {

class AskingTest : public ViewerTest {
  protected:
    void SetUp() override {
        ViewerTest::SetUp();
        std::vector<uint8_t> bad(40, 0);
        bad[0] = 16; // neither 8 nor 24 bits: "header ID error"
        badPath = folder.file("bad.QMG");
        ASSERT_TRUE(WriteWholeFile(badPath, bad));
        emptyPath = folder.file("empty.QMG"); // "header size error"
        ASSERT_TRUE(WriteWholeFile(emptyPath, {}));
        red = WritePicture("red.QMG", PlainPicture(64, 48, Red));
        green = WritePicture("green.QMG", PlainPicture(64, 48, Green));
        blue = WritePicture("blue.QMG", PlainPicture(64, 48, Blue));
    }

    // What the window shows now: its title and the colour of its picture.
    struct Screen {
        std::string title;
        uint32_t colour;
    };
    Screen Now() const { return {WindowTitle(window), ReadClientPixels(window).at(10, 10)}; }

    // Checks, from inside a box or dialog, that the window behind it is
    // still disabled (modal) and shows what it showed when the box opened.
    void ExpectUnchangedBehindTheBox(const Screen& before) {
        EXPECT_FALSE(IsWindowEnabled(window)) << "the window behind the box takes input";
        Screen now = Now();
        EXPECT_EQ(now.title, before.title);
        EXPECT_EQ(now.colour, before.colour);
    }

    std::string badPath, emptyPath, red, green, blue;
};

const std::string HeaderIdBox = "Error : header ID error";
const std::string HeaderSizeBox = "Error : header size error";

// A file dropped during the box of an earlier one waits for that box; the
// Quit command given meanwhile (what Alt+F, Q would send, had the window
// taken it) is for no one. Once the first box is answered, the waiting file
// has its turn and its own box.
TEST_F(AskingTest, FileDroppedDuringAnErrorBoxWaitsForIt) {
    Show(red);
    const Screen before = Now();
    DialogDriver driver;
    size_t seenDuringTheBox = 0;
    driver.Meanwhile(
        [&](HWND) {
            DropFilesOn(window, {emptyPath});
            SendMessageA(window, WM_COMMAND, CmdQuit, 0);
            seenDuringTheBox = driver.Seen().size();
            ExpectUnchangedBehindTheBox(before);
        },
        IDOK);
    driver.Confirm(); // the empty file's box
    Show(badPath);

    EXPECT_EQ(seenDuringTheBox, 1u) << "a second box came while the first was open";
    ASSERT_TRUE(IsWindow(window)) << "the Quit meant for no one closed the window";
    ASSERT_EQ(driver.Seen().size(), 2u);
    EXPECT_EQ(driver.Seen()[0].text, HeaderIdBox);
    EXPECT_EQ(driver.Seen()[1].text, HeaderSizeBox);
    EXPECT_EQ(driver.Unused(), 0u);
    EXPECT_EQ(WindowTitle(window), ErrorTitleText(emptyPath));
    EXPECT_EQ(PendingFiles.count, 0);
    EXPECT_EQ(Now().colour, Red) << "the picture before both stays";
    EXPECT_TRUE(IsWindowEnabled(window));
}

// Two good files dropped during a bad file's box: nothing changes under the
// box; once it is answered, the newer one is shown, then the other, as if
// they had been dropped after it.
TEST_F(AskingTest, FilesDroppedDuringAnErrorBoxFollowItInTheStacksOrder) {
    Show(red);
    const Screen before = Now();
    DialogDriver driver;
    driver.Meanwhile(
        [&](HWND) {
            DropFilesOn(window, {green, blue});
            ExpectUnchangedBehindTheBox(before);
            EXPECT_EQ(CurrentImage.width, 64);
            EXPECT_EQ(PendingFiles.count, 3) << "the bad file and the two dropped";
        },
        IDOK);
    Show(badPath);

    ASSERT_EQ(driver.Seen().size(), 1u);
    EXPECT_EQ(driver.Seen()[0].text, HeaderIdBox);
    EXPECT_EQ(WindowTitle(window), ShownTitleText(2, 1, 1, blue));
    EXPECT_EQ(Now().colour, Blue);

    SendMessageA(window, WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(WindowTitle(window), ShownTitleText(1, 1, 1, green));
    EXPECT_EQ(Now().colour, Green);
    SendMessageA(window, WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(WindowTitle(window), "No Data");
    EXPECT_EQ(driver.Seen().size(), 1u) << "the bad file's box came once";
}

// S proposes red.BMP; while the save dialog is open another picture is
// dropped and Enter is pressed on the window behind it. The save writes the
// picture on screen when S was pressed; the dropped one is shown after.
TEST_F(AskingTest, SaveWritesThePictureOnScreenWhenItBegan) {
    TestPicture redPicture = PlainPicture(64, 48, Red);
    Show(red);
    DialogDriver driver;
    driver.Meanwhile(
        [&](HWND) {
            DropFilesOn(window, {green});
            Key(VK_RETURN);
            ExpectUnchangedBehindTheBox({ShownTitleText(1, 1, 1, red), Red});
        },
        IDOK);
    Key('S');

    ASSERT_EQ(driver.Seen().size(), 1u) << "the save dialog alone";
    EXPECT_TRUE(driver.Seen()[0].fileDialog);
    EXPECT_EQ(driver.Seen()[0].text, "red.BMP");
    std::optional<std::vector<uint8_t>> saved = ReadWholeFile(folder.file("red.BMP"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(*saved == ExpectedBmp(redPicture)) << "red.BMP holds another picture";
    EXPECT_FALSE(FileExists(folder.file("green.BMP")));
    EXPECT_EQ(WindowTitle(window), ShownTitleText(1, 1, 1, green)) << "shown after the save";
    EXPECT_EQ(Now().colour, Green);
}

// While the open dialog is open: a drop of a bad file brings no box (its
// turn comes later), the window behind stays disabled, and a click and the
// S key sent to it do nothing. The file chosen in the dialog is shown, the
// dropped one waits below it. A drop during a cancelled dialog is shown
// once the dialog is gone.
TEST_F(AskingTest, OpenDialogKeepsDroppedFilesAndTakesNoInputBehindIt) {
    Show(red);
    DialogDriver driver;
    size_t seenDuringTheDialog = 0;
    driver.MeanwhileType(
        [&](HWND) {
            DropFilesOn(window, {badPath});
            SendMessageA(window, WM_LBUTTONDOWN, 0, 0);
            Key('S');
            seenDuringTheDialog = driver.Seen().size();
            ExpectUnchangedBehindTheBox({ShownTitleText(1, 1, 1, red), Red});
        },
        green);
    driver.Confirm(); // the bad file's box, when its turn comes
    Command(CmdLoadFile);

    EXPECT_EQ(seenDuringTheDialog, 1u) << "a box or dialog came while the open dialog was up";
    ASSERT_GE(driver.Seen().size(), 1u);
    EXPECT_TRUE(driver.Seen()[0].fileDialog);
    EXPECT_EQ(driver.Seen().size(), 1u) << "the bad file waits for its turn";
    EXPECT_EQ(WindowTitle(window), ShownTitleText(2, 1, 1, green));
    EXPECT_EQ(Now().colour, Green);

    SendMessageA(window, WM_LBUTTONDOWN, 0, 0);
    ASSERT_EQ(driver.Seen().size(), 2u);
    EXPECT_EQ(driver.Seen()[1].text, HeaderIdBox);
    EXPECT_EQ(WindowTitle(window), ErrorTitleText(badPath));
    EXPECT_EQ(driver.Unused(), 0u);

    // Cancelled: the dropped file is shown once the dialog has closed.
    driver.Meanwhile([&](HWND) { DropFilesOn(window, {blue}); }, IDCANCEL);
    Command(CmdLoadFile);
    EXPECT_EQ(driver.Seen().size(), 3u);
    EXPECT_EQ(WindowTitle(window), ShownTitleText(1, 1, 1, blue));
    EXPECT_EQ(Now().colour, Blue);
}

// The window destroyed while a box of its own is open (as the system may
// destroy it): the step that opened the box still finishes with its own
// file, and the picture and the pending files are released once, after it.
TEST_F(AskingTest, WindowDestroyedDuringAnErrorBoxIsReleasedAfterTheStep) {
    Show(red);
    HBITMAP section = CurrentImage.section;
    DialogDriver driver;
    driver.Meanwhile(
        [&](HWND) {
            DropFilesOn(window, {green});
            DestroyWindow(window);
            EXPECT_NE(GetObjectType(section), 0u) << "released under the box";
        },
        IDOK);
    Show(badPath);
    HWND destroyed = window;
    EXPECT_EQ(DestroyNow(), 0) << "the quit message";
    EXPECT_FALSE(IsWindow(destroyed));
    EXPECT_EQ(GetObjectType(section), 0u);
    EXPECT_EQ(CurrentImage.section, nullptr);
    EXPECT_EQ(PendingFiles.count, 0);
    EXPECT_EQ(PendingFiles.top, nullptr);
}

} // namespace

// Leaving the program by its Quit command, on the viewer's main window.
#include "viewer_test_win32.h"

#include <string>

#include "image/file_stack.h"
#include "image/surface_win32.h"
#include "res/resource_ids.h"

namespace {

// The window whose open menu the timers below act on.
HWND MenuOwner = nullptr;

// Types the mnemonic of "Quit(&Q)" into the menu once it has opened: the
// timer runs inside the menu's own loop.
void CALLBACK PressQ(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    PostMessageA(MenuOwner, WM_KEYDOWN, 'Q', 0);
}

// Ends a menu left open when the key did not reach it, so that a failing
// test does not wait forever in the menu's loop.
void CALLBACK EndStuckMenu(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    EndMenu();
}

struct CloseWay {
    const char* name;
    void (*close)(HWND window);
};

const CloseWay CloseWays[] = {
    // The close box: the reference that Quit must match.
    {"CloseBox", [](HWND window) { SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    {"QuitCommand", [](HWND window) { SendMessageA(window, WM_COMMAND, CmdQuit, 0); }},
    // Alt+F opens the File menu and runs its loop until Q chooses the item.
    {"QuitFromTheMenuByKeys",
     [](HWND window) {
         MenuOwner = window;
         UINT_PTR press = SetTimer(nullptr, 0, 200, PressQ);
         UINT_PTR guard = SetTimer(nullptr, 0, 5000, EndStuckMenu);
         SendMessageA(window, WM_SYSCOMMAND, SC_KEYMENU, 'f');
         KillTimer(nullptr, press);
         KillTimer(nullptr, guard);
     }},
};

class QuitTest : public ViewerTest, public testing::WithParamInterface<CloseWay> {};

// Every way ends the same: the window destroyed, its picture and pending
// files released, and the quit message posted with exit code 0.
TEST_P(QuitTest, ClosesTheWindowReleasesEverythingAndEndsWithZero) {
    std::string path = WritePicture("p.QMG", PlainPicture(16, 16, Red));
    DropFilesOn(window, {path, path, path});
    ASSERT_EQ(CurrentImage.depth, 24);
    ASSERT_EQ(PendingFiles.count, 2);
    HBITMAP section = CurrentImage.section;
    HDC memoryDc = CurrentImage.memoryDc;
    ASSERT_NE(GetObjectType(section), 0u);

    GetParam().close(window);
    // What the menu posted, up to and including the quit message.
    int exitCode = -1;
    MSG message;
    for (int i = 0; i < 1000 && exitCode < 0 && IsWindow(window); ++i) {
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                exitCode = static_cast<int>(message.wParam);
                break;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (IsWindow(window))
            Sleep(5);
    }
    EXPECT_FALSE(IsWindow(window));
    while (exitCode < 0 && PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        exitCode = static_cast<int>(message.wParam);
    EXPECT_EQ(exitCode, 0);
    if (!IsWindow(window))
        window = nullptr;

    EXPECT_EQ(GetObjectType(section), 0u);
    EXPECT_EQ(GetObjectType(memoryDc), 0u);
    EXPECT_EQ(CurrentImage.section, nullptr);
    EXPECT_EQ(PendingFiles.count, 0);
    EXPECT_EQ(PendingFiles.top, nullptr);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, QuitTest, testing::ValuesIn(CloseWays),
                         [](const testing::TestParamInfo<CloseWay>& way) {
                             return std::string(way.param.name);
                         });

} // namespace

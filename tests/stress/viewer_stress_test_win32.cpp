// The real main window under load and at its edges: ten thousand files
// dropped at once, repainting while an error box is open, and input while
// nothing is loaded.

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/main_window_win32.h"
#include "export/save_commands_win32.h"
#include "image/file_stack.h"
#include "image/surface_win32.h"
#include "res/resource_ids.h"
#include "view/scale.h"
#include "picture_bytes.h"
#include "picture_test_win32.h"
#include "test_support_win32.h"
#include "expected_texts.h"

namespace {

constexpr int DroppedFiles = 10000;

// Busy blocks on every heap of the process: each pending entry is one.
size_t BusyHeapBlocks() {
    HANDLE heaps[256];
    DWORD count = GetProcessHeaps(256, heaps);
    size_t busy = 0;
    for (DWORD i = 0; i < count && i < 256; ++i) {
        if (!HeapLock(heaps[i])) {
            continue;
        }
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                ++busy;
            }
        }
        HeapUnlock(heaps[i]);
    }
    return busy;
}

// The colour of file i: blue and green carry the number, red tells the
// depth apart.
RGBQUAD FileColour(int i) {
    return {static_cast<BYTE>(i & 0xFF), static_cast<BYTE>(i >> 8),
            static_cast<BYTE>(i % 2 == 0 ? 0x40 : 0xC0), 0};
}

// A 4 x 4 picture of one colour: 8 bits (a palette, so that the surface
// holds three GDI objects) for even numbers, 24 bits for odd ones.
std::vector<uint8_t> OneColourQmg(int i) {
    RGBQUAD colour = FileColour(i);
    if (i % 2 != 0) {
        return QmgFileBytes(24, 1, 1, {}, {colour.rgbBlue, colour.rgbGreen, colour.rgbRed, 16});
    }
    std::vector<uint8_t> palette(1024, 0);
    palette[4 * 7 + 0] = colour.rgbBlue;
    palette[4 * 7 + 1] = colour.rgbGreen;
    palette[4 * 7 + 2] = colour.rgbRed;
    return QmgFileBytes(8, 1, 1, palette, {7, 16}); // value 7, 16 pixels
}

// What the timer sees while the error box is open.
struct BoxWatch {
    HWND window;
    HWND box;
    int ticks;
    bool wiped;
    COLORREF afterWipe;
    COLORREF afterPaint;
};
BoxWatch Watch;

// Runs inside the box's message loop.
void CALLBACK WatchTick(HWND, UINT, UINT_PTR, DWORD) {
    ++Watch.ticks;
    if (Watch.box == nullptr) {
        return;
    }
    if (!Watch.wiped) {
        FillClient(Watch.window, RGB(255, 255, 255));
        Watch.afterWipe = WindowPixel(Watch.window, 1, 1);
        RedrawWindow(Watch.window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
        Watch.wiped = true;
        return;
    }
    Watch.afterPaint = WindowPixel(Watch.window, 1, 1);
    PostMessageA(Watch.box, WM_COMMAND, IDOK, 0);
}

class ViewerWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        // The steps of the program's start, with the class registered once
        // for the whole test program.
        HINSTANCE instance = GetModuleHandleA(nullptr);
        ProgramInstance = instance;
        static bool registered = RegisterMainClass(instance) != 0;
        ASSERT_TRUE(registered);
        SyncWindowSize = 0;
        DisplayMode = ShrinkIfLarger;
        OpenPath[0] = '\0';
        SavePath[0] = '\0';
        window_ = CreateMainWindow(instance);
        ASSERT_NE(window_, nullptr);
        ShowWindow(window_, SW_SHOWNORMAL);
        UpdateWindow(window_);
        DragAcceptFiles(window_, TRUE);
        SetClientSize(window_, 640, 480);
        PumpMessages();
    }

    void TearDown() override {
        if (window_ != nullptr) {
            DestroyWindow(window_);
            window_ = nullptr;
        }
        DropQuitMessage();
    }

    // Ends the window as the user would: WM_DESTROY releases everything.
    void CloseWindow() {
        DestroyWindow(window_);
        window_ = nullptr;
        DropQuitMessage();
    }

    // The quit message that WM_DESTROY posts would end the next modal loop
    // of the test program.
    static void DropQuitMessage() {
        MSG message;
        while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }

    // Writes files 0 .. count-1 and returns their paths in drop order.
    std::vector<std::string> WriteFiles(int count) {
        std::vector<std::string> paths;
        paths.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            char name[32];
            snprintf(name, sizeof name, "f%05d.QMG", i);
            paths.push_back(folder_.file(name));
            EXPECT_TRUE(WriteWholeFile(paths.back(), OneColourQmg(i))) << paths.back();
        }
        return paths;
    }

    void ExpectShowing(int i, int waiting, const std::vector<std::string>& paths) {
        ASSERT_EQ(WindowTitle(window_), ShownTitleText(waiting, 1, 1, paths[i]));
        RGBQUAD colour = FileColour(i);
        ASSERT_NE(CurrentImage.bits, nullptr);
        if (i % 2 == 0) {
            EXPECT_EQ(CurrentImage.bits[0], 7);
        } else {
            EXPECT_EQ(CurrentImage.bits[0], colour.rgbBlue);
            EXPECT_EQ(CurrentImage.bits[1], colour.rgbGreen);
            EXPECT_EQ(CurrentImage.bits[2], colour.rgbRed);
        }
        EXPECT_EQ(WindowPixel(window_, 1, 1), RGB(colour.rgbRed, colour.rgbGreen, colour.rgbBlue));
    }

    HWND window_ = nullptr;
    TempDir folder_{"stress"};
};

TEST_F(ViewerWindow, TenThousandDroppedFilesAreShownOneByOneAndAllReleased) {
    std::vector<std::string> paths = WriteFiles(DroppedFiles);
    size_t before = BusyHeapBlocks();

    EXPECT_TRUE(SendDrop(window_, paths)) << "the drop's memory was kept";
    // The last of the drop is on screen; every other one waits in its own
    // heap block.
    ExpectShowing(DroppedFiles - 1, DroppedFiles, paths);
    EXPECT_EQ(PendingFiles.count, DroppedFiles - 1);
    EXPECT_GE(BusyHeapBlocks(), before + DroppedFiles - 1);

    for (int i = DroppedFiles - 2; i >= 0; --i) {
        SurfaceHandles shown = HandlesOf(CurrentImage);
        SendMessageA(window_, WM_LBUTTONDOWN, 0, 0);
        ExpectShowing(i, i + 1, paths);
        // The picture before is gone with all its objects.
        ExpectDeleted(shown);
        if (HasFailure()) {
            FAIL() << "at file " << i;
        }
    }
    EXPECT_EQ(PendingFiles.count, 0);
    SendMessageA(window_, WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(WindowTitle(window_), "No Data");

    SurfaceHandles last = HandlesOf(CurrentImage);
    CloseWindow();
    ExpectDeleted(last);
    // A few blocks may come and go inside the platform; ten thousand entries
    // may not stay.
    EXPECT_LE(BusyHeapBlocks(), before + 100);
}

TEST_F(ViewerWindow, ClosingWithTenThousandFilesWaitingFreesThemAll) {
    std::vector<std::string> paths = WriteFiles(DroppedFiles);
    size_t before = BusyHeapBlocks();
    EXPECT_TRUE(SendDrop(window_, paths)) << "the drop's memory was kept";
    ExpectShowing(DroppedFiles - 1, DroppedFiles, paths);
    size_t waiting = BusyHeapBlocks();
    EXPECT_GE(waiting, before + DroppedFiles - 1);

    SurfaceHandles shown = HandlesOf(CurrentImage);
    CloseWindow();
    ExpectDeleted(shown);
    size_t after = BusyHeapBlocks();
    printf("heap blocks: %zu before the drop, %zu with the files waiting, %zu after closing\n",
           before, waiting, after);
    EXPECT_LE(after, before + 100) << "before the drop " << before << ", with the files waiting "
                                   << waiting << ", after closing " << after;
}

TEST_F(ViewerWindow, RepaintsWhileAnErrorBoxIsOpen) {
    std::vector<std::string> paths = WriteFiles(2);
    std::string bad = folder_.file("depth_7.QMG");
    ASSERT_TRUE(WriteWholeFile(bad, {7, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_TRUE(SendDrop(window_, {paths[1]})) << "the drop's memory was kept";
    ExpectShowing(1, 1, paths);
    const COLORREF picture = WindowPixel(window_, 1, 1);

    // While the box is up: wipe the client area, have it invalidated, and
    // see that the box's own message loop has it painted again.
    Watch = {window_, nullptr, 0, false, COLORREF(0), COLORREF(0)};
    DialogCapture capture;
    capture.setHandler([](HWND box, const CapturedBox&) {
        Watch.box = box;
        return true; // left open: the timer closes it
    });
    UINT_PTR timer = SetTimer(nullptr, 0, 100, WatchTick);
    EXPECT_TRUE(SendDrop(window_, {bad})) << "the drop's memory was kept";
    KillTimer(nullptr, timer);
    DropQuitMessage();

    ASSERT_NE(Watch.box, nullptr);
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_EQ(capture.boxes()[0].text, "Error : header ID error");
    EXPECT_EQ(Watch.afterWipe, RGB(255, 255, 255));
    EXPECT_EQ(Watch.afterPaint, picture) << "the window was not repainted under the box";
    EXPECT_EQ(WindowTitle(window_), ErrorTitleText(bad));
}

TEST_F(ViewerWindow, NoInputWithNothingLoadedDrawsFitsOrSaves) {
    SyncWindowSize = 1; // a fit, were there one, would change the size
    const COLORREF marker = RGB(12, 34, 56);
    FillClient(window_, marker);
    RECT before;
    GetWindowRect(window_, &before);
    int32_t lastWidth = LastDrawnWidth;
    int32_t lastHeight = LastDrawnHeight;
    char exeDir[MAX_PATH];
    GetModuleFileNameA(nullptr, exeDir, sizeof exeDir);
    *strrchr(exeDir, '\\') = '\0';
    std::vector<std::string> filesBefore = ListFolder(exeDir);

    DialogCapture capture;
    const WPARAM keys[] = {VK_SPACE, VK_RETURN, 'S', 'E', 'A', 'Q', VK_ESCAPE, VK_F1, VK_LEFT};
    for (WPARAM key : keys) {
        SendMessageA(window_, WM_KEYDOWN, key, 0);
        SendMessageA(window_, WM_KEYUP, key, 0);
    }
    const UINT clicks[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK};
    for (UINT click : clicks) {
        SendMessageA(window_, click, 0, MAKELPARAM(10, 10));
    }
    // Quit is left out: it closes the window, with or without a picture.
    const WORD commands[] = {
        CmdSyncWindowSize, CmdSyncWindowSize, CmdShrinkIfLarger, CmdAlwaysScale,
        CmdNoScaling,      CmdSave,           CmdQuickSave,      999};
    for (WORD command : commands) {
        SendMessageA(window_, WM_COMMAND, command, 0);
    }
    PumpMessages();

    EXPECT_EQ(capture.count(), 0u) << "a dialog or box opened";
    RECT after;
    GetWindowRect(window_, &after);
    EXPECT_TRUE(EqualRect(&before, &after)) << "the window was resized";
    EXPECT_EQ(LastDrawnWidth, lastWidth);
    EXPECT_EQ(LastDrawnHeight, lastHeight);
    RECT client;
    GetClientRect(window_, &client);
    const POINT probes[] = {
        {0, 0}, {client.right / 2, client.bottom / 2}, {client.right - 1, client.bottom - 1}};
    for (POINT p : probes) {
        EXPECT_EQ(WindowPixel(window_, p.x, p.y), marker) << "drawn at " << p.x << ", " << p.y;
    }
    EXPECT_EQ(CurrentImage.depth, 0);
    EXPECT_STREQ(SavePath, "");
    EXPECT_EQ(ListFolder(exeDir), filesBefore);
    EXPECT_EQ(WindowTitle(window_), "No Data"); // the clicks found nothing waiting
}

} // namespace

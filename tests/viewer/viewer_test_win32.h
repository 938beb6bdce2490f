#pragma once
// The viewer's main window under test: created through the program's own
// start-up code, driven by real messages, read back through USER and GDI.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "win32_test_support.h"

// Colours as 0xRRGGBB.
constexpr uint32_t Black = 0x000000;
constexpr uint32_t White = 0xFFFFFF;
constexpr uint32_t Red = 0xFF0000;
constexpr uint32_t Green = 0x00FF00;
constexpr uint32_t Blue = 0x0000FF;

// A picture to write as QMG: pixels as 0xRRGGBB, rows top first. For 8 bits
// the pixels are palette indices and `palette` holds the colours.
struct TestPicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 24;
    std::vector<uint32_t> pixels;
    std::vector<uint32_t> palette; // 256 entries for depth 8
};

// A 24-bit picture split into four quadrants: top-left, top-right,
// bottom-left, bottom-right.
TestPicture QuadrantPicture(int32_t width, int32_t height, uint32_t topLeft, uint32_t topRight,
                            uint32_t bottomLeft, uint32_t bottomRight);
TestPicture PlainPicture(int32_t width, int32_t height, uint32_t colour);

// The QMG bytes of `picture`, runs of at most 255 pixels.
std::vector<uint8_t> QmgBytes(const TestPicture& picture);

// The client area's pixels as 0xRRGGBB, rows top first, read from the
// window's own device context into a 32-bit DIB section.
struct ClientPixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
ClientPixels ReadClientPixels(HWND window);

// Sends WM_DROPFILES with a DROPFILES block made as the shell makes it
// (GlobalAlloc, ANSI paths, a closing empty path). The window frees it.
void DropFilesOn(HWND window, const std::vector<std::string>& paths);

std::string WindowTitle(HWND window);
SIZE ClientSize(HWND window);
RECT WindowRect(HWND window);
bool IsChecked(HWND window, UINT command);

// Answers the open dialog: reads the proposed name, the folder and the
// file types, types `name` and presses OK (or Cancel when `name` is null).
// The dialog fills its controls after it is first activated, so the answer
// comes from a timer that runs in the dialog's own message loop.
struct OpenDialogAnswer {
    const char* name;
    std::string proposed;
    std::string folder;
    std::string caption;
    std::vector<std::string> filters;
    int shown = 0;
};

// A handler for DialogCapture that answers the open dialog with `answer`
// and leaves every other box to the capture's default answer.
DialogHandler AnswerOpenDialog(OpenDialogAnswer* answer);

// Resets the program's globals, starts the main window as the program does
// and destroys it at the end, taking the quit message it posts out of the
// queue so that later modal loops run.
class ViewerTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes `picture` as `name` into the test's folder; returns the path.
    std::string WritePicture(const std::string& name, const TestPicture& picture);
    // A drop of one file followed by nothing else: the file is shown.
    void Show(const std::string& path) { DropFilesOn(window, {path}); }
    void Command(UINT number) { SendMessageA(window, WM_COMMAND, number, 0); }
    void Key(WPARAM key) { SendMessageA(window, WM_KEYDOWN, key, 1); }
    // Destroys the window now; returns the quit message's exit code, or -1
    // when none was posted.
    int DestroyNow();

    HWND window = nullptr;
    TempDir folder{"viewer"};
};

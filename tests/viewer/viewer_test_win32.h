#pragma once
// The viewer's main window under test: created through the program's own
// start-up code, driven by real messages, read back through USER and GDI.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dialog_driver_win32.h"
#include "test_picture.h"
#include "test_support_win32.h"

// Colours as 0xRRGGBB.
constexpr uint32_t Black = 0x000000;
constexpr uint32_t White = 0xFFFFFF;
constexpr uint32_t Red = 0xFF0000;
constexpr uint32_t Green = 0x00FF00;
constexpr uint32_t Blue = 0x0000FF;

// A 24-bit picture split into four quadrants: top-left, top-right,
// bottom-left, bottom-right.
TestPicture QuadrantPicture(int32_t width, int32_t height, uint32_t topLeft, uint32_t topRight,
                            uint32_t bottomLeft, uint32_t bottomRight);
TestPicture PlainPicture(int32_t width, int32_t height, uint32_t colour);

// Sends a drop of `paths` as the shell makes it; the window must release it.
void DropFilesOn(HWND window, const std::vector<std::string>& paths);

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

#pragma once
// What the picture tests under Wine share: a fixture with an owner window,
// a box capture, a temporary folder and a surface of its own, and checks for
// boxes and surface handles.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/surface_win32.h"
#include "test_support_win32.h"

// A UTF-16 text in the ANSI code page in force, converted independently of
// the program's own texts.
std::string Ansi(const wchar_t* text);

// Exactly one box was shown, owned by `owner`, with this caption and text,
// the error icon and one OK button.
void ExpectSingleErrorBox(const DialogCapture& capture, HWND owner, const std::string& caption,
                          const std::string& text);

// The surface's owned handles, to check after they were meant to go.
struct SurfaceHandles {
    HDC memoryDc;
    HBITMAP section;
    HPALETTE palette;
};
SurfaceHandles HandlesOf(const ImageSurface& surface);
// Every non-null handle names a live object of its kind.
void ExpectAlive(const SurfaceHandles& handles);
// Every non-null handle is deleted (GetObjectType 0).
void ExpectDeleted(const SurfaceHandles& handles);

// The record byte for byte and the section's pixels, to show that a call
// left a surface as it was.
struct SurfaceSnapshot {
    std::vector<uint8_t> record;
    std::vector<uint8_t> pixels;
};
SurfaceSnapshot Snapshot(const ImageSurface& surface);
void ExpectUnchanged(const SurfaceSnapshot& before, const ImageSurface& surface);

class PictureTest : public ::testing::Test {
  protected:
    void TearDown() override { KVfree(&surface); }

    // Writes a file into the test's folder; returns its Wine path.
    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);

    HWND owner() const { return window.handle(); }

    TestWindow window;
    DialogCapture boxes;
    TempDir folder{"picture"};
    ImageSurface surface{};
};

#pragma once
// What the save tests share: the main window, a folder of the test's own,
// files in and out, and the viewer's globals set back to their start.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_picture.h"
#include "test_support_win32.h"

// The whole contents of a file; empty when it cannot be read.
std::vector<uint8_t> FileBytes(const std::string& path);
// The folder of the test program, without a trailing '\'. (The save dialog
// moves the current folder, so the tests never rely on it.)
std::string ProgramFolder();

class SaveTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A new empty folder under the test's own folder; returns its path
    // without a trailing '\'.
    std::string MakeFolder(const std::string& name);
    // Writes the picture as a QMG file and shows it as the open command
    // would: the path into OpenPath, the picture into CurrentImage.
    void OpenPicture(const std::string& path, const TestPicture& picture);

    HWND window_ = nullptr;
    std::string root_; // this test's folder
};

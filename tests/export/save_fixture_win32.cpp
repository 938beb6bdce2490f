#include "save_fixture_win32.h"

#include <cstring>
#include <optional>

#include "app/main_window_win32.h"
#include "export/save_commands_win32.h"
#include "image/qmg_load_win32.h"
#include "image/surface_win32.h"

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path);
    return bytes ? *bytes : std::vector<uint8_t>();
}

std::string ProgramFolder() {
    char path[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string text(path, length < sizeof path ? length : 0);
    size_t separator = text.find_last_of('\\');
    return separator == std::string::npos ? std::string(".") : text.substr(0, separator);
}

namespace {

// The viewer's own main window, made as the program's start makes it.
HWND CreateViewerWindow() {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    ProgramInstance = instance;
    if (RegisterMainClass(instance) == 0) {
        return nullptr;
    }
    HWND window = CreateMainWindow(instance);
    if (window != nullptr) {
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
        SetClientSize(window, 640, 480);
    }
    return window;
}

void ResetViewerState() {
    KVfree(&CurrentImage);
    memset(&CurrentImage, 0, sizeof CurrentImage);
    OpenPath[0] = '\0';
    SavePath[0] = '\0';
}

} // namespace

void SaveTest::SetUp() {
    // Before the program's first window, so that each box closes at once.
    UseUnmanagedWineWindows();
    ResetViewerState();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == ':') {
            c = '_';
        }
    }
    std::string base = ProgramFolder() + "\\save_work";
    CreateDirectoryA(base.c_str(), nullptr);
    root_ = base + "\\" + name;
    RemoveFolderTree(root_);
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr)) << root_;
    // One main window for the whole program, as the viewer has: under Wine
    // without a window manager each DestroyWindow waits about 2 s.
    static HWND sharedWindow = CreateViewerWindow();
    window_ = sharedWindow;
    ASSERT_NE(window_, nullptr);
    SetWindowTextA(window_, "VOLKEP Load");
}

void SaveTest::TearDown() {
    ResetViewerState();
    // The save dialog leaves the current folder where it saved; a folder
    // that is current cannot be removed.
    SetCurrentDirectoryA(ProgramFolder().c_str());
    if (!HasFailure()) {
        RemoveFolderTree(root_);
    }
}

std::string SaveTest::MakeFolder(const std::string& name) {
    std::string folder = root_ + "\\" + name;
    EXPECT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
    return folder;
}

void SaveTest::OpenPicture(const std::string& path, const TestPicture& picture) {
    ASSERT_TRUE(WriteWholeFile(path, QmgFileBytes(picture))) << path;
    ASSERT_LT(path.size(), sizeof OpenPath);
    memcpy(OpenPath, path.c_str(), path.size() + 1);
    ASSERT_EQ(LoadQmg(window_, &CurrentImage, path.c_str()), 1) << path;
}

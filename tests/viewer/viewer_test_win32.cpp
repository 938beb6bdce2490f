#include "viewer_test_win32.h"

#include <commdlg.h>
#include <shlobj.h>

#include <cstring>

#include "app/main_window_win32.h"
#include "base/program_texts_win32.h"
#include "export/save_commands_win32.h"
#include "image/file_stack.h"
#include "view/scale.h"

TestPicture QuadrantPicture(int32_t width, int32_t height, uint32_t topLeft, uint32_t topRight,
                            uint32_t bottomLeft, uint32_t bottomRight) {
    return PaintedPicture(width, height, [=](int x, int y) {
        bool right = x >= width / 2;
        bool bottom = y >= height / 2;
        return bottom ? (right ? bottomRight : bottomLeft) : (right ? topRight : topLeft);
    });
}

TestPicture PlainPicture(int32_t width, int32_t height, uint32_t colour) {
    return QuadrantPicture(width, height, colour, colour, colour, colour);
}

void DropFilesOn(HWND window, const std::vector<std::string>& paths) {
    EXPECT_TRUE(SendDrop(window, paths)) << "the window kept the drop's memory (no DragFinish)";
}

namespace {

// The program's settings as the program starts with them, taken before any
// test has run: the globals are constant-initialised, this copy is made
// later, at dynamic initialisation. Each test starts from these values, so
// that what the tests see of a fresh start is the program's own start.
struct StartSettings {
    int32_t syncWindowSize = SyncWindowSize;
    int32_t displayMode = DisplayMode;
    int32_t lastDrawnWidth = LastDrawnWidth;
    int32_t lastDrawnHeight = LastDrawnHeight;
};
const StartSettings AtStart;

} // namespace

void ViewerTest::SetUp() {
    SyncWindowSize = AtStart.syncWindowSize;
    DisplayMode = AtStart.displayMode;
    OpenPath[0] = '\0';
    SavePath[0] = '\0';
    LastDrawnWidth = AtStart.lastDrawnWidth;
    LastDrawnHeight = AtStart.lastDrawnHeight;
    PendingFiles = {};
    // Destroying a managed window waits for a window manager that the
    // virtual display does not have.
    UseUnmanagedWineWindows();
    window = StartMainWindow(GetModuleHandleA(nullptr), SW_SHOWNORMAL);
    ASSERT_NE(window, nullptr);
    PumpMessages();
}

int ViewerTest::DestroyNow() {
    DestroyWindow(window);
    window = nullptr;
    MSG message;
    int code = -1;
    while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        code = static_cast<int>(message.wParam);
    }
    return code;
}

void ViewerTest::TearDown() {
    if (window != nullptr) {
        DestroyNow();
    }
    UnregisterClassA(ProgramName, GetModuleHandleA(nullptr));
}

std::string ViewerTest::WritePicture(const std::string& name, const TestPicture& picture) {
    std::string path = folder.file(name);
    EXPECT_TRUE(WriteWholeFile(path, QmgFileBytes(picture))) << path;
    return path;
}

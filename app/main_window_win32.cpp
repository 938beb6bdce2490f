#include "app/main_window_win32.h"

#include <shellapi.h>

#include "app/program_texts_win32.h"
#include "app/window_proc_win32.h"

int32_t SyncWindowSize = 0;
HINSTANCE ProgramInstance;

namespace {

// 0x200B
constexpr UINT MainClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_BYTEALIGNWINDOW;
// The style of the first sizing pass; it has no sizing border, so the pass
// only estimates the frame, and the second pass measures it.
constexpr DWORD EstimateStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
static_assert(EstimateStyle == 0x80CA0000, "the first pass's style is 0x80CA0000");
constexpr UINT KeepPlace = SWP_NOMOVE | SWP_NOZORDER;
constexpr int StartClientWidth = 640;
constexpr int StartClientHeight = 480;

} // namespace

ATOM RegisterMainClass(HINSTANCE instance) {
    WNDCLASSA windowClass = {};
    windowClass.style = MainClassStyle;
    windowClass.lpfnWndProc = MainWndProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, "FirstIco");
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszMenuName = "FirstMenu";
    windowClass.lpszClassName = ProgramName;
    return RegisterClassA(&windowClass);
}

HWND CreateMainWindow(HINSTANCE instance) {
    return CreateWindowExA(0, ProgramName, ProgramName, WS_OVERLAPPEDWINDOW, 0, 0, 640, 480,
                           nullptr, nullptr, instance, nullptr);
}

HWND StartMainWindow(HINSTANCE instance, int showCommand) {
    ProgramInstance = instance;
    WNDCLASSA registered;
    if (GetClassInfoA(instance, ProgramName, &registered) == 0 &&
        RegisterMainClass(instance) == 0) {
        return nullptr;
    }
    HWND window = CreateMainWindow(instance);
    if (window == nullptr) {
        return nullptr;
    }
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    DragAcceptFiles(window, TRUE);
    SetClientSize(window, StartClientWidth, StartClientHeight);
    return window;
}

int RunMessageLoop() {
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}

void SetClientSize(HWND window, int width, int height) {
    RECT estimate = {0, 0, width - 1, height - 1};
    AdjustWindowRect(&estimate, EstimateStyle, TRUE);
    SetWindowPos(window, nullptr, 0, 0, estimate.right - estimate.left + 1,
                 estimate.bottom - estimate.top + 1, KeepPlace);

    RECT client;
    RECT outer;
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    SetWindowPos(window, nullptr, 0, 0,
                 (outer.right - outer.left) - (client.right - client.left) + width,
                 (outer.bottom - outer.top) - (client.bottom - client.top) + height, KeepPlace);
}

void FitWindowToImage(HWND window, const ImageSurface* surface) {
    if (SyncWindowSize != 1) {
        return;
    }
    if (surface->depth == 0) {
        return;
    }
    SetClientSize(window, surface->width, surface->height);
}

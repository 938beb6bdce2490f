#include "app/main_window_win32.h"

#include <shellapi.h>

#include "base/program_texts_win32.h"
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
// Passes after the second one: the menu bar settles after one; a client
// area that the bar covers whole takes a few doublings of the height first.
constexpr int MaxCorrectingPasses = 8;

SIZE OuterSize(HWND window) {
    RECT outer;
    GetWindowRect(window, &outer);
    return {outer.right - outer.left, outer.bottom - outer.top};
}

SIZE ClientAreaSize(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    return {client.right - client.left, client.bottom - client.top};
}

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

    SIZE client = ClientAreaSize(window);
    SIZE outer = OuterSize(window);
    SetWindowPos(window, nullptr, 0, 0, outer.cx - client.cx + width, outer.cy - client.cy + height,
                 KeepPlace);

    // The frame measured above holds a one-line menu bar. A window narrower
    // than its menu wraps the bar onto more lines, which take the client
    // area's height, and the platform keeps a window from being narrower
    // than its minimum. So the client area is measured again and corrected
    // while it is lower than asked or of another width, as long as the
    // window still changes: a width below the minimum stays wider. A client
    // area of no height tells nothing of how much the bar covers, so the
    // window's height doubles until some shows.
    for (int pass = 0; pass < MaxCorrectingPasses; ++pass) {
        client = ClientAreaSize(window);
        if (client.cx == width && client.cy == height) {
            return;
        }
        outer = OuterSize(window);
        int growth = client.cy > 0 || height == 0 ? height - client.cy : outer.cy;
        SetWindowPos(window, nullptr, 0, 0, outer.cx + width - client.cx, outer.cy + growth,
                     KeepPlace);
        SIZE now = OuterSize(window);
        if (now.cx == outer.cx && now.cy == outer.cy) {
            return;
        }
    }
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

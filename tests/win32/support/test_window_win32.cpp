#include "win32_test_support.h"

namespace {

const char TestWindowClass[] = "QmgTestWindow";

bool RegisterTestWindowClass() {
    static bool registered = false;
    if (registered)
        return true;
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = TestWindowClass;
    registered = RegisterClassExA(&windowClass) != 0;
    return registered;
}

} // namespace

HWND CreateTestWindow(bool visible, int clientWidth, int clientHeight) {
    if (!RegisterTestWindowClass())
        return nullptr;
    DWORD style = WS_OVERLAPPEDWINDOW;
    RECT frame = {0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    HWND window = CreateWindowExA(0, TestWindowClass, "Test window", style, 0, 0,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    if (window && visible) {
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
        PumpMessages();
    }
    return window;
}

void PumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

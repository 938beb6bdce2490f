#include "test_support_win32.h"

#include <string>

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

bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

} // namespace

void UseUnmanagedWineWindows() {
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!RunningUnderWine())
        return;
    char exePath[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, exePath, sizeof exePath);
    if (length == 0 || length >= sizeof exePath)
        return;
    const char* exeName = exePath;
    for (const char* c = exePath; *c; ++c) {
        if (*c == '\\' || *c == '/')
            exeName = c + 1;
    }
    std::string key = std::string("Software\\Wine\\AppDefaults\\") + exeName + "\\X11 Driver";
    HKEY handle;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &handle, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(handle, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
    RegCloseKey(handle);
}

HWND CreateTestWindow(bool visible, int clientWidth, int clientHeight) {
    UseUnmanagedWineWindows();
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

// Reading back what a window shows, and drops made as the shell makes them.
#include "test_support_win32.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

HWND FileNameField(HWND dialog) {
    constexpr int ExplorerFileNameCombo = 0x47C;
    constexpr int OldStyleFileNameEdit = 0x480;
    HWND field = GetDlgItem(dialog, ExplorerFileNameCombo);
    return field != nullptr ? field : GetDlgItem(dialog, OldStyleFileNameEdit);
}

std::string WindowTitle(HWND window) {
    int length = GetWindowTextLengthA(window);
    std::string title(static_cast<size_t>(length) + 1, '\0');
    int got = GetWindowTextA(window, title.data(), length + 1);
    title.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return title;
}

SIZE ClientSize(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    return {client.right - client.left, client.bottom - client.top};
}

RECT WindowRect(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    return rect;
}

bool IsChecked(HWND window, UINT command) {
    return (GetMenuState(GetMenu(window), command, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

ClientPixels ReadClientPixels(HWND window) {
    ClientPixels result;
    RECT client;
    GetClientRect(window, &client);
    result.width = client.right;
    result.height = client.bottom;
    if (result.width <= 0 || result.height <= 0) {
        return result;
    }

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = result.width;
    info.bmiHeader.biHeight = -result.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC windowDc = GetDC(window);
    HDC memoryDc = CreateCompatibleDC(windowDc);
    HBITMAP section = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memoryDc, section);
    BitBlt(memoryDc, 0, 0, result.width, result.height, windowDc, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* words = static_cast<const uint32_t*>(bits);
    result.pixels.assign(words, words + static_cast<size_t>(result.width) * result.height);
    for (uint32_t& pixel : result.pixels) {
        pixel &= 0xFFFFFF;
    }
    SelectObject(memoryDc, previous);
    DeleteObject(section);
    DeleteDC(memoryDc);
    ReleaseDC(window, windowDc);
    return result;
}

COLORREF WindowPixel(HWND window, int x, int y) {
    HDC dc = GetDC(window);
    COLORREF pixel = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return pixel;
}

void FillClient(HWND window, COLORREF colour) {
    HDC dc = GetDC(window);
    RECT client;
    GetClientRect(window, &client);
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    ReleaseDC(window, dc);
}

HDROP MakeDrop(const std::vector<std::string>& paths) {
    size_t size = sizeof(DROPFILES) + 1;
    for (const std::string& path : paths) {
        size += path.size() + 1;
    }
    HGLOBAL memory = GlobalAlloc(GHND, size);
    if (memory == nullptr) {
        return nullptr;
    }
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = FALSE;
    char* at = reinterpret_cast<char*>(drop) + sizeof(DROPFILES);
    for (const std::string& path : paths) {
        std::memcpy(at, path.c_str(), path.size() + 1);
        at += path.size() + 1;
    }
    *at = '\0'; // GHND zeroed it already; the closing empty path is the format's
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

bool DropReleased(HDROP drop) {
    return GlobalSize(static_cast<HGLOBAL>(drop)) == 0;
}

bool SendDrop(HWND window, const std::vector<std::string>& paths) {
    HDROP drop = MakeDrop(paths);
    if (drop == nullptr) {
        return false;
    }
    SendMessageA(window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    return DropReleased(drop);
}

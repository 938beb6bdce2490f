/*
 * Converts ANSI paths to UTF-16 in two passes: WideUnits measures, the buffer form of WidePath
 * fills, and the string form joins both.
 */
#include "base/wide_path_win32.h"

#include <windows.h>

#include <climits>

size_t WideUnits(const char* text) {
    const int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    return units > 0 ? size_t(units) : 0;
}

bool WidePath(const char* path, wchar_t* out, size_t capacity) {
    const int room = capacity > size_t(INT_MAX) ? INT_MAX : int(capacity);
    return room > 0 && MultiByteToWideChar(CP_ACP, 0, path, -1, out, room) > 0;
}

bool WidePath(const char* path, std::wstring* out) {
    const size_t units = WideUnits(path);
    if (units == 0)
        return false;
    out->assign(units, L'\0');
    if (!WidePath(path, &(*out)[0], units))
        return false;
    // Drops the converted zero, which `units` counted, so that size() is the path's length alone.
    out->resize(units - 1);
    return true;
}

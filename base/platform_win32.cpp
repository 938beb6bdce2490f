/*
 * Probes the already loaded ntdll for one export, taking no module reference.
 */
#include "base/platform_win32.h"

#include <windows.h>

bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

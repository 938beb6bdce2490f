#include "tools/qmgtool/tool_console.h"

#include <windows.h>

#include <io.h>
#include <stdio.h>

void SetUpConsole() {
    // File names reach the program as UTF-8 (the manifest's code page); the
    // console shows them rightly only with the same output code page.
    if (GetACP() == CP_UTF8)
        SetConsoleOutputCP(CP_UTF8);
}

bool StderrIsTerminal() {
    // _isatty is true for any character device (also NUL); a console has a
    // console mode.
    DWORD mode = 0;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr)));
    return _isatty(_fileno(stderr)) != 0 && GetConsoleMode(handle, &mode) != 0;
}

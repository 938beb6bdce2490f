#include "tools/qmgtool/tool_console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

namespace {

// _isatty is true for any character device (also NUL); a console has a
// console mode.
bool IsConsole(FILE* stream) {
    DWORD mode = 0;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return _isatty(_fileno(stream)) != 0 && GetConsoleMode(handle, &mode) != 0;
}

} // namespace

void SetUpConsole() {
    // File names reach the program as UTF-8 (the manifest's code page); the
    // console shows them rightly only with the same output code page.
    if (GetACP() == CP_UTF8)
        SetConsoleOutputCP(CP_UTF8);
}

bool StderrIsTerminal() {
    return IsConsole(stderr);
}

bool StdoutIsTerminal() {
    return IsConsole(stdout);
}

void UseBinaryStdout() {
    _setmode(_fileno(stdout), _O_BINARY);
}

unsigned UsableProcessors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0)
        return 1;
    unsigned count = 0;
    for (; process != 0; process &= process - 1)
        ++count;
    return count;
}

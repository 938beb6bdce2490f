#include "tools/qmgtool/tool_console.h"

#include <unistd.h>

void SetUpConsole() {}

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
}

bool StdoutIsTerminal() {
    return isatty(STDOUT_FILENO) != 0;
}

void UseBinaryStdout() {}

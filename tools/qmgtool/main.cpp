// qmgtool: QMG to BMP, BMP to QMG, and a line of facts about QMG files, from
// the command line, built from the viewer's own core.

#include <cstdio>
#include <string>

#include "tools/qmgtool/tool_commands.h"
#include "tools/qmgtool/tool_console.h"
#include "tools/qmgtool/tool_options.h"

#ifndef QMGTOOL_VERSION
#define QMGTOOL_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    SetUpConsole();
    ToolOptions options;
    std::string error;
    if (!ParseToolArguments(argc, argv, &options, &error)) {
        std::fprintf(stderr, "qmgtool: %s\nTry 'qmgtool --help'.\n", error.c_str());
        return 2;
    }
    if (options.command == CommandHelp) {
        std::fputs(ToolUsageText(), stdout);
        return 0;
    }
    if (options.command == CommandVersion) {
        std::printf("qmgtool %s\n", QMGTOOL_VERSION);
        return 0;
    }
    return RunToolCommand(options, StderrIsTerminal());
}

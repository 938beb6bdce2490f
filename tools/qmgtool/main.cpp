// qmgtool: QMG to BMP or PNG, BMP or PNG to QMG, thumbnails as PNG, and a
// line of facts about QMG files, from the command line, over libqmg.

#include <cstdio>
#include <string>
#include <vector>

#include "base/charset.h"
#include "base/error_text.h"
#include "tools/qmgtool/interrupt_cleanup.h"
#include "tools/qmgtool/tool_commands.h"
#include "tools/qmgtool/tool_console.h"
#include "tools/qmgtool/tool_files.h"
#include "tools/qmgtool/tool_list.h"
#include "tools/qmgtool/tool_options.h"
#include "tools/qmgtool/tool_report.h"

#ifndef QMGTOOL_VERSION
#define QMGTOOL_VERSION "unknown"
#endif

namespace {

// Standard output is closed at the end, as the GNU tools do, so that lines
// or a picture lost to a full disk or a closed device give a failure. A
// picture written there (-o -) has had its own line when it failed.
int FinishStandardOutput(int status, bool pictureOnStdout = false) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::fclose(stdout) == 0)
        return status;
    if (pictureOnStdout && status != 0)
        return status;
    char line[ErrorTextSize];
    ComposeErrorText(line, sizeof line, ErrWrite, StandardOutputWriteDetail, ProgramCharSet());
    std::fprintf(stderr, "%s\n", line);
    return status == 0 ? 1 : status;
}

int UsageError(const std::string& error) {
    std::fprintf(stderr, "qmgtool: %s\nTry 'qmgtool --help'.\n",
                 EscapeControlBytes(error.c_str()).c_str());
    return 2;
}

// The inputs of --files0-from: 0 when the list was read, 1 when names of
// it were refused (each with its line) or it could not be read at all (-1).
int ReadListedInputs(ToolOptions* options) {
    ToolReport report;
    BeginReport(&report, 0, false);
    const ReadFileStatus read = ReadInputList(options->listPath, &options->listedNames);
    if (read != ReadFileOk) {
        ReportReadFailure(&report, read, options->listPath);
        return -1;
    }
    std::vector<ListRefusal> refusals;
    SplitInputList(&options->listedNames, IsStandardOutput(options->listPath), &options->inputs,
                   &refusals);
    for (const ListRefusal& refusal : refusals) {
        const std::string detail =
            std::string(refusal.reason) + " (name " + std::to_string(refusal.position) + ")";
        ReportFailure(&report, ErrGeneral, detail.c_str(), options->listPath);
    }
    return refusals.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    SetUpConsole();
    ToolOptions options;
    std::string error;
    if (!ParseToolArguments(argc, argv, &options, &error))
        return UsageError(error);
    if (options.command == CommandHelp) {
        std::fputs(ToolUsageText(), stdout);
        return FinishStandardOutput(0);
    }
    if (options.command == CommandVersion) {
        std::printf("qmgtool %s\n", QMGTOOL_VERSION);
        return FinishStandardOutput(0);
    }
    int listStatus = 0;
    if (options.listPath != nullptr) {
        listStatus = ReadListedInputs(&options);
        if (listStatus < 0)
            return FinishStandardOutput(1);
        if (!CheckToolInputs(options, &error))
            return UsageError(error);
        if (options.inputs.empty())
            return FinishStandardOutput(listStatus);
    }
    const bool pictureOnStdout =
        options.outputPath != nullptr && IsStandardOutput(options.outputPath);
    if (pictureOnStdout) {
        if (StdoutIsTerminal())
            return UsageError("the output - (standard output) is a terminal; redirect the picture");
        UseBinaryStdout();
    }
    RemoveStagedFileOnInterrupt();
    const int status = RunToolCommand(options, StderrIsTerminal());
    return FinishStandardOutput(status > listStatus ? status : listStatus, pictureOnStdout);
}

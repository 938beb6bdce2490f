#pragma once
// What qmgtool tells its user: one line on stderr for each failed file, the
// lines of info on stdout, and, for several files on a terminal, a one-line
// progress indicator on stderr.

#include <cstddef>
#include <cstdint>
#include <string>

#include "libqmg/qmg.h"
#include "tools/qmgtool/tool_files.h"

struct ToolReport {
    size_t total;       // files in this run
    size_t done;        // files finished, successful or not
    size_t failures;    // files that failed
    bool showProgress;  // several files and stderr a terminal
    size_t shownLength; // characters of the indicator now on the line, 0 when none
    int64_t shownAt;    // when it was last drawn, in milliseconds
    // For a file converted beside others: its lines are kept here, to be
    // shown in the order of the inputs (ShowCapturedReport); null otherwise.
    std::string* capturedErrors;
    std::string* capturedLines;
};

// Starts a run over `total` files. The indicator is drawn only for more
// than one file and only when `terminal` (stderr is a terminal).
void BeginReport(ToolReport* report, size_t total, bool terminal);

// A report of one file among several converted at once: nothing is shown,
// the lines for stderr and stdout are kept in `errors` and `lines`.
void BeginCapturedReport(ToolReport* report, std::string* errors, std::string* lines);

// Shows what the captured report `file` kept, as `report` would have shown
// it, and counts its failures; then one file is done (ReportFileDone).
void ShowCapturedReport(ToolReport* report, const ToolReport& file);

// The same without the file being done: the lines of a part of a file's
// work, kept until it was known whether to show them.
void ShowCapturedLines(ToolReport* report, const ToolReport& file);

// One failed file: the viewer's error box text for `code` and `detail`
// (null: none), then " [file]" (null `file`: the text alone).
void ReportFailure(ToolReport* report, int code, const char* detail, const char* file);

// `text` with every control byte (0 to 31, 127) written as \xHH, so that
// a file name with a line end or a terminal's escape stays on its line and
// reaches the terminal as plain text. Every line of the tool goes through it.
std::string EscapeControlBytes(const char* text);

// A line of output on stdout ("\n" is added).
void ReportLine(ToolReport* report, const char* text);

// One file finished; moves the indicator on.
void ReportFileDone(ToolReport* report);

// Erases the indicator.
void EndReport(ToolReport* report);

// The viewer's texts for a source that could not be read: "File Not Found
// : at open %s ", "File Read Error", "Memory allocation Error ...".
void ReportReadFailure(ToolReport* report, ReadFileStatus status, const char* path);

// The same for a QMG stream, whose refused header (ReadFileBadHeader) gives
// the viewer's "header ID error" and its kin.
void ReportQmgReadFailure(ToolReport* report, ReadFileStatus status, qmg_status headerStatus,
                          const char* path);

enum OutputFailure {
    OutputAccepted,       // no failure: the output may be written
    OutputExists,         // the output exists and -f was not given
    OutputNotReplaceable, // a folder, a dangling link, or another thing never replaced
    OutputIsSource,       // the output is the input file itself
    OutputNameTooLong,    // no whole output name can be made from the source's
    OutputOpenFailed,     // no file could be made in the output's folder
    OutputWriteFailed,    // a write, the close or the move into place failed
};

// An output that an earlier input of the same run (`firstSource`) has
// already been written to: "Error : output file [%s] already made from
// [%s]", then the source.
void ReportRepeatedOutput(ToolReport* report, const char* target, const char* firstSource,
                          const char* source);

// The folder of -d is not there: "File Not Found : at open write folder
// [%s]", one line for the whole run.
void ReportMissingFolder(ToolReport* report, const char* folder);

// "Error : output file exists, -f replaces it [%s]", "Error : output cannot be replaced
// [%s]", "Error : output is the source itself [%s]", "Error : output name
// too long",
// "File Not Found : at open write file [%s]", "File Write Error : at write
// file [%s]" for `target`, the output of `source`.
void ReportOutputFailure(ToolReport* report, OutputFailure failure, const char* target,
                         const char* source);

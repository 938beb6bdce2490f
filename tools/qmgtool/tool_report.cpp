#include "tools/qmgtool/tool_report.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/charset.h"
#include "base/error_text.h"

namespace {

// Drawing the indicator for every one of thousands of small files would
// cost more than the files; a few times a second is enough to watch.
constexpr int64_t RedrawInterval = 100;

// Large enough for a detail of MessageBufferSize bytes and its joiner: the
// tool's lines are not cut to the box's 256 bytes.
constexpr size_t LineSize = MessageBufferSize + 128;

int64_t NowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void AppendEscaped(std::string* line, const char* text) {
    for (const char* at = text; *at != '\0'; ++at) {
        const unsigned char byte = static_cast<unsigned char>(*at);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(byte));
            *line += escaped;
        } else {
            line->push_back(char(byte));
        }
    }
}

void EraseIndicator(ToolReport* report) {
    if (report->shownLength == 0)
        return;
    std::string blank = "\r";
    blank.append(report->shownLength, ' ');
    blank.push_back('\r');
    std::fputs(blank.c_str(), stderr);
    report->shownLength = 0;
}

void DrawIndicator(ToolReport* report) {
    char text[64];
    const int length =
        std::snprintf(text, sizeof text, "\r%zu of %zu files", report->done, report->total);
    if (length <= 0)
        return;
    std::fputs(text, stderr);
    report->shownLength = size_t(length) - 1;
    report->shownAt = NowMilliseconds();
}

// A detail text made from one path: error_text.h's Format...Detail.
using PathDetailFormat = void (*)(char* out, const char* path, const CharSet& charSet);

// A failure of `file` whose detail is `format` filled with `path`, a path of
// this file (the file itself or its output), so that the detail names it:
// " [file]" follows only when the path had to be shortened to fit.
void ReportPathFailure(ToolReport* report, int code, PathDetailFormat format, const char* path,
                       const char* file) {
    const CharSet& charSet = ProgramCharSet();
    char detail[MessageBufferSize];
    format(detail, path, charSet);
    // The formats shorten the path only when the whole text would not fit.
    char frame[MessageBufferSize];
    format(frame, "", charSet);
    const bool pathWhole = std::strlen(frame) + std::strlen(path) < MessageBufferSize;
    ReportFailure(report, code, detail, pathWhole ? nullptr : file);
}

} // namespace

void BeginReport(ToolReport* report, size_t total, bool terminal) {
    report->total = total;
    report->done = 0;
    report->failures = 0;
    report->showProgress = terminal && total > 1;
    report->shownLength = 0;
    report->shownAt = 0;
    report->capturedErrors = nullptr;
    report->capturedLines = nullptr;
    if (report->showProgress)
        DrawIndicator(report);
}

void BeginCapturedReport(ToolReport* report, std::string* errors, std::string* lines) {
    BeginReport(report, 1, false);
    report->capturedErrors = errors;
    report->capturedLines = lines;
}

void ShowCapturedLines(ToolReport* report, const ToolReport& file) {
    report->failures += file.failures;
    if (report->capturedErrors != nullptr) {
        *report->capturedErrors += *file.capturedErrors;
        *report->capturedLines += *file.capturedLines;
        return;
    }
    // A file's lines go either to stderr (failures) or to stdout (info);
    // the order within each stream is the file's own.
    if (!file.capturedErrors->empty()) {
        EraseIndicator(report);
        std::fflush(stdout);
        std::fputs(file.capturedErrors->c_str(), stderr);
    }
    if (!file.capturedLines->empty()) {
        EraseIndicator(report);
        std::fputs(file.capturedLines->c_str(), stdout);
        if (report->showProgress)
            std::fflush(stdout);
    }
}

void ShowCapturedReport(ToolReport* report, const ToolReport& file) {
    ShowCapturedLines(report, file);
    ReportFileDone(report);
}

void ReportFailure(ToolReport* report, int code, const char* detail, const char* file) {
    report->failures += 1;
    char text[LineSize];
    ComposeErrorText(text, sizeof text, code, detail, ProgramCharSet());
    std::string line = EscapeControlBytes(text);
    if (file != nullptr) {
        line += " [";
        AppendEscaped(&line, file);
        line += "]";
    }
    line.push_back('\n');
    if (report->capturedErrors != nullptr) {
        *report->capturedErrors += line;
        return;
    }
    EraseIndicator(report);
    std::fflush(stdout);
    std::fputs(line.c_str(), stderr);
}

std::string EscapeControlBytes(const char* text) {
    std::string escaped;
    AppendEscaped(&escaped, text);
    return escaped;
}

void ReportLine(ToolReport* report, const char* text) {
    if (report->capturedLines != nullptr) {
        *report->capturedLines += EscapeControlBytes(text);
        report->capturedLines->push_back('\n');
        return;
    }
    EraseIndicator(report);
    std::fputs(EscapeControlBytes(text).c_str(), stdout);
    std::fputc('\n', stdout);
    // The indicator is drawn on the same terminal after this line.
    if (report->showProgress)
        std::fflush(stdout);
}

void ReportFileDone(ToolReport* report) {
    report->done += 1;
    if (!report->showProgress)
        return;
    if (report->done == report->total || report->shownLength == 0 ||
        NowMilliseconds() - report->shownAt >= RedrawInterval)
        DrawIndicator(report);
}

void EndReport(ToolReport* report) {
    EraseIndicator(report);
}

void ReportReadFailure(ToolReport* report, ReadFileStatus status, const char* path) {
    switch (status) {
    case ReadFileOk:
        return;
    case ReadFileOpenFailed:
        ReportPathFailure(report, ErrNotFound, FormatOpenDetail, path, path);
        return;
    case ReadFileNotRegular:
        ReportPathFailure(report, ErrGeneral, FormatNotRegularDetail, path, path);
        return;
    case ReadFileBadHeader: // its reason is ReportQmgReadFailure's
        ReportFailure(report, ErrGeneral, nullptr, path);
        return;
    case ReadFileSeekFailed:
        ReportPathFailure(report, ErrRead, FormatSeekDetail, path, path);
        return;
    case ReadFileNoMemory:
        ReportFailure(report, ErrMemory, nullptr, path);
        return;
    case ReadFileShort:
        ReportFailure(report, ErrRead, nullptr, path);
        return;
    }
}

void ReportQmgReadFailure(ToolReport* report, ReadFileStatus status, qmg_status headerStatus,
                          const char* path) {
    // The library's texts are those of the viewer's error box.
    if (status == ReadFileBadHeader)
        ReportFailure(report, ErrGeneral, qmg_strerror(headerStatus), path);
    else
        ReportReadFailure(report, status, path);
}

void ReportOutputFailure(ToolReport* report, OutputFailure failure, const char* target,
                         const char* source) {
    switch (failure) {
    case OutputAccepted:
        return;
    case OutputExists:
        ReportPathFailure(report, ErrGeneral, FormatOutputExistsDetail, target, source);
        return;
    case OutputNotReplaceable:
        ReportPathFailure(report, ErrGeneral, FormatNotReplaceableDetail, target, source);
        return;
    case OutputIsSource:
        ReportPathFailure(report, ErrGeneral, FormatSourceIsTargetDetail, target, source);
        return;
    case OutputNameTooLong:
        ReportFailure(report, ErrGeneral, "output name too long", source);
        return;
    case OutputOpenFailed:
        ReportPathFailure(report, ErrNotFound, FormatOpenWriteDetail, target, source);
        return;
    case OutputWriteFailed:
        if (IsStandardOutput(target))
            ReportFailure(report, ErrWrite, StandardOutputWriteDetail, source);
        else
            ReportPathFailure(report, ErrWrite, FormatWriteDetail, target, source);
        return;
    }
}

void ReportRepeatedOutput(ToolReport* report, const char* target, const char* firstSource,
                          const char* source) {
    char detail[MessageBufferSize];
    FormatRepeatedOutputDetail(detail, target, firstSource, ProgramCharSet());
    // The line ends with the source that was refused.
    ReportFailure(report, ErrGeneral, detail, source);
}

void ReportMissingFolder(ToolReport* report, const char* folder) {
    ReportPathFailure(report, ErrNotFound, FormatOpenFolderDetail, folder, folder);
}

#include "image/qmg_format.h"
#include "tools/qmgtool/tool_commands.h"

bool OutputMayBeWritten(const char* target, bool force, const char* source, ToolReport* report) {
    // Checked before the work; the move into place checks again, so that a
    // file made meanwhile is not replaced either.
    const OutputFailure refusal =
        IsStandardOutput(target) ? OutputAccepted : CheckOutputTarget(target, force);
    if (refusal == OutputAccepted)
        return true;
    ReportOutputFailure(report, refusal, target, source);
    return false;
}

bool ReadQmgForOutput(const char* source, const char* target, bool force, ToolReport* report,
                      FileBytes* file, QmgHeader* header) {
    QmgHeaderStatus headerStatus = QmgHeaderOk;
    const ReadFileStatus readStatus = ReadQmgFile(source, file, header, &headerStatus);
    if (readStatus != ReadFileOk) {
        ReportQmgReadFailure(report, readStatus, headerStatus, source);
        return false;
    }
    if (OutputMayBeWritten(target, force, source, report))
        return true;
    FreeFileBytes(file);
    return false;
}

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

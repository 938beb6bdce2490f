#include "tools/qmgtool/tool_output.h"

#include "export/staged_file.h"
#include "tools/formats/file_at.h"
#include "tools/qmgtool/tool_files.h"

namespace {

// What a staged file's refusal (or an open failure) means for an output.
OutputFailure StagedRefusal(StagedFileStatus stagedStatus) {
    switch (stagedStatus) {
    case StagedFileDone:
        return OutputAccepted;
    case StagedFileTargetExists:
        return OutputExists;
    case StagedFileTargetNotReplaceable:
        return OutputNotReplaceable;
    case StagedFileWriteFailed:
        return OutputWriteFailed;
    case StagedFileOpenFailed:
        break;
    }
    return OutputOpenFailed;
}

// The output through a staged file: OutputAccepted once it is in place.
OutputFailure WriteStaged(const char* target, bool force, WriteOutputBody body, void* context,
                          OutputBody* made) {
    StagedFile output;
    const StagedFileStatus begun = BeginStagedFile(&output, target, force);
    if (begun != StagedFileDone)
        return StagedRefusal(begun);
    *made = body(output.stream, context);
    if (*made != OutputBodyWritten) {
        AbandonStagedFile(&output);
        return OutputWriteFailed;
    }
    const StagedFileStatus finished = CommitStagedFile(&output);
    if (finished == StagedFileDone)
        return OutputAccepted;
    return finished == StagedFileTargetExists ? OutputExists : OutputWriteFailed;
}

// The output into the existing regular file itself, or, where there is
// none, as a new file.
OutputFailure WriteInPlace(const char* target, WriteOutputBody body, void* context,
                           OutputBody* made) {
    FILE* stream = nullptr;
    const InPlaceStatus opened = OpenFileInPlace(target, &stream);
    if (opened == InPlaceMissing || opened == InPlaceNotRegular)
        return WriteStaged(target, false, body, context, made);
    if (opened == InPlaceFailed)
        return OutputOpenFailed;
    *made = body(stream, context);
    const bool closed = std::fclose(stream) == 0;
    return *made == OutputBodyWritten && closed ? OutputAccepted : OutputWriteFailed;
}

} // namespace

OutputFailure CheckOutputTarget(const char* target, bool force) {
    const StagedFileStatus status = CheckStagedTarget(target, force);
    // Whatever else keeps the output from being made shows when it is made.
    return status == StagedFileOpenFailed ? OutputAccepted : StagedRefusal(status);
}

bool OutputMayBeWritten(const char* target, OutputRule rule, const char* source,
                        ToolReport* report) {
    const OutputFailure refusal =
        IsStandardOutput(target) ? OutputAccepted : CheckOutputTarget(target, rule != OutputNew);
    if (refusal == OutputAccepted)
        return true;
    ReportOutputFailure(report, refusal, target, source);
    return false;
}

bool WriteToolOutput(const char* target, OutputRule rule, const char* source, ToolReport* report,
                     WriteOutputBody body, void* context) {
    OutputBody made = OutputBodyWriteFailed;
    OutputFailure failure = OutputWriteFailed;
    if (IsStandardOutput(target)) {
        made = body(stdout, context);
        if (made == OutputBodyWritten && FlushStandardOutput())
            failure = OutputAccepted;
    } else if (rule == OutputInPlace) {
        failure = WriteInPlace(target, body, context, &made);
    } else {
        failure = WriteStaged(target, rule == OutputReplacing, body, context, &made);
    }
    if (failure == OutputAccepted)
        return true;
    if (made != OutputBodySourceFailed)
        ReportOutputFailure(report, failure, target, source);
    return false;
}

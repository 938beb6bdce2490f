#include "tools/qmgtool/png_output.h"

#include <cstdio>

#include "export/staged_file.h"
#include "tools/formats/file_at.h"
#include "tools/formats/png_codec.h"
#include "tools/qmgtool/tool_files.h"

bool WritePngOutput(const char* target, const PngOutput& picture, bool force, const char* source,
                    ToolReport* report) {
    OutputFailure failure = OutputWriteFailed;
    if (IsStandardOutput(target)) {
        if (EncodePngStream(stdout, picture) && FlushStandardOutput())
            return true;
    } else {
        StagedFile output;
        const StagedFileStatus begun = BeginStagedFile(&output, target, force);
        if (begun != StagedFileDone) {
            failure = StagedRefusal(begun);
        } else if (!EncodePngStream(output.stream, picture)) {
            AbandonStagedFile(&output);
        } else {
            const StagedFileStatus finished = CommitStagedFile(&output);
            if (finished == StagedFileDone)
                return true;
            if (finished == StagedFileTargetExists)
                failure = OutputExists;
        }
    }
    ReportOutputFailure(report, failure, target, source);
    return false;
}

bool WritePngInPlace(const char* target, const PngOutput& picture, const char* source,
                     ToolReport* report) {
    FILE* stream = nullptr;
    const InPlaceStatus opened =
        IsStandardOutput(target) ? InPlaceNotRegular : OpenFileInPlace(target, &stream);
    if (opened == InPlaceMissing || opened == InPlaceNotRegular)
        return WritePngOutput(target, picture, false, source, report);
    if (opened == InPlaceFailed) {
        ReportOutputFailure(report, OutputOpenFailed, target, source);
        return false;
    }
    const bool encoded = EncodePngStream(stream, picture);
    if (std::fclose(stream) == 0 && encoded)
        return true;
    ReportOutputFailure(report, OutputWriteFailed, target, source);
    return false;
}

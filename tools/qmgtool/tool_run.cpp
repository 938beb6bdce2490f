#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "export/file_identity.h"
#include "tools/qmgtool/tool_commands.h"
#include "tools/qmgtool/png_format.h"
#include "tools/qmgtool/tool_files.h"

namespace {

// The outputs written so far in this run, by the file each one is, with
// the input it was made from.
using WrittenOutputs = std::map<std::pair<uint64_t, uint64_t>, std::string>;

std::pair<uint64_t, uint64_t> KeyOf(const FileIdentity& identity) {
    return {identity.volume, identity.index};
}

// An output may be neither the input itself nor, by whatever spelling, an
// output of an earlier input of this run: either would destroy a file that
// the user still has no other copy of.
bool OutputIsFree(const char* source, const char* output, const WrittenOutputs& written,
                  ToolReport* report) {
    if (IsStandardOutput(output))
        return true;
    FileIdentity identity;
    if (!ReadFileIdentity(output, &identity))
        return true;
    if (std::string(source) != StandardInputName && IsSameFile(source, output)) {
        ReportOutputFailure(report, OutputIsSource, output, source);
        return false;
    }
    const auto earlier = written.find(KeyOf(identity));
    if (earlier != written.end()) {
        ReportRepeatedOutput(report, output, earlier->second.c_str(), source);
        return false;
    }
    return true;
}

void NoteWritten(const char* source, const char* output, WrittenOutputs* written) {
    FileIdentity identity;
    if (!IsStandardOutput(output) && ReadFileIdentity(output, &identity))
        written->emplace(KeyOf(identity), source);
}

} // namespace

int RunToolCommand(const ToolOptions& options, bool terminal) {
    ToolReport report;
    if (options.command == CommandThumbnail) {
        BeginReport(&report, 1, terminal);
        if (OutputIsFree(options.inputs[0], options.inputs[1], WrittenOutputs(), &report))
            ThumbnailFile(options.inputs[0], options.inputs[1], options.thumbnailSize,
                          options.force, &report);
        ReportFileDone(&report);
        EndReport(&report);
        return report.failures == 0 ? 0 : 1;
    }
    BeginReport(&report, options.inputs.size(), terminal);
    const bool png = options.outputType == OutputTypePng ||
                     (options.outputType == OutputTypeByName && options.outputPath != nullptr &&
                      HasPngExtension(options.outputPath));
    const char* extension = options.command == CommandDecode ? (png ? ".png" : ".BMP") : ".QMG";
    std::string target;
    WrittenOutputs written;
    for (const char* source : options.inputs) {
        if (options.command == CommandInfo) {
            DescribeFile(source, &report);
        } else if (options.outputPath == nullptr &&
                   !MakeOutputPath(&target, source, options.outputDir, extension)) {
            ReportOutputFailure(&report, OutputNameTooLong, "", source);
        } else {
            const char* output =
                options.outputPath != nullptr ? options.outputPath : target.c_str();
            if (OutputIsFree(source, output, written, &report)) {
                const bool done = options.command == CommandDecode
                                      ? DecodeFile(source, output, options.force, png, &report)
                                      : EncodeFile(source, output, options.force, &report);
                if (done)
                    NoteWritten(source, output, &written);
            }
        }
        ReportFileDone(&report);
    }
    EndReport(&report);
    return report.failures == 0 ? 0 : 1;
}

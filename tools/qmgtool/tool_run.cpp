#include <string>

#include "tools/qmgtool/tool_commands.h"
#include "tools/qmgtool/png_format.h"
#include "tools/qmgtool/tool_files.h"

int RunToolCommand(const ToolOptions& options, bool terminal) {
    ToolReport report;
    if (options.command == CommandThumbnail) {
        BeginReport(&report, 1, terminal);
        ThumbnailFile(options.inputs[0], options.inputs[1], options.thumbnailSize, options.force,
                      &report);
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
    for (const char* source : options.inputs) {
        if (options.command == CommandInfo) {
            DescribeFile(source, &report);
        } else if (options.outputPath == nullptr &&
                   !MakeOutputPath(&target, source, options.outputDir, extension)) {
            ReportOutputFailure(&report, OutputNameTooLong, "", source);
        } else {
            const char* output =
                options.outputPath != nullptr ? options.outputPath : target.c_str();
            if (options.command == CommandDecode)
                DecodeFile(source, output, options.force, png, &report);
            else
                EncodeFile(source, output, options.force, &report);
        }
        ReportFileDone(&report);
    }
    EndReport(&report);
    return report.failures == 0 ? 0 : 1;
}

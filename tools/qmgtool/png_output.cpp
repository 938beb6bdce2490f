#include "tools/qmgtool/png_output.h"

bool WritePngOutput(const char* target, const PngOutput& picture, bool force, const char* source,
                    ToolReport* report) {
    switch (SavePngFile(target, picture, force)) {
    case PngSaved:
        return true;
    case PngTargetExists:
        ReportOutputFailure(report, OutputExists, target, source);
        return false;
    case PngOpenFailed:
        ReportOutputFailure(report, OutputOpenFailed, target, source);
        return false;
    case PngWriteFailed:
        break;
    }
    ReportOutputFailure(report, OutputWriteFailed, target, source);
    return false;
}

#pragma once
// Writing a PNG output of qmgtool and telling the user when that failed.

#include "tools/qmgtool/png_format.h"
#include "tools/qmgtool/tool_report.h"

// Writes `picture` as the PNG file `target`, the output of `source`: to
// standard output for "-", otherwise through a staged file, so that the
// target is replaced (with -f, `force`) only by a complete file. A failure
// is reported as for a BMP output; returns whether the file was written.
bool WritePngOutput(const char* target, const PngOutput& picture, bool force, const char* source,
                    ToolReport* report);

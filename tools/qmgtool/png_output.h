#pragma once
// Writing a PNG output of qmgtool and telling the user when that failed.

#include "tools/formats/png_format.h"
#include "tools/qmgtool/tool_report.h"

// Writes `picture` as the PNG file `target`, the output of `source`: to
// standard output for "-", otherwise through a staged file, so that the
// target is replaced (with -f, `force`) only by a complete file. A failure
// is reported as for a BMP output; returns whether the file was written.
bool WritePngOutput(const char* target, const PngOutput& picture, bool force, const char* source,
                    ToolReport* report);

// The same into the existing regular file `target`, written in place from
// its start and cut to the PNG's length: the file itself stays, with its
// owner, mode and every descriptor that other programs hold on it. For an
// output that its caller made and reads back (a desktop's thumbnailer). A
// target that does not exist, or is no regular file, is written as
// WritePngOutput writes a new file. A failure midway leaves the file cut.
bool WritePngInPlace(const char* target, const PngOutput& picture, const char* source,
                     ToolReport* report);

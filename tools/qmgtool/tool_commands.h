#pragma once
// The commands of qmgtool (decode, encode, thumbnail, info), one file each.
// Each reports its own failures through the report and returns whether the
// file succeeded.

#include <string>

#include "tools/qmgtool/tool_options.h"
#include "tools/qmgtool/tool_output.h"
#include "tools/qmgtool/tool_report.h"

// QMG file `source` to the BMP file `target`, byte for byte what the
// viewer's save writes for the same picture; or, when `png`, to a PNG file
// of the same pixels. Up to `threads` threads may work on the one picture.
bool DecodeFile(const char* source, const char* target, bool force, bool png, unsigned threads,
                ToolReport* report);

// BMP or PNG file `source` to the QMG file `target`.
bool EncodeFile(const char* source, const char* target, bool force, ToolReport* report);

// QMG file `source` shrunk to fit `size` x `size` pixels, as the PNG file
// `target`.
bool ThumbnailFile(const char* source, const char* target, int size, OutputRule rule,
                   ToolReport* report);

// One line on stdout about the QMG file `source`.
bool DescribeFile(const char* source, ToolReport* report);

// Runs the command of `options` over every input, going on after a
// failure. Returns the exit status: 0 when every file succeeded, else 1.
int RunToolCommand(const ToolOptions& options, bool terminal);

#pragma once
// Writing one output of qmgtool, the same for every command: to standard
// output for "-", into an existing file in place for --in-place, otherwise
// through a staged file (export/staged_file.h), so that the target is
// replaced (with -f) only by a complete file and a failure leaves nothing
// behind. What may be replaced, and the texts of what went wrong, are
// decided here.

#include <cstdio>

#include "tools/qmgtool/tool_report.h"

// What an output may do to a regular file that is already there.
enum OutputRule {
    OutputNew,       // nothing: the output is refused
    OutputReplacing, // -f: it is replaced by the complete new file
    OutputInPlace,   // --in-place: it is written into, the file itself kept
};

// Whether `target` may be written now (with -f when `force`): OutputAccepted,
// OutputExists or OutputNotReplaceable. Touches nothing.
OutputFailure CheckOutputTarget(const char* target, bool force);

// The same check before the work of making `source`'s output; a refusal has
// been reported. The move into place checks again, so that a file made
// meanwhile is not replaced either. Written into in place, an existing
// regular file is as good a target as one that may be replaced.
bool OutputMayBeWritten(const char* target, OutputRule rule, const char* source,
                        ToolReport* report);

// What the body of an output made of it.
enum OutputBody {
    OutputBodyWritten,      // every byte went to the stream
    OutputBodyWriteFailed,  // a write to the stream failed
    OutputBodySourceFailed, // the source could not give the bytes; the body reported that
};

// Writes the bytes of one output into `stream`.
using WriteOutputBody = OutputBody (*)(FILE* stream, void* context);

// Writes `target`, the output of `source`, through `body` by `rule`: the
// stream is standard output, a staged file (committed when the body has
// written everything and abandoned otherwise) or, for OutputInPlace, the
// existing regular file itself, written from its start and cut to the
// output's length (a target that does not exist, or is no regular file,
// is made as a new file; a failure midway leaves the file cut). Returns
// whether the output is complete; on false the failure has been reported,
// once.
bool WriteToolOutput(const char* target, OutputRule rule, const char* source, ToolReport* report,
                     WriteOutputBody body, void* context);

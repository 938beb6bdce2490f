#pragma once
// The command line of qmgtool.

#include <string>
#include <vector>

enum ToolCommand {
    CommandDecode,    // QMG to BMP or PNG
    CommandEncode,    // BMP or PNG to QMG
    CommandInfo,      // one line about each QMG file
    CommandThumbnail, // a small PNG of one QMG file
    CommandHelp,      // --help, -h: the usage text on stdout
    CommandVersion,   // --version
};

// The largest thumbnail edge that -s takes.
constexpr int MaxThumbnailSize = 16384;

// What decode writes.
enum ToolOutputType {
    OutputTypeByName, // PNG for an -o name ending in ".png", otherwise BMP
    OutputTypeBmp,    // -t bmp
    OutputTypePng,    // -t png
};

struct ToolOptions {
    ToolCommand command;
    bool force;                // -f: an existing output may be replaced
    bool inPlace;              // --in-place (thumbnail): an existing regular output is written
                               // into, the file itself kept, instead of being refused or replaced
    const char* outputPath;    // -o FILE ("-": standard output), thumbnail's OUT.png, or null
    const char* outputDir;     // -d DIR, or null
    ToolOutputType outputType; // -t TYPE
    int thumbnailSize;         // -s SIZE, 0 when not given
    unsigned jobs;             // -j N: files converted at once; 0 when not given
    const char* listPath;      // --files0-from FILE ("-": standard input), or null
    std::vector<const char*> inputs; // thumbnail: its one input; OUT.png is outputPath
    std::string listedNames;         // the list's bytes, which the inputs then point into
};

// Reads argv[1..argc-1] into `options`; the strings stay argv's. Returns
// false for a usage error, with its one-line explanation in `error`. With
// --files0-from the inputs are still to be read (tool_list.h), and then
// checked with CheckToolInputs.
bool ParseToolArguments(int argc, char** argv, ToolOptions* options, std::string* error);

// The rules that the inputs and -o keep (-o and standard input take one
// input only; standard input needs -o, but for info). False for a usage
// error, explained in `error`.
bool CheckToolInputs(const ToolOptions& options, std::string* error);

// The most files that -j converts at once.
constexpr unsigned MaxJobs = 256;

// The text that --help prints.
const char* ToolUsageText();

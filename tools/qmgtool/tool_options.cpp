#include "tools/qmgtool/tool_options.h"

#include <cstring>

#include "tools/qmgtool/tool_files.h"

namespace {

bool IsHelp(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

// Takes the value of -o or -d, either attached ("-oX") or the next argument.
bool TakeValue(int argc, char** argv, int* at, const char** value, std::string* error) {
    const char* option = argv[*at];
    if (option[2] != '\0') {
        *value = option + 2;
    } else if (*at + 1 < argc) {
        *at += 1;
        *value = argv[*at];
    } else {
        *error = std::string("option ") + option + " needs a value";
        return false;
    }
    if ((*value)[0] == '\0') {
        *error = std::string("option -") + option[1] + " needs a non-empty value";
        return false;
    }
    return true;
}

// A decimal number of jobs from 1 to MaxJobs, nothing else.
bool ParseJobs(const char* text, unsigned* jobs) {
    unsigned value = 0;
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9')
            return false;
        value = value * 10 + unsigned(*at - '0');
        if (value > MaxJobs)
            return false;
    }
    if (value == 0)
        return false;
    *jobs = value;
    return true;
}

} // namespace

const char* ToolUsageText() {
    return "Usage: qmgtool decode [-f] [-j N] [-o OUT.BMP | -d DIR] FILE.QMG...\n"
           "       qmgtool encode [-f] [-j N] [-o OUT.QMG | -d DIR] FILE.BMP...\n"
           "       qmgtool info [-j N] FILE.QMG...\n"
           "       qmgtool --help | --version\n"
           "\n"
           "decode  writes each QMG picture as an uncompressed BMP (8 bits with its\n"
           "        palette, or 24 bits), named after the source with \".BMP\", in the\n"
           "        source's folder.\n"
           "encode  writes each uncompressed BMP of 8 or 24 bits, whose width and height\n"
           "        are multiples of 4, as a QMG picture named after the source with\n"
           "        \".QMG\", in the source's folder.\n"
           "info    prints the depth, size, run records and pixels covered of each QMG\n"
           "        file, and what decoding makes of data that does not fit.\n"
           "\n"
           "  -o FILE  the output file (one input only); -o - writes to standard output\n"
           "  -d DIR   put the outputs into DIR instead\n"
           "  -f       replace existing regular output files\n"
           "  -j N     convert N files at once (default: one for each processor the\n"
           "           program may use); outputs, messages and exit status stay those\n"
           "           of -j 1, messages in the order of the inputs\n"
           "  --       the arguments after it are files\n"
           "  -        as the one input: standard input (decode and encode need -o)\n"
           "\n"
           "An output is written whole or not at all: an existing file is never\n"
           "replaced without -f, and a failure leaves nothing behind. A link is\n"
           "followed; a device or FIFO is written straight through; a folder is\n"
           "never replaced. Inputs must be regular files (or - for standard input).\n"
           "Exit status: 0 when every file succeeded, 1 when any failed, 2 for a usage\n"
           "error. Each failure prints one line on stderr.\n";
}

bool ParseToolArguments(int argc, char** argv, ToolOptions* options, std::string* error) {
    options->command = CommandHelp;
    options->force = false;
    options->outputPath = nullptr;
    options->outputDir = nullptr;
    options->jobs = 0;
    options->inputs.clear();
    error->clear();

    if (argc < 2) {
        *error = "no command given";
        return false;
    }
    const char* command = argv[1];
    if (IsHelp(command)) {
        options->command = CommandHelp;
        return true;
    }
    if (std::strcmp(command, "--version") == 0) {
        options->command = CommandVersion;
        return true;
    }
    if (std::strcmp(command, "decode") == 0) {
        options->command = CommandDecode;
    } else if (std::strcmp(command, "encode") == 0) {
        options->command = CommandEncode;
    } else if (std::strcmp(command, "info") == 0) {
        options->command = CommandInfo;
    } else {
        *error = std::string("unknown command '") + command + "'";
        return false;
    }

    bool optionsEnded = false;
    for (int at = 2; at < argc; ++at) {
        const char* argument = argv[at];
        // A lone "-" is a file name, as is everything after "--".
        if (optionsEnded || argument[0] != '-' || argument[1] == '\0') {
            options->inputs.push_back(argument);
            continue;
        }
        if (std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
        } else if (IsHelp(argument)) {
            options->command = CommandHelp;
            options->inputs.clear();
            return true;
        } else if (std::strcmp(argument, "-f") == 0) {
            options->force = true;
        } else if (argument[1] == 'j') {
            const char* value = nullptr;
            if (options->jobs != 0) {
                *error = "option -j given twice";
                return false;
            }
            if (!TakeValue(argc, argv, &at, &value, error))
                return false;
            if (!ParseJobs(value, &options->jobs)) {
                *error = std::string("option -j needs a number from 1 to ") +
                         std::to_string(MaxJobs) + ", not '" + value + "'";
                return false;
            }
        } else if (argument[1] == 'o' || argument[1] == 'd') {
            const char** slot = argument[1] == 'o' ? &options->outputPath : &options->outputDir;
            if (*slot != nullptr) {
                *error = std::string("option -") + argument[1] + " given twice";
                return false;
            }
            if (!TakeValue(argc, argv, &at, slot, error))
                return false;
        } else {
            *error = std::string("unknown option '") + argument + "'";
            return false;
        }
    }

    if (options->command == CommandInfo &&
        (options->force || options->outputPath != nullptr || options->outputDir != nullptr)) {
        *error = "info takes no -f, -o or -d";
        return false;
    }
    if (options->inputs.empty()) {
        *error = "no input file given";
        return false;
    }
    if (options->outputPath != nullptr && options->outputDir != nullptr) {
        *error = "-o and -d cannot be used together";
        return false;
    }
    if (options->outputPath != nullptr && options->inputs.size() > 1) {
        *error = "-o takes a single input file";
        return false;
    }
    for (const char* input : options->inputs) {
        if (std::strcmp(input, StandardInputName) != 0)
            continue;
        // Standard input has no name for an output to be made from.
        if (options->inputs.size() > 1) {
            *error = "- (standard input) must be the only input";
            return false;
        }
        if (options->command != CommandInfo && options->outputPath == nullptr) {
            *error = "- (standard input) needs -o";
            return false;
        }
    }
    return true;
}

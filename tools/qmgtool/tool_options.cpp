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

// The value of -s: a whole number of pixels from 1 to MaxThumbnailSize.
bool ParseThumbnailSize(const char* value, int* size, std::string* error) {
    int parsed = 0;
    for (const char* digit = value; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9' || parsed > MaxThumbnailSize) {
            parsed = 0;
            break;
        }
        parsed = parsed * 10 + (*digit - '0');
    }
    if (parsed < 1 || parsed > MaxThumbnailSize) {
        *error = std::string("-s takes a size from 1 to ") + std::to_string(MaxThumbnailSize) +
                 ", not '" + value + "'";
        return false;
    }
    *size = parsed;
    return true;
}

bool ParseOutputType(const char* value, ToolOutputType* type, std::string* error) {
    if (std::strcmp(value, "png") == 0) {
        *type = OutputTypePng;
    } else if (std::strcmp(value, "bmp") == 0) {
        *type = OutputTypeBmp;
    } else {
        *error = std::string("-t takes png or bmp, not '") + value + "'";
        return false;
    }
    return true;
}

// The rules of the options that only some commands take.
bool CheckCommandOptions(const ToolOptions& options, bool typeGiven, std::string* error) {
    if (typeGiven && options.command != CommandDecode) {
        *error = "only decode takes -t";
        return false;
    }
    if (options.inPlace && options.command != CommandThumbnail) {
        *error = "only thumbnail takes --in-place";
        return false;
    }
    if (options.inPlace && options.force) {
        *error = "--in-place and -f cannot be used together";
        return false;
    }
    if (options.command == CommandThumbnail) {
        if (options.thumbnailSize == 0) {
            *error = "thumbnail needs -s SIZE";
            return false;
        }
        if (options.outputPath != nullptr || options.outputDir != nullptr) {
            *error = "thumbnail takes no -o or -d: give IN OUT.png";
            return false;
        }
        if (options.inputs.size() != 2) {
            *error = "thumbnail takes one input and one output file";
            return false;
        }
    } else if (options.thumbnailSize != 0) {
        *error = "only thumbnail takes -s";
        return false;
    }
    return true;
}

} // namespace

const char* ToolUsageText() {
    return "Usage: qmgtool decode [-f] [-j N] [-o OUT.BMP | -d DIR] FILE.QMG...\n"
           "       qmgtool decode [-f] [-j N] [-t png] [-o OUT.png | -d DIR] FILE.QMG...\n"
           "       qmgtool encode [-f] [-j N] [-o OUT.QMG | -d DIR] FILE.BMP|FILE.PNG...\n"
           "       qmgtool info [-j N] FILE.QMG...\n"
           "       qmgtool decode|encode|info [OPTION]... --files0-from FILE\n"
           "       qmgtool thumbnail [-f | --in-place] -s SIZE FILE.QMG OUT.png\n"
           "       qmgtool --help | --version\n"
           "\n"
           "decode     writes each QMG picture as an uncompressed BMP (8 bits with its\n"
           "           palette, or 24 bits), named after the source with \".BMP\", in the\n"
           "           source's folder; or as PNG with -t png or an -o name ending in\n"
           "           \".png\" (\".png\" then names the outputs): indexed with all 256\n"
           "           palette entries, or RGB. PNG cannot hold the fourth byte of each\n"
           "           palette entry, which BMP keeps.\n"
           "encode     writes each uncompressed BMP of 8 or 24 bits, or each PNG (indexed,\n"
           "           greyscale or RGB, of at most 8 bits a sample, every pixel opaque),\n"
           "           whose width and height are multiples of 4, as a QMG picture named\n"
           "           after the source with \".QMG\", in the source's folder.\n"
           "info       prints the depth, size, run records and pixels covered of each QMG\n"
           "           file, and what decoding makes of data that does not fit.\n"
           "thumbnail  writes the picture shrunk to fit SIZE x SIZE pixels, keeping its\n"
           "           proportions, as an RGB PNG; each pixel is the mean of the pixels it\n"
           "           covers. A smaller picture keeps its size.\n"
           "\n"
           "  -o FILE  the output file (one input only); -o - writes to standard output\n"
           "  -d DIR   put the outputs into DIR instead\n"
           "  -t TYPE  what decode writes: bmp (the default) or png\n"
           "  -s SIZE  the largest width and height of a thumbnail, 1 to 16384\n"
           "  -f       replace existing regular output files\n"
           "  --in-place  thumbnail only, for a desktop's thumbnailer entry: OUT.png is a\n"
           "           file that the caller made and reads back; it is written into,\n"
           "           the file itself kept, instead of being refused or replaced\n"
           "  -j N     convert N files at once (default: one for each processor the\n"
           "           program may use); outputs, messages and exit status stay those\n"
           "           of -j 1, messages in the order of the inputs\n"
           "  --files0-from FILE  take the input files from FILE (- for standard\n"
           "           input) instead of the command line, each name ended by a NUL\n"
           "           byte (decode, encode and info)\n"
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
    options->inPlace = false;
    options->outputPath = nullptr;
    options->outputDir = nullptr;
    options->jobs = 0;
    options->listPath = nullptr;
    options->listedNames.clear();
    options->outputType = OutputTypeByName;
    options->thumbnailSize = 0;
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
    } else if (std::strcmp(command, "thumbnail") == 0) {
        options->command = CommandThumbnail;
    } else {
        *error = std::string("unknown command '") + command + "'";
        return false;
    }

    bool optionsEnded = false;
    bool typeGiven = false;
    for (int at = 2; at < argc; ++at) {
        const char* argument = argv[at];
        // A lone "-" is a file name, as is everything after "--".
        if (optionsEnded || argument[0] != '-' || argument[1] == '\0') {
            options->inputs.push_back(argument);
            continue;
        }
        if (std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
        } else if (std::strncmp(argument, "--files0-from", 13) == 0 &&
                   (argument[13] == '\0' || argument[13] == '=')) {
            if (options->listPath != nullptr) {
                *error = "option --files0-from given twice";
                return false;
            }
            if (argument[13] == '=') {
                options->listPath = argument + 14;
            } else if (at + 1 < argc) {
                options->listPath = argv[++at];
            } else {
                *error = "option --files0-from needs a value";
                return false;
            }
            if (options->listPath[0] == '\0') {
                *error = "option --files0-from needs a non-empty value";
                return false;
            }
        } else if (IsHelp(argument)) {
            options->command = CommandHelp;
            options->inputs.clear();
            return true;
        } else if (std::strcmp(argument, "-f") == 0) {
            options->force = true;
        } else if (std::strcmp(argument, "--in-place") == 0) {
            options->inPlace = true;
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
        } else if (argument[1] == 't' || argument[1] == 's') {
            const char* value = nullptr;
            if ((argument[1] == 't' ? typeGiven : options->thumbnailSize != 0)) {
                *error = std::string("option -") + argument[1] + " given twice";
                return false;
            }
            if (!TakeValue(argc, argv, &at, &value, error))
                return false;
            if (argument[1] == 't') {
                typeGiven = true;
                if (!ParseOutputType(value, &options->outputType, error))
                    return false;
            } else if (!ParseThumbnailSize(value, &options->thumbnailSize, error)) {
                return false;
            }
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
    if (options->listPath != nullptr && options->command == CommandThumbnail) {
        *error = "only decode, encode and info take --files0-from";
        return false;
    }
    if (!CheckCommandOptions(*options, typeGiven, error))
        return false;
    if (options->command == CommandThumbnail) {
        // OUT.png is an output like that of -o, so that "-" there is
        // standard output and never taken for standard input.
        options->outputPath = options->inputs[1];
        options->inputs.pop_back();
    }
    if (options->listPath != nullptr) {
        if (!options->inputs.empty()) {
            *error = "file operands cannot be combined with --files0-from";
            return false;
        }
    } else if (options->inputs.empty()) {
        *error = "no input file given";
        return false;
    }
    if (options->outputPath != nullptr && options->outputDir != nullptr) {
        *error = "-o and -d cannot be used together";
        return false;
    }
    return options->listPath != nullptr || CheckToolInputs(*options, error);
}

bool CheckToolInputs(const ToolOptions& options, std::string* error) {
    if (options.outputPath != nullptr && options.inputs.size() > 1) {
        *error = "-o takes a single input file";
        return false;
    }
    for (const char* input : options.inputs) {
        if (std::strcmp(input, StandardInputName) != 0)
            continue;
        // Standard input has no name for an output to be made from.
        if (options.inputs.size() > 1) {
            *error = "- (standard input) must be the only input";
            return false;
        }
        if (options.command != CommandInfo && options.outputPath == nullptr) {
            *error = "- (standard input) needs -o";
            return false;
        }
    }
    return true;
}

#pragma once
// Input names read from a file instead of the command line (--files0-from),
// as du and wc read them: each name ended by a NUL byte, the last one
// perhaps not; "-" reads the list from standard input. A list of any length
// fits, where a command line does not.

#include <string>
#include <vector>

#include "tools/qmgtool/tool_files.h"

// Reads the list at `path` whole into `bytes`: a regular file, a pipe or a
// FIFO (as a shell's <(...) gives). ReadFileOpenFailed or ReadFileShort
// when it cannot be read.
ReadFileStatus ReadInputList(const char* path, std::string* bytes);

// A name of the list that cannot be an input: its place in the list
// (counted from 1) and why.
struct ListRefusal {
    size_t position;
    const char* reason; // "empty file name", "standard input is the list"
};

// The names of `bytes` appended to `inputs`, pointing into `bytes`, which
// must outlive them; names that cannot be inputs go to `refusals` instead:
// an empty one, and "-" in a list that standard input gives.
void SplitInputList(std::string* bytes, bool fromStandardInput, std::vector<const char*>* inputs,
                    std::vector<ListRefusal>* refusals);

#include "tools/qmgtool/tool_list.h"

#include <cstdio>
#include <cstring>

ReadFileStatus ReadInputList(const char* path, std::string* bytes) {
    const bool standardInput = std::strcmp(path, StandardInputName) == 0;
    FILE* stream = standardInput ? stdin : std::fopen(path, "rb");
    if (stream == nullptr)
        return ReadFileOpenFailed;
    bytes->clear();
    char piece[1 << 16];
    for (size_t got; (got = std::fread(piece, 1, sizeof piece, stream)) > 0;)
        bytes->append(piece, got);
    // A folder opens but does not read.
    const bool failed = std::ferror(stream) != 0;
    if (!standardInput)
        std::fclose(stream);
    return failed ? ReadFileShort : ReadFileOk;
}

void SplitInputList(std::string* bytes, bool fromStandardInput, std::vector<const char*>* inputs,
                    std::vector<ListRefusal>* refusals) {
    // Every name ends with a NUL, the last one too once it is added here.
    if (!bytes->empty() && bytes->back() != '\0')
        bytes->push_back('\0');
    size_t position = 0;
    for (size_t at = 0, end = 0; (end = bytes->find('\0', at)) != std::string::npos; at = end + 1) {
        ++position;
        const char* name = bytes->data() + at;
        if (*name == '\0')
            refusals->push_back({position, "empty file name"});
        else if (fromStandardInput && std::strcmp(name, StandardInputName) == 0)
            refusals->push_back({position, "standard input is the list"});
        else
            inputs->push_back(name);
    }
}

#include "tools/qmgtool/tool_files.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "export/path_split.h"
#include "export/save_name.h"

namespace {

// Standard input, whose size is known only at its end, comes in pieces.
constexpr size_t StreamPiece = size_t(1) << 20;

// A new buffer for `count` bytes of a file and the spare bytes after them,
// zero-filled, held by `file`.
bool AllocateFileBytes(FileBytes* file, size_t count) {
    LargeBlock memory;
    if (!AllocateLargeBlock(&memory, count + InputSpareBytes))
        return false;
    file->data = memory.bytes;
    file->size = count;
    file->memory = memory;
    return true;
}

// A file of known size, with one read into its buffer.
ReadFileStatus ReadSized(InputFile* input, FileBytes* file) {
    if (input->size > uint64_t(SIZE_MAX) - InputSpareBytes)
        return ReadFileNoMemory;
    const size_t size = size_t(input->size);
    if (!AllocateFileBytes(file, size))
        return ReadFileNoMemory;
    size_t got = 0;
    if (ReadInputFile(input, file->data, size, &got) != InputFileOk || got != size) {
        FreeFileBytes(file);
        return ReadFileShort;
    }
    return ReadFileOk;
}

// A stream read to its end (a pipe on standard input), copied into its
// buffer at the end.
ReadFileStatus ReadStream(InputFile* input, FileBytes* file) {
    std::vector<uint8_t> bytes;
    for (;;) {
        const size_t used = bytes.size();
        try {
            bytes.resize(used + StreamPiece);
        } catch (const std::bad_alloc&) {
            return ReadFileNoMemory;
        }
        size_t got = 0;
        const InputFileStatus status = ReadInputFile(input, bytes.data() + used, StreamPiece, &got);
        bytes.resize(used + got);
        if (status != InputFileOk)
            return ReadFileShort;
        if (got < StreamPiece)
            break;
    }
    if (!AllocateFileBytes(file, bytes.size()))
        return ReadFileNoMemory;
    if (!bytes.empty())
        std::memcpy(file->data, bytes.data(), bytes.size());
    return ReadFileOk;
}

} // namespace

ReadFileStatus ReadStatusOfInput(InputFileStatus status) {
    switch (status) {
    case InputFileOk:
        return ReadFileOk;
    case InputFileOpenFailed:
        return ReadFileOpenFailed;
    case InputFileNotRegular:
        return ReadFileNotRegular;
    case InputFileSizeFailed:
        return ReadFileSeekFailed;
    case InputFileReadFailed:
        break;
    }
    return ReadFileShort;
}

ReadFileStatus ReadWholeFile(const char* path, FileBytes* file) {
    file->data = nullptr;
    file->size = 0;
    file->memory = LargeBlock{};
    InputFile input;
    const bool standardInput = std::strcmp(path, StandardInputName) == 0;
    const InputFileStatus opened =
        standardInput ? OpenStandardInput(&input) : OpenInputFile(&input, path);
    if (opened != InputFileOk)
        return ReadStatusOfInput(opened);
    const ReadFileStatus status =
        input.size == InputSizeUnknown ? ReadStream(&input, file) : ReadSized(&input, file);
    CloseInputFile(&input);
    return status;
}

bool IsStandardOutput(const char* target) {
    return std::strcmp(target, StandardOutputName) == 0;
}

bool FlushStandardOutput() {
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

void FreeFileBytes(FileBytes* file) {
    FreeLargeBlock(&file->memory);
    file->data = nullptr;
    file->size = 0;
}

bool MakeOutputPath(std::string* out, const char* source, const char* folder,
                    const char* extension) {
    const PathSyntax& syntax = ProgramPathSyntax();
    PathParts parts;
    SplitPath(source, syntax, &parts);
    const size_t baseLength = std::strlen(parts.baseName);
    const size_t extensionLength = std::strlen(parts.extension);
    // A part of the longest length may have been cut.
    if (baseLength >= PathPartSize - 1 || extensionLength >= PathPartSize - 1)
        return false;

    // The name alone: MakeSavePath over an empty target keeps no folder.
    char name[2 * PathPartSize + 64];
    name[0] = '\0';
    MakeSavePath(name, sizeof name, source, extension, 1, 1, syntax);
    if (std::strlen(name) != baseLength + std::strlen(extension))
        return false;

    if (folder != nullptr) {
        out->assign(folder);
        // A folder that does not end in a separator (or is not a bare
        // drive) has a name part of its own and needs one.
        SplitPath(folder, syntax, &parts);
        if (parts.baseName[0] != '\0' || parts.extension[0] != '\0')
            out->push_back(syntax.windowsRules ? '\\' : '/');
    } else {
        // The source's drive and directory are what comes before its name.
        out->assign(source, std::strlen(source) - baseLength - extensionLength);
    }
    out->append(name);
    return true;
}

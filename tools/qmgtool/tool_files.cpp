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

// The head of a file: as much of the QMG header and palette as it holds.
struct FileHead {
    uint8_t bytes[QmgHeaderSize + QmgPaletteSize];
    size_t size;
};

ReadFileStatus CheckHead(const FileHead& head, uint64_t fileSize, QmgHeader* header,
                         QmgHeaderStatus* headerStatus) {
    if (headerStatus == nullptr)
        return ReadFileOk;
    // The header reads nothing beyond the palette, and takes the whole
    // file's size for the runs.
    *headerStatus = ParseQmgHeader(head.bytes, size_t(fileSize), header);
    return *headerStatus == QmgHeaderOk ? ReadFileOk : ReadFileBadHeader;
}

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

// A file of known size: the head, its check, then the rest into the one
// buffer, with one read.
ReadFileStatus ReadSized(InputFile* input, FileBytes* file, QmgHeader* header,
                         QmgHeaderStatus* headerStatus) {
    if (input->size > uint64_t(SIZE_MAX) - InputSpareBytes)
        return ReadFileNoMemory;
    const size_t size = size_t(input->size);
    FileHead head;
    const size_t headSize = size < sizeof head.bytes ? size : sizeof head.bytes;
    if (ReadInputFile(input, head.bytes, headSize, &head.size) != InputFileOk ||
        head.size != headSize)
        return ReadFileShort;
    const ReadFileStatus checked = CheckHead(head, size, header, headerStatus);
    if (checked != ReadFileOk)
        return checked;

    if (!AllocateFileBytes(file, size))
        return ReadFileNoMemory;
    std::memcpy(file->data, head.bytes, head.size);
    size_t got = 0;
    if (ReadInputFile(input, file->data + head.size, size - head.size, &got) != InputFileOk ||
        got != size - head.size) {
        FreeFileBytes(file);
        return ReadFileShort;
    }
    return ReadFileOk;
}

// A stream read to its end (a pipe on standard input): the head is checked
// as soon as it is there, the whole is copied into its buffer at the end.
ReadFileStatus ReadStream(InputFile* input, FileBytes* file, QmgHeader* header,
                          QmgHeaderStatus* headerStatus) {
    std::vector<uint8_t> bytes;
    bool headChecked = headerStatus == nullptr;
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
        const bool ended = got < StreamPiece;
        if (!headChecked && (ended || bytes.size() >= sizeof(FileHead::bytes))) {
            // Checked against the head alone; the size for the runs follows
            // once the whole is there.
            FileHead head;
            head.size = bytes.size() < sizeof head.bytes ? bytes.size() : sizeof head.bytes;
            std::memcpy(head.bytes, bytes.data(), head.size);
            const ReadFileStatus checked = CheckHead(head, head.size, header, headerStatus);
            if (checked != ReadFileOk)
                return checked;
            headChecked = true;
        }
        if (ended)
            break;
    }
    if (headerStatus != nullptr)
        *headerStatus = ParseQmgHeader(bytes.data(), bytes.size(), header);
    if (!AllocateFileBytes(file, bytes.size()))
        return ReadFileNoMemory;
    if (!bytes.empty())
        std::memcpy(file->data, bytes.data(), bytes.size());
    return ReadFileOk;
}

ReadFileStatus ReadInput(const char* path, FileBytes* file, QmgHeader* header,
                         QmgHeaderStatus* headerStatus) {
    file->data = nullptr;
    file->size = 0;
    file->memory = LargeBlock{};
    InputFile input;
    const bool standardInput = std::strcmp(path, StandardInputName) == 0;
    const InputFileStatus opened =
        standardInput ? OpenStandardInput(&input) : OpenInputFile(&input, path);
    if (opened != InputFileOk)
        return ReadStatusOfInput(opened);
    const ReadFileStatus status = input.size == InputSizeUnknown
                                      ? ReadStream(&input, file, header, headerStatus)
                                      : ReadSized(&input, file, header, headerStatus);
    CloseInputFile(&input);
    return status;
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
    return ReadInput(path, file, nullptr, nullptr);
}

ReadFileStatus ReadQmgFile(const char* path, FileBytes* file, QmgHeader* header,
                           QmgHeaderStatus* headerStatus) {
    return ReadInput(path, file, header, headerStatus);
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

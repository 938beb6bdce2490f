#include "tools/qmgtool/tool_files.h"

#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "export/path_split.h"
#include "export/save_name.h"

namespace {

// The viewer's buffer is the file's size and 16 bytes more.
constexpr size_t BufferSlack = 16;

bool SeekEnd(FILE* stream, int64_t* size) {
#ifdef _WIN32
    if (_fseeki64(stream, 0, SEEK_END) != 0)
        return false;
    *size = _ftelli64(stream);
#else
    if (fseeko(stream, 0, SEEK_END) != 0)
        return false;
    *size = int64_t(ftello(stream));
#endif
    if (*size < 0)
        return false;
    std::rewind(stream);
    return true;
}

// A folder opens for reading on Linux and fails to on Windows; it is the
// same "cannot be opened" on both.
bool IsFolder(FILE* stream) {
#ifdef _WIN32
    (void)stream;
    return false;
#else
    struct stat status;
    return fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode);
#endif
}

} // namespace

ReadFileStatus ReadWholeFile(const char* path, FileBytes* file) {
    file->data = nullptr;
    file->size = 0;
    file->memory = LargeBlock{};
    FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr)
        return ReadFileOpenFailed;
    if (IsFolder(stream)) {
        std::fclose(stream);
        return ReadFileOpenFailed;
    }
    // The one read goes straight into the buffer, not through the stream's.
    std::setvbuf(stream, nullptr, _IONBF, 0);

    int64_t size = 0;
    if (!SeekEnd(stream, &size)) {
        std::fclose(stream);
        return ReadFileSeekFailed;
    }
    if (uint64_t(size) > uint64_t(SIZE_MAX) - BufferSlack) {
        std::fclose(stream);
        return ReadFileNoMemory;
    }
    LargeBlock memory;
    if (!AllocateLargeBlock(&memory, size_t(size) + BufferSlack)) {
        std::fclose(stream);
        return ReadFileNoMemory;
    }
    const size_t got = std::fread(memory.bytes, 1, size_t(size), stream);
    std::fclose(stream);
    if (got != size_t(size)) {
        FreeLargeBlock(&memory);
        return ReadFileShort;
    }
    file->data = memory.bytes;
    file->size = size_t(size);
    file->memory = memory;
    return ReadFileOk;
}

void FreeFileBytes(FileBytes* file) {
    FreeLargeBlock(&file->memory);
    file->data = nullptr;
    file->size = 0;
}

bool PathExists(const char* path) {
    struct stat status;
#ifdef _WIN32
    return stat(path, &status) == 0;
#else
    return lstat(path, &status) == 0;
#endif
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

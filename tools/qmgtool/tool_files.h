#pragma once
// Reading a whole input file and naming output files.

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/qmgtool/large_block.h"

struct FileBytes {
    uint8_t* data; // the file's bytes and 16 more, or null
    size_t size;
    LargeBlock memory;
};

enum ReadFileStatus {
    ReadFileOk,
    ReadFileOpenFailed, // missing, no access, or a folder
    ReadFileSeekFailed, // the size could not be found
    ReadFileNoMemory,
    ReadFileShort, // fewer bytes arrived than the size
};

// Reads the file at `path` whole with one read, as the viewer does. On
// ReadFileOk the caller owns file->data and releases it with FreeFileBytes;
// on failure nothing is held.
ReadFileStatus ReadWholeFile(const char* path, FileBytes* file);
void FreeFileBytes(FileBytes* file);

// Whether anything (a file, a folder, a dangling link) has this name.
bool PathExists(const char* path);

// The output path of `source`: its base name followed by `extension`
// (".BMP", ".QMG") as a save of the viewer names it (MakeSavePath), in
// `folder` when it is not null and otherwise in the source's own folder,
// which stays whole however long it is. False when the source's base name
// or extension is too long to stay whole in a name.
bool MakeOutputPath(std::string* out, const char* source, const char* folder,
                    const char* extension);

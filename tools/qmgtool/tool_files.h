#pragma once
// Reading a whole input file and naming output files.

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/input_file.h"
#include "tools/formats/large_block.h"

struct FileBytes {
    uint8_t* data; // the file's bytes and InputSpareBytes more, or null
    size_t size;
    LargeBlock memory;
};

enum ReadFileStatus {
    ReadFileOk,
    ReadFileOpenFailed, // missing, no access, or a folder
    ReadFileNotRegular, // a FIFO, a device, a socket: refused without reading
    ReadFileSeekFailed, // the size could not be found
    ReadFileNoMemory,
    ReadFileShort,     // fewer bytes arrived than the size, or reading failed
    ReadFileBadHeader, // a QMG stream's header was refused
};

// The name that stands for standard input among the inputs, and for
// standard output as the output of -o.
constexpr char StandardInputName[] = "-";
constexpr char StandardOutputName[] = "-";

bool IsStandardOutput(const char* target);

// What a failure of the input file layer means for a reader of whole files.
ReadFileStatus ReadStatusOfInput(InputFileStatus status);

// Flushes stdout; false when anything written to it so far was lost.
bool FlushStandardOutput();

// Reads the file at `path` (standard input for "-") whole, as the viewer
// does, into a buffer of its size and InputSpareBytes more. On ReadFileOk
// the caller owns file->data and releases it with FreeFileBytes; on failure
// nothing is held.
ReadFileStatus ReadWholeFile(const char* path, FileBytes* file);

void FreeFileBytes(FileBytes* file);

// The output path of `source`: its base name followed by `extension`
// (".BMP", ".QMG") as a save of the viewer names it (MakeSavePath), in
// `folder` when it is not null and otherwise in the source's own folder,
// which stays whole however long it is. False when the source's base name
// or extension is too long to stay whole in a name.
bool MakeOutputPath(std::string* out, const char* source, const char* folder,
                    const char* extension);

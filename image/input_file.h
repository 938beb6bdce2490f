#pragma once
// Reading input files, for the viewer and the command-line tool alike.
// Only regular files are read: the file is opened without waiting (a FIFO
// with no writer would block an ordinary open for ever), then its type is
// checked. The contents are read in order, so that a caller can read and
// check a header before it allocates anything of the file's size.

#include <cstddef>
#include <cstdint>

// Bytes that every whole-file buffer has after the file's contents: the
// decoder never reads them, and an empty file still gets a buffer of its
// own.
constexpr size_t InputSpareBytes = 16;

// The size of a stream whose end is known only once it is reached.
constexpr uint64_t InputSizeUnknown = UINT64_MAX;

struct InputFile {
    intptr_t handle; // a descriptor (POSIX) or a HANDLE (Windows); -1 when closed
    uint64_t size;   // bytes in the file when it was opened, or InputSizeUnknown
    bool owned;      // opened here, so closed here (standard input is not)
};

enum InputFileStatus {
    InputFileOk,
    InputFileOpenFailed, // missing, no access, or a folder
    InputFileNotRegular, // a FIFO, a device, a socket: never read
    InputFileSizeFailed, // the size could not be found
    InputFileReadFailed, // the system reported an error while reading
};

// Opens the regular file at `path` (zero-terminated, in the program's code
// page) and finds its size. On InputFileOk the caller closes the file with
// CloseInputFile; on failure nothing is held.
InputFileStatus OpenInputFile(InputFile* file, const char* path);

// Standard input, whatever it is (a pipe, a terminal, a file); its size is
// known only for a regular file. Closing it leaves the stream open.
InputFileStatus OpenStandardInput(InputFile* file);

// Reads the next `count` bytes into `out`; fewer (*got < count) only at the
// end of the file. InputFileReadFailed on an error, *got then holding what
// arrived before it.
InputFileStatus ReadInputFile(InputFile* file, uint8_t* out, size_t count, size_t* got);

void CloseInputFile(InputFile* file);

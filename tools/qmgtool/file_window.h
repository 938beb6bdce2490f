#pragma once
// qmgtool's large QMG files read where they lie: pieces of an input file
// mapped a window at a time, and what keeps a file cut beneath its mapping
// from ending the program. The POSIX twin maps; the Windows twin reads.

#include <cstddef>
#include <cstdint>

#include "image/input_file.h"

// A piece of a regular input file mapped read-only, for a reader that takes
// the bytes where they lie rather than having them copied. Should the file
// shrink beneath the mapping (another program cutting it), the bytes it lost
// read as zero instead of ending the program, and the window says so: the
// reader checks InputFileWindowCut once it has used the bytes.
struct InputFileWindow {
    const uint8_t* bytes; // the file's bytes from the offset asked for, or null
    size_t size;
    void* mapping; // what is mapped (from a page boundary), to release it
    size_t mappingSize;
    volatile int cut; // set when the file shrank beneath the mapping
};

// Maps `count` (> 0) bytes of `file` from `offset` on into `window`, which is
// either zeroed or holds an earlier mapping that this one replaces. False
// when the file cannot be mapped (the Windows twin never maps): the caller
// reads instead, and the window holds nothing. Each thread holds one window
// at a time.
bool MapInputFileWindow(InputFile* file, uint64_t offset, size_t count, InputFileWindow* window);

// Whether the file shrank beneath the window since it was mapped.
inline bool InputFileWindowCut(const InputFileWindow& window) {
    return window.cut != 0;
}

// Releases the mapping (nothing for an empty window) and empties the window.
void UnmapInputFileWindow(InputFileWindow* window);

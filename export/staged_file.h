#pragma once
// Writing a file so that a failure never destroys what was there: the bytes
// go into a new temporary file beside the target, which replaces the target
// only once it is complete and closed.

#include <cstdio>

#include "app/error_text.h"

struct StagedFile {
    FILE* stream;                       // buffered binary output, null when closed
    char tempPath[PathBufferSize + 64]; // the temporary file, beside the target
};

enum StagedFileStatus {
    StagedFileDone,
    StagedFileOpenFailed,   // no temporary file could be made in the target's folder
    StagedFileWriteFailed,  // closing (the final flush) or the move failed
    StagedFileTargetExists, // the target exists and may not be replaced
};

// Creates a new, uniquely named temporary file in the folder of `targetPath`
// and opens it for writing. StagedFileDone or StagedFileOpenFailed.
StagedFileStatus BeginStagedFile(StagedFile* file, const char* targetPath);

// Closes the stream (a failed close is a write failure) and moves the
// temporary file to `targetPath`, over an existing file only when
// replaceExisting. On every failure the temporary file is removed.
StagedFileStatus CommitStagedFile(StagedFile* file, const char* targetPath,
                                    bool replaceExisting);

// Closes the stream and removes the temporary file; for a write that failed.
void AbandonStagedFile(StagedFile* file);

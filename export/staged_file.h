#pragma once
// Writing a file so that a failure never destroys what was there: the bytes
// go into a new temporary file with a short name of its own in the target's
// folder, which replaces the target only once it is complete and closed.
//
// What an existing target may be:
//   a regular file          replaced only when asked to; the replacement
//                           keeps its permission bits (and owner, where the
//                           process may set it)
//   a symbolic link (POSIX) followed: the file it names is replaced, through
//                           a temporary file in that file's folder
//   a device or FIFO (POSIX) written straight through, with no temporary file
//                           and whether or not replacing was asked for
//   anything else           never replaced (StagedFileTargetNotReplaceable):
//                           a folder, a dangling link; on Windows also a
//                           read-only file or one held open without sharing
// All of it is decided before the first byte is written.

#include <cstddef>
#include <cstdio>

// A path of up to 4,095 bytes (Linux's limit), its short temporary name
// with it, and the terminating zero.
constexpr size_t StagedPathSize = 4096 + 32;

struct StagedFile {
    FILE* stream;         // buffered binary output, null when closed
    bool direct;          // a device or FIFO written in place: nothing to move
    bool replaceExisting; // an existing regular file may be replaced
    bool unnamed;         // POSIX: a file without a name until it is linked into place (tempPath
                          // empty), which vanishes by itself should the program end first
    char tempPath[StagedPathSize];   // the temporary file, empty when there is none
    char targetPath[StagedPathSize]; // where the bytes end up: the target, or the file its link
                                     // names
    int watchSlot;                   // the watch's own mark for the temporary file, -1 for none
    unsigned keptMode; // POSIX: the replaced file's permission bits, set-id and sticky bits
                       // included, given again once every byte is written; 0 for none
};

enum StagedFileStatus {
    StagedFileDone,
    StagedFileOpenFailed,           // no temporary file could be made (or the device not opened)
    StagedFileWriteFailed,          // closing (the final flush) or the move failed
    StagedFileTargetExists,         // a regular file is there and replaceExisting is false
    StagedFileTargetNotReplaceable, // something is there that is never replaced (see above)
};

// Whether `targetPath` could be staged now: StagedFileDone, or the refusal
// that BeginStagedFile would give for what is there (TargetExists,
// TargetNotReplaceable). Touches nothing; for a check before long work.
StagedFileStatus CheckStagedTarget(const char* targetPath, bool replaceExisting);

// Checks the target as CheckStagedTarget does, then creates a new, uniquely
// named temporary file in the folder of the file that will be replaced (or
// opens the device) and opens it for writing. On any status but
// StagedFileDone nothing was made and nothing is held.
StagedFileStatus BeginStagedFile(StagedFile* file, const char* targetPath, bool replaceExisting);

// Closes the stream (a failed close is a write failure) and moves the
// temporary file over file->targetPath; a target that appeared meanwhile is
// replaced only when replaceExisting was given (else StagedFileTargetExists).
// On every failure the temporary file is removed.
StagedFileStatus CommitStagedFile(StagedFile* file);

// Closes the stream and removes the temporary file; for a write that failed.
void AbandonStagedFile(StagedFile* file);

// For a program that removes its temporary files itself when it is ended
// from outside (qmgtool, on an interrupt): told when a temporary file is
// about to be made, moved or removed, and when that is done. Each call runs
// on the thread of the staged file; the calls of one change come in pairs
// with nothing staged between them, a making or changing call first, then
// `changed`.
struct StagedFileWatch {
    // Before a temporary file is made for `file` (watchSlot is -1). The watch
    // may set watchSlot. False refuses the file: none is made
    // (StagedFileOpenFailed), and `changed` still follows.
    bool (*making)(StagedFile* file);
    // Before the temporary file of `file` is moved into place or removed.
    void (*changing)(StagedFile* file);
    // After either: file->tempPath names the temporary file, or is empty when
    // there is none (it was not made, or is gone).
    void (*changed)(StagedFile* file);
};

// Watches the staged files begun from now on; null for none, as at the
// start. Called before any other thread starts, since the watch is read
// without a lock. The viewer sets none.
void WatchStagedFiles(const StagedFileWatch* watch);

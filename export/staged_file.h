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

// Staged files that may be in progress at once, one for each thread of a
// program that writes several outputs side by side.
constexpr size_t StagedFilesAtOnce = 256;

struct StagedFile {
    FILE* stream;         // buffered binary output, null when closed
    bool direct;          // a device or FIFO written in place: nothing to move
    bool replaceExisting; // an existing regular file may be replaced
    bool unnamed;         // POSIX: a file without a name until it is linked into place (tempPath
                          // empty), which vanishes by itself should the program end first
    char tempPath[StagedPathSize];   // the temporary file, empty when there is none
    char targetPath[StagedPathSize]; // where the bytes end up: the target, or the file its link
                                     // names
    int interruptSlot;               // where an interrupt finds the temporary file, or -1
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

// From now on an interrupt (POSIX: SIGINT, SIGTERM, SIGHUP; Windows: Ctrl-C,
// Ctrl-Break) removes every temporary file in progress, in whichever thread,
// and then ends the program as that interrupt would have. For programs with
// a console; the viewer does not call it. Called before any other thread
// starts.
void RemoveStagedFileOnInterrupt();

// For a thread that stages files while another thread of the program waits:
// interrupts are left to the other threads (POSIX; nothing on Windows, whose
// console handler has a thread of its own).
void KeepInterruptsFromThisThread();

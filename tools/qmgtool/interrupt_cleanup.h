#pragma once
// Removing qmgtool's temporary files when it is interrupted, whichever
// thread is writing them: a watch over the staged files (export/staged_file.h)
// that keeps, for each temporary file in progress, a path that an interrupt
// can remove without allocating or taking a lock it might already hold.

#include <cstddef>

// Temporary files that may be in progress at once, one for each thread
// writing an output; a file begun beyond them fails to open.
constexpr size_t TemporaryFilesAtOnce = 256;

// From now on an interrupt (POSIX: SIGINT, SIGTERM, SIGHUP; Windows: Ctrl-C,
// Ctrl-Break) removes every temporary file in progress, in whichever thread,
// and then ends the program as that interrupt would have. Called before any
// other thread starts.
void RemoveStagedFileOnInterrupt();

// For a thread that stages files while another thread of the program waits:
// interrupts are left to the other threads (POSIX; nothing on Windows, whose
// console handler has a thread of its own).
void KeepInterruptsFromThisThread();

// The interrupt's cleanup on Windows: a console control handler that
// deletes the temporary files in progress. The POSIX twin is
// interrupt_cleanup_posix.cpp.
//
// A temporary file carries a delete disposition while it is written
// (export/staged_file_win32.cpp), which removes it however the program
// ends; the handler covers the moments without one: just made, and between
// its close and its move.

#include "tools/qmgtool/interrupt_cleanup.h"

#include <windows.h>

#include "base/wide_path_win32.h"
#include "export/staged_file.h"

namespace {

// The console's handler runs on a thread of its own; the lock keeps it
// from meeting a temporary file half made or half moved.
CRITICAL_SECTION InterruptLock;
bool InterruptLockReady = false;
// One slot for each staged file in progress, in whichever thread.
struct InterruptSlot {
    bool live;
    wchar_t path[StagedPathSize];
};
InterruptSlot InterruptSlots[TemporaryFilesAtOnce];

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    // The lock stays taken: the program ends here, and the main thread must
    // not make another temporary file meanwhile.
    EnterCriticalSection(&InterruptLock);
    for (const InterruptSlot& slot : InterruptSlots)
        if (slot.live)
            DeleteFileW(slot.path);
    // The status with which the console's default handling ends a program.
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

// A free slot, or -1 beyond TemporaryFilesAtOnce. With the interrupt lock
// held, which stays taken until the new file is live or not made.
int FreeSlot() {
    for (int at = 0; at < int(TemporaryFilesAtOnce); ++at)
        if (!InterruptSlots[at].live)
            return at;
    return -1;
}

bool OnTempMaking(StagedFile* file) {
    EnterCriticalSection(&InterruptLock);
    file->watchSlot = FreeSlot();
    return file->watchSlot >= 0;
}

void OnTempChanging(StagedFile*) {
    EnterCriticalSection(&InterruptLock);
}

void OnTempChanged(StagedFile* file) {
    const int slot = file->watchSlot;
    if (slot >= 0) {
        InterruptSlot& kept = InterruptSlots[slot];
        kept.live =
            file->tempPath[0] != '\0' && WidePath(file->tempPath, kept.path, StagedPathSize);
        if (!kept.live)
            file->watchSlot = -1;
    }
    LeaveCriticalSection(&InterruptLock);
}

const StagedFileWatch InterruptWatch = {OnTempMaking, OnTempChanging, OnTempChanged};

} // namespace

void RemoveStagedFileOnInterrupt() {
    if (!InterruptLockReady) {
        InitializeCriticalSection(&InterruptLock);
        InterruptLockReady = true;
    }
    WatchStagedFiles(&InterruptWatch);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void KeepInterruptsFromThisThread() {
    // The console's handler runs on a thread of its own and takes the lock.
}

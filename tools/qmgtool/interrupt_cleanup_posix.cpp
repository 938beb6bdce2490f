// The interrupt's cleanup on POSIX: a signal handler that unlinks the
// temporary files in progress. The Windows twin is interrupt_cleanup_win32.cpp.

#include "tools/qmgtool/interrupt_cleanup.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include <pthread.h>
#include <unistd.h>

#include "export/staged_file.h"

namespace {

// The temporary files that an interrupt removes, one slot for each staged
// file in progress: with several threads converting at once there are as
// many. Interrupts are taken by a thread that makes no staged file of its
// own while others do (KeepInterruptsFromThisThread), so the handler may
// meet a slot at any step of another thread's work; each slot's state says
// who may touch its path:
//   SlotFree      nobody; a thread claims it by moving it to SlotChanging
//   SlotChanging  its thread makes, moves or removes the file: the handler
//                 waits, which is short, since no step waits for anything
//   SlotLive      the file exists and its path is set: the handler removes
//                 it (SlotRemoving), or its thread takes it back to change it
// A thread holds the interrupts back on itself while its slot is changing,
// so that the handler never waits for the thread it runs on.
enum SlotState { SlotFree, SlotChanging, SlotLive, SlotRemoving };

struct InterruptSlot {
    std::atomic<int> state;
    char path[StagedPathSize];
};

// Lock-free atomics are the only shared state that a handler may touch.
static_assert(std::atomic<int>::is_always_lock_free, "slot states must be lock-free");

InterruptSlot InterruptSlots[TemporaryFilesAtOnce];
std::atomic<int> InterruptStopping{0};

const int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnInterrupt(int signalNumber) {
    // Set first, so that no slot is claimed after the loop has passed it.
    InterruptStopping.store(1);
    for (InterruptSlot& slot : InterruptSlots) {
        for (;;) {
            int state = slot.state.load();
            if (state == SlotChanging)
                continue;
            if (state == SlotLive && !slot.state.compare_exchange_strong(state, SlotRemoving))
                continue;
            if (state == SlotLive)
                unlink(slot.path);
            break;
        }
    }
    // Ends the program as the signal would have: with the default action,
    // delivered once the handler returns.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

sigset_t InterruptSet() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signalNumber : InterruptSignals)
        sigaddset(&blocked, signalNumber);
    return blocked;
}

// The thread's mask from before its temporary file began to change; a
// thread changes one temporary file at a time.
thread_local sigset_t MaskBeforeChange;

// Holds the interrupts back on this thread while its temporary file comes
// or goes.
void HoldInterrupts() {
    const sigset_t blocked = InterruptSet();
    pthread_sigmask(SIG_BLOCK, &blocked, &MaskBeforeChange);
}

void ReleaseInterrupts() {
    pthread_sigmask(SIG_SETMASK, &MaskBeforeChange, nullptr);
}

// A free slot for a new temporary file, now SlotChanging; -1 when the
// program is being interrupted (or, beyond TemporaryFilesAtOnce files at
// once, when none is free). With interrupts held.
int ClaimSlot() {
    for (int at = 0; at < int(TemporaryFilesAtOnce); ++at) {
        int state = SlotFree;
        if (!InterruptSlots[at].state.compare_exchange_strong(state, SlotChanging))
            continue;
        if (InterruptStopping.load() == 0)
            return at;
        InterruptSlots[at].state.store(SlotFree);
        return -1;
    }
    return -1;
}

// Takes the slot of a live temporary file back for its thread to change.
// Should the handler be removing it, the program is ending: the thread
// waits for that.
void RetakeSlot(int slot) {
    int state = SlotLive;
    while (!InterruptSlots[slot].state.compare_exchange_weak(state, SlotChanging))
        state = SlotLive;
}

bool OnTempMaking(StagedFile* file) {
    HoldInterrupts();
    file->watchSlot = ClaimSlot();
    return file->watchSlot >= 0;
}

void OnTempChanging(StagedFile* file) {
    HoldInterrupts();
    if (file->watchSlot >= 0)
        RetakeSlot(file->watchSlot);
}

// The slot is SlotChanging here (or the file has none): its path is the
// thread's to set.
void OnTempChanged(StagedFile* file) {
    const int slot = file->watchSlot;
    if (slot >= 0 && file->tempPath[0] != '\0') {
        std::memcpy(InterruptSlots[slot].path, file->tempPath, std::strlen(file->tempPath) + 1);
        InterruptSlots[slot].state.store(SlotLive);
    } else if (slot >= 0) {
        InterruptSlots[slot].state.store(SlotFree);
        file->watchSlot = -1;
    }
    ReleaseInterrupts();
}

const StagedFileWatch InterruptWatch = {OnTempMaking, OnTempChanging, OnTempChanged};

} // namespace

void KeepInterruptsFromThisThread() {
    const sigset_t blocked = InterruptSet();
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

void RemoveStagedFileOnInterrupt() {
    WatchStagedFiles(&InterruptWatch);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : InterruptSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (int signalNumber : InterruptSignals) {
        // An interrupt that the caller's shell set to be ignored stays ignored.
        struct sigaction before;
        if (sigaction(signalNumber, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(signalNumber, &action, nullptr);
    }
}

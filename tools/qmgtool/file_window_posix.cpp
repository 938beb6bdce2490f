// Mapped windows of an input file on POSIX, and the bus-error handler that
// turns pages a cut file lost into zeros. The Windows twin is
// file_window_win32.cpp.

#include "tools/qmgtool/file_window.h"

#include <csignal>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The window that this thread reads from: a bus error inside it is the file
// having shrunk. A bus error is raised in the thread that made the access,
// so each thread needs to know only its own.
thread_local InputFileWindow* ThreadWindow = nullptr;

size_t PageSize = 4096;
struct sigaction BusErrorBefore;

// Pages of the file that it no longer holds become pages of zeros, from the
// one that faulted to the end of the window, and the access runs again. Any
// other bus error goes to whoever handled it before (by default, the end of
// the program).
void OnBusError(int signalNumber, siginfo_t* info, void*) {
    InputFileWindow* window = ThreadWindow;
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    if (window != nullptr && window->mapping != nullptr && info->si_code > 0) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(window->mapping);
        const uintptr_t page = at & ~uintptr_t(PageSize - 1);
        if (at >= start && at - start < window->mappingSize &&
            mmap(reinterpret_cast<void*>(page), start + window->mappingSize - page, PROT_READ,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            window->cut = 1;
            return;
        }
    }
    sigaction(signalNumber, &BusErrorBefore, nullptr);
    if (info->si_code <= 0)
        raise(signalNumber); // sent, not faulted: it would not come again by itself
}

void CatchBusErrors() {
    static std::once_flag once;
    std::call_once(once, [] {
        const long page = sysconf(_SC_PAGESIZE);
        if (page > 0)
            PageSize = size_t(page);
        struct sigaction action = {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &BusErrorBefore);
    });
}

} // namespace

bool MapInputFileWindow(InputFile* file, uint64_t offset, size_t count, InputFileWindow* window) {
    CatchBusErrors();
    const uint64_t start = offset / PageSize * PageSize;
    const size_t lead = size_t(offset - start);
    if (file->handle < 0 || count == 0 || count > SIZE_MAX - lead || start > uint64_t(INT64_MAX)) {
        UnmapInputFileWindow(window);
        return false;
    }
    const size_t size = lead + count;
    // A window as large as the one before takes its place, so that the
    // address range is not given back and asked for again for every piece.
    void* place = nullptr;
    int flags = MAP_SHARED | MAP_POPULATE;
    if (window->mapping != nullptr && window->mappingSize >= size) {
        place = window->mapping;
        flags |= MAP_FIXED;
    } else {
        UnmapInputFileWindow(window);
    }
    void* mapped = mmap(place, size, PROT_READ, flags, int(file->handle), off_t(start));
    if (mapped == MAP_FAILED) {
        UnmapInputFileWindow(window);
        return false;
    }
    if (place != nullptr) {
        // What is left of the larger window before goes.
        const size_t kept = (size + PageSize - 1) / PageSize * PageSize;
        if (kept < window->mappingSize)
            munmap(static_cast<uint8_t*>(mapped) + kept, window->mappingSize - kept);
    }
    window->mapping = mapped;
    window->mappingSize = size;
    window->bytes = static_cast<const uint8_t*>(mapped) + lead;
    window->size = count;
    window->cut = 0;
    ThreadWindow = window;
    return true;
}

void UnmapInputFileWindow(InputFileWindow* window) {
    if (window->mapping != nullptr)
        munmap(window->mapping, window->mappingSize);
    if (ThreadWindow == window)
        ThreadWindow = nullptr;
    window->bytes = nullptr;
    window->size = 0;
    window->mapping = nullptr;
    window->mappingSize = 0;
}

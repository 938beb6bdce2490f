// Input files on POSIX: open with O_NONBLOCK, then fstat. The Windows twin
// is input_file_win32.cpp.

#include "image/input_file.h"

#include <cerrno>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One read asks for at most this much: some systems refuse larger counts.
constexpr size_t LargestRead = size_t(1) << 30;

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

InputFileStatus OpenInputFile(InputFile* file, const char* path) {
    file->handle = -1;
    file->size = 0;
    file->owned = false;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return InputFileOpenFailed;
    struct stat status;
    if (fstat(fd, &status) != 0) {
        close(fd);
        return InputFileSizeFailed;
    }
    if (!S_ISREG(status.st_mode)) {
        close(fd);
        // A folder cannot be read as a file on Windows either: the same
        // "cannot be opened" on both.
        return S_ISDIR(status.st_mode) ? InputFileOpenFailed : InputFileNotRegular;
    }
    // Reading a regular file never waits anyway; the flag goes so that the
    // reads need not know of it.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (status.st_size < 0) {
        close(fd);
        return InputFileSizeFailed;
    }
    file->handle = fd;
    file->size = uint64_t(status.st_size);
    file->owned = true;
    return InputFileOk;
}

InputFileStatus OpenStandardInput(InputFile* file) {
    file->handle = STDIN_FILENO;
    file->size = InputSizeUnknown;
    file->owned = false;
    struct stat status;
    if (fstat(STDIN_FILENO, &status) != 0)
        return InputFileOpenFailed;
    if (S_ISDIR(status.st_mode))
        return InputFileOpenFailed;
    // A file read from its start has its size; one opened further on (or a
    // pipe) is read to its end.
    if (S_ISREG(status.st_mode) && lseek(STDIN_FILENO, 0, SEEK_CUR) == 0 && status.st_size >= 0)
        file->size = uint64_t(status.st_size);
    return InputFileOk;
}

InputFileStatus ReadInputFile(InputFile* file, uint8_t* out, size_t count, size_t* got) {
    *got = 0;
    while (*got < count) {
        size_t wanted = count - *got < LargestRead ? count - *got : LargestRead;
        ssize_t arrived = read(int(file->handle), out + *got, wanted);
        if (arrived < 0) {
            if (errno == EINTR)
                continue;
            return InputFileReadFailed;
        }
        if (arrived == 0)
            break;
        *got += size_t(arrived);
    }
    return InputFileOk;
}

void CloseInputFile(InputFile* file) {
    if (file->handle >= 0 && file->owned)
        close(int(file->handle));
    file->handle = -1;
    file->owned = false;
}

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

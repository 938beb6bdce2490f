// Input files on POSIX: open with O_NONBLOCK, then fstat. The Windows twin
// is input_file_win32.cpp.

#include "image/input_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One read asks for at most this much: some systems refuse larger counts.
constexpr size_t LargestRead = size_t(1) << 30;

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

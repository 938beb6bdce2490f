// Positioned writes on POSIX: one pwritev per batch of rows, the stream's
// buffer left empty. The Windows twin is file_at_win32.cpp.

#include "tools/formats/file_at.h"

#include <cerrno>

#include <fcntl.h>

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Rows per call; well below every system's IOV_MAX.
constexpr size_t BatchRows = 256;

// Writes `count` bytes at `offset` with plain pwrite, going on after a short
// write.
bool WriteAllAt(int fd, const uint8_t* bytes, size_t count, off_t offset) {
    while (count > 0) {
        const ssize_t wrote = pwrite(fd, bytes, count, offset);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        bytes += wrote;
        count -= size_t(wrote);
        offset += wrote;
    }
    return true;
}

} // namespace

bool WriteRowsBackwardAt(FILE* stream, uint64_t offset, const uint8_t* rows, size_t rowBytes,
                         size_t rowCount) {
    const int fd = fileno(stream);
    if (fd < 0 || offset > uint64_t(INT64_MAX))
        return false;
    off_t at = off_t(offset);
    size_t left = rowCount;
    while (left > 0) {
        const size_t batch = left < BatchRows ? left : BatchRows;
        struct iovec pieces[BatchRows];
        for (size_t i = 0; i < batch; ++i) {
            pieces[i].iov_base = const_cast<uint8_t*>(rows + (left - 1 - i) * rowBytes);
            pieces[i].iov_len = rowBytes;
        }
        const size_t total = batch * rowBytes;
        ssize_t wrote;
        do
            wrote = pwritev(fd, pieces, int(batch), at);
        while (wrote < 0 && errno == EINTR);
        if (wrote < 0)
            return false;
        // A short write (a disk filling up, a signal) goes on row by row
        // from where it stopped.
        size_t done = size_t(wrote);
        for (size_t i = done / rowBytes; done < total; ++i) {
            const size_t into = done - i * rowBytes;
            if (!WriteAllAt(fd, static_cast<const uint8_t*>(pieces[i].iov_base) + into,
                            rowBytes - into, at + off_t(done)))
                return false;
            done = (i + 1) * rowBytes;
        }
        at += off_t(total);
        left -= batch;
    }
    return true;
}

bool StreamIsPositionable(FILE* stream) {
    struct stat status;
    const int fd = fileno(stream);
    return fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

bool ReadInputFileAt(InputFile* input, uint64_t offset, uint8_t* out, size_t count) {
    if (offset > uint64_t(INT64_MAX))
        return false;
    off_t at = off_t(offset);
    while (count > 0) {
        const ssize_t got = pread(int(input->handle), out, count, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        count -= size_t(got);
        at += got;
    }
    return true;
}

InPlaceStatus OpenFileInPlace(const char* path, FILE** stream) {
    // Without waiting: a FIFO that nobody reads is no regular file either,
    // and the caller's own way of writing one decides what happens to it.
    const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return InPlaceMissing;
        return errno == EISDIR || errno == ENXIO ? InPlaceNotRegular : InPlaceFailed;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return InPlaceNotRegular;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ftruncate(fd, 0) != 0) {
        close(fd);
        return InPlaceFailed;
    }
    *stream = fdopen(fd, "wb");
    if (*stream != nullptr)
        return InPlaceOpened;
    close(fd);
    return InPlaceFailed;
}

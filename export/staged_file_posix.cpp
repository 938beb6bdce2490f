// Staged files on POSIX: mkstemp beside the target, then rename (replace)
// or link (no replace). The Windows twin is staged_file_win32.cpp.

#include "export/staged_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void RemoveTemp(StagedFile* file) {
    if (file->tempPath[0] != '\0')
        unlink(file->tempPath);
    file->tempPath[0] = '\0';
}

// mkstemp makes the file readable by its owner only; the finished file gets
// the permissions that any newly created file would get. The program has
// one thread, so reading the mask by setting it does no harm.
void GiveUsualPermissions(int fd) {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

// No-replace move where the file system has no hard links (FAT, some
// network shares): a short race between the test and the rename, and the
// best that such a file system allows.
StagedFileStatus MoveWithoutLink(const char* tempPath, const char* targetPath) {
    struct stat existing;
    if (lstat(targetPath, &existing) == 0)
        return StagedFileTargetExists;
    return rename(tempPath, targetPath) == 0 ? StagedFileDone : StagedFileWriteFailed;
}

} // namespace

StagedFileStatus BeginStagedFile(StagedFile* file, const char* targetPath) {
    file->stream = nullptr;
    file->tempPath[0] = '\0';
    // The temporary name is the target's own name with a suffix, so it lies
    // in the target's folder and the final rename stays on one file system.
    int length = std::snprintf(file->tempPath, sizeof file->tempPath, "%s.XXXXXX", targetPath);
    if (length < 0 || size_t(length) >= sizeof file->tempPath) {
        file->tempPath[0] = '\0';
        return StagedFileOpenFailed;
    }
    int fd = mkstemp(file->tempPath);
    if (fd < 0) {
        file->tempPath[0] = '\0';
        return StagedFileOpenFailed;
    }
    GiveUsualPermissions(fd);
    file->stream = fdopen(fd, "wb");
    if (file->stream == nullptr) {
        close(fd);
        RemoveTemp(file);
        return StagedFileOpenFailed;
    }
    return StagedFileDone;
}

StagedFileStatus CommitStagedFile(StagedFile* file, const char* targetPath,
                                    bool replaceExisting) {
    if (file->stream == nullptr) {
        RemoveTemp(file);
        return StagedFileWriteFailed;
    }
    int closed = std::fclose(file->stream);
    file->stream = nullptr;
    if (closed != 0) {
        RemoveTemp(file);
        return StagedFileWriteFailed;
    }

    StagedFileStatus status = StagedFileDone;
    if (replaceExisting) {
        if (rename(file->tempPath, targetPath) != 0)
            status = StagedFileWriteFailed;
        else
            file->tempPath[0] = '\0';
    } else if (link(file->tempPath, targetPath) != 0) {
        if (errno == EEXIST)
            status = StagedFileTargetExists;
        else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK)
            status = MoveWithoutLink(file->tempPath, targetPath);
        else
            status = StagedFileWriteFailed;
        if (status == StagedFileDone)
            file->tempPath[0] = '\0';
    }
    // After a link the temporary name is a second name of the target, and
    // after a failure it is the only name of a file nobody wants.
    RemoveTemp(file);
    return status;
}

void AbandonStagedFile(StagedFile* file) {
    if (file->stream != nullptr) {
        std::fclose(file->stream);
        file->stream = nullptr;
    }
    RemoveTemp(file);
}

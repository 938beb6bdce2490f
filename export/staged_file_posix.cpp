// Staged files on POSIX: a new target is an unnamed file (O_TMPFILE) linked
// into place at the end, one change of the folder; otherwise, and where the
// file system has no unnamed files, mkstemp in the target's folder, then
// rename (replace) or a rename that never replaces (renameat2, or where the
// file system lacks it, link). The Windows twin is staged_file_win32.cpp.

#include "export/staged_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/path_syntax.h"
#include "export/staged_file_watch.h"

namespace {

// Short, so that any name the folder can hold can also be staged beside it.
constexpr char TempName[] = ".qmg~XXXXXX";

void RemoveTemp(StagedFile* file) {
    if (file->tempPath[0] == '\0')
        return;
    BeginTempChange(file);
    unlink(file->tempPath);
    file->tempPath[0] = '\0';
    EndTempChange(file);
}

bool CopyPath(char* out, const char* path) {
    size_t length = std::strlen(path);
    if (length >= StagedPathSize)
        return false;
    std::memcpy(out, path, length + 1);
    return true;
}

// What is at `path` and where its bytes would go. `finalPath` gets the file
// that would be replaced: the path itself, or for a symbolic link the file
// it names.
struct TargetState {
    bool exists;
    bool direct; // a device or FIFO
    struct stat status;
};

StagedFileStatus ExamineTarget(const char* path, bool replaceExisting, char* finalPath,
                               TargetState* state) {
    state->exists = false;
    state->direct = false;
    if (!CopyPath(finalPath, path))
        return StagedFileOpenFailed;
    if (lstat(path, &state->status) != 0)
        return errno == ENOENT ? StagedFileDone : StagedFileOpenFailed;
    if (S_ISLNK(state->status.st_mode)) {
        // A dangling link (or a loop) names no file that could be replaced,
        // and making one where it points would be a surprise.
        if (stat(path, &state->status) != 0)
            return StagedFileTargetNotReplaceable;
        // A device is opened through the link itself, which also serves
        // links such as /dev/stdout that name no path.
        if (S_ISREG(state->status.st_mode)) {
            char* named = realpath(path, nullptr);
            if (named == nullptr)
                return StagedFileTargetNotReplaceable;
            const bool copied = CopyPath(finalPath, named);
            std::free(named);
            if (!copied)
                return StagedFileOpenFailed;
        }
    }
    state->exists = true;
    const mode_t type = state->status.st_mode & S_IFMT;
    if (type == S_IFCHR || type == S_IFBLK || type == S_IFIFO) {
        state->direct = true;
        return StagedFileDone;
    }
    if (type != S_IFREG)
        return StagedFileTargetNotReplaceable;
    return replaceExisting ? StagedFileDone : StagedFileTargetExists;
}

// The mask can only be read by setting it, which is safe only before other
// threads make files; it is read once, at the first staged file or when a
// watch is set, which a program that stages files on threads of its own
// does before they start.
mode_t ProcessUmask() {
    static const mode_t mask = [] {
        const mode_t current = umask(0);
        umask(current);
        return current;
    }();
    return mask;
}

// The replacement keeps the owner and the permission bits of the file it
// replaces; a new file gets those that any newly created file would get.
// The owner first, since changing it may clear set-id bits. Setting an
// owner is allowed to fail: an ordinary user keeps the file as their own.
// A write by a process without the right to keep set-id bits clears them,
// so all the bits are given again once the bytes are written (keptMode).
void GiveTargetPermissions(StagedFile* file, int fd, const TargetState& state) {
    if (state.exists) {
        if (fchown(fd, state.status.st_uid, state.status.st_gid) != 0) {
            // Not the owner's to give: the replacement stays the user's own.
        }
        fchmod(fd, state.status.st_mode & 07777);
        file->keptMode = unsigned(state.status.st_mode & 07777);
        return;
    }
    fchmod(fd, 0666 & ~ProcessUmask());
}

// Closes the stream of a complete file: the last bytes written, then the
// kept permission bits. False when any of it failed.
bool CloseComplete(StagedFile* file) {
    bool flushed = std::fflush(file->stream) == 0;
    // Where the process may not set them (a set-group-ID bit for a group it
    // is not in), the system leaves them out: as much is kept as it allows.
    if (flushed && file->keptMode != 0)
        fchmod(fileno(file->stream), mode_t(file->keptMode));
    const bool closed = std::fclose(file->stream) == 0;
    file->stream = nullptr;
    return flushed && closed;
}

// The buffered stream over `fd`, which it then owns; the descriptor is
// closed when there is none.
StagedFileStatus OpenStream(StagedFile* file, int fd) {
    file->stream = fdopen(fd, "wb");
    if (file->stream != nullptr)
        return StagedFileDone;
    close(fd);
    return StagedFileOpenFailed;
}

StagedFileStatus BeginDirect(StagedFile* file) {
    // No O_TRUNC: a device needs none, and should the name have become a
    // regular file since it was examined, nothing of it is cut away.
    int fd = open(file->targetPath, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return StagedFileOpenFailed;
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
        close(fd);
        return StagedFileOpenFailed;
    }
    file->direct = OpenStream(file, fd) == StagedFileDone;
    return file->direct ? StagedFileDone : StagedFileOpenFailed;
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

// An unnamed file in the folder of file->targetPath, for a target that does
// not exist and may not be replaced: it is linked into place at the end,
// which fails should a file of that name have appeared. -1 where the file
// system or the system has no unnamed files, or no /proc to link one by.
int OpenUnnamed(const StagedFile* file, size_t folderLength) {
    static const bool linkable = access("/proc/self/fd", X_OK) == 0;
    if (!linkable)
        return -1;
    char folder[StagedPathSize];
    if (folderLength == 0) {
        folder[0] = '.';
        folder[1] = '\0';
    } else {
        std::memcpy(folder, file->targetPath, folderLength);
        folder[folderLength] = '\0';
    }
    return open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

// Flushes the unnamed file and gives it the target's name.
StagedFileStatus CommitUnnamed(StagedFile* file) {
    FILE* stream = file->stream;
    file->stream = nullptr;
    file->unnamed = false;
    StagedFileStatus status = StagedFileWriteFailed;
    char byDescriptor[40];
    std::snprintf(byDescriptor, sizeof byDescriptor, "/proc/self/fd/%d", fileno(stream));
    if (std::fflush(stream) == 0) {
        if (linkat(AT_FDCWD, byDescriptor, AT_FDCWD, file->targetPath, AT_SYMLINK_FOLLOW) == 0)
            status = StagedFileDone;
        else if (errno == EEXIST)
            status = StagedFileTargetExists;
    }
    // The name was made here a moment ago: a close that fails takes it away
    // again.
    if (std::fclose(stream) != 0 && status == StagedFileDone) {
        unlink(file->targetPath);
        status = StagedFileWriteFailed;
    }
    return status;
}

} // namespace

StagedFileStatus CheckStagedTarget(const char* targetPath, bool replaceExisting) {
    char finalPath[StagedPathSize];
    TargetState state;
    return ExamineTarget(targetPath, replaceExisting, finalPath, &state);
}

StagedFileStatus BeginStagedFile(StagedFile* file, const char* targetPath, bool replaceExisting) {
    file->stream = nullptr;
    file->direct = false;
    file->replaceExisting = replaceExisting;
    file->unnamed = false;
    file->tempPath[0] = '\0';
    file->watchSlot = -1;
    file->keptMode = 0;
    TargetState state;
    StagedFileStatus status = ExamineTarget(targetPath, replaceExisting, file->targetPath, &state);
    if (status != StagedFileDone)
        return status;
    if (state.direct)
        return BeginDirect(file);

    const size_t folderLength = FolderLength(file->targetPath, ProgramPathSyntax());
    if (!state.exists && !replaceExisting) {
        const int fd = OpenUnnamed(file, folderLength);
        if (fd >= 0) {
            GiveTargetPermissions(file, fd, state);
            file->unnamed = OpenStream(file, fd) == StagedFileDone;
            return file->unnamed ? StagedFileDone : StagedFileOpenFailed;
        }
    }
    if (folderLength + sizeof TempName > sizeof file->tempPath)
        return StagedFileOpenFailed;
    std::memcpy(file->tempPath, file->targetPath, folderLength);
    std::memcpy(file->tempPath + folderLength, TempName, sizeof TempName);

    const bool allowed = BeginTempMaking(file);
    const int fd = allowed ? mkstemp(file->tempPath) : -1;
    if (fd < 0)
        file->tempPath[0] = '\0';
    EndTempChange(file);
    if (fd < 0)
        return StagedFileOpenFailed;

    GiveTargetPermissions(file, fd, state);
    file->stream = fdopen(fd, "wb");
    if (file->stream == nullptr) {
        close(fd);
        RemoveTemp(file);
        return StagedFileOpenFailed;
    }
    return StagedFileDone;
}

StagedFileStatus CommitStagedFile(StagedFile* file) {
    if (file->stream == nullptr) {
        RemoveTemp(file);
        return StagedFileWriteFailed;
    }
    if (file->unnamed)
        return CommitUnnamed(file);
    const bool closed = CloseComplete(file);
    if (file->direct) {
        file->direct = false;
        return closed ? StagedFileDone : StagedFileWriteFailed;
    }
    if (!closed) {
        RemoveTemp(file);
        return StagedFileWriteFailed;
    }

    BeginTempChange(file);
    StagedFileStatus status = StagedFileDone;
    if (file->replaceExisting) {
        if (rename(file->tempPath, file->targetPath) != 0)
            status = StagedFileWriteFailed;
        else
            file->tempPath[0] = '\0';
    } else if (renameat2(AT_FDCWD, file->tempPath, AT_FDCWD, file->targetPath, RENAME_NOREPLACE) ==
               0) {
        // One change of the folder instead of a link and an unlink: with
        // many outputs written side by side into one folder, the folder's
        // lock is what they wait for.
        file->tempPath[0] = '\0';
    } else if (errno == EEXIST) {
        status = StagedFileTargetExists;
    } else if (link(file->tempPath, file->targetPath) != 0) {
        // A file system without the no-replace move takes the link.
        if (errno == EEXIST)
            status = StagedFileTargetExists;
        else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK)
            status = MoveWithoutLink(file->tempPath, file->targetPath);
        else
            status = StagedFileWriteFailed;
        if (status == StagedFileDone)
            file->tempPath[0] = '\0';
    }
    // After a link the temporary name is a second name of the target, and
    // after a failure it is the only name of a file nobody wants.
    if (file->tempPath[0] != '\0')
        unlink(file->tempPath);
    file->tempPath[0] = '\0';
    EndTempChange(file);
    return status;
}

void AbandonStagedFile(StagedFile* file) {
    if (file->stream != nullptr) {
        std::fclose(file->stream);
        file->stream = nullptr;
    }
    file->direct = false;
    file->unnamed = false;
    RemoveTemp(file);
}

void WatchStagedFiles(const StagedFileWatch* watch) {
    ProcessUmask();
    CurrentStagedFileWatch = watch;
}

// Staged files on POSIX: mkstemp in the target's folder, then rename
// (replace) or link (no replace). The Windows twin is staged_file_win32.cpp.

#include "export/staged_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Short, so that any name the folder can hold can also be staged beside it.
constexpr char TempName[] = ".qmg~XXXXXX";

// The temporary file that an interrupt removes. The handler reads only these
// two, and the program changes them with the interrupts blocked.
char InterruptTempPath[StagedPathSize];
volatile sig_atomic_t InterruptTempSet = 0;

const int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnInterrupt(int signalNumber) {
    if (InterruptTempSet)
        unlink(InterruptTempPath);
    // Ends the program as the signal would have: with the default action,
    // delivered once the handler returns.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Holds the interrupts back while a temporary file comes or goes, so that
// none is made or moved unseen by the handler.
struct InterruptsHeld {
    sigset_t before;
};

void HoldInterrupts(InterruptsHeld* held) {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signalNumber : InterruptSignals)
        sigaddset(&blocked, signalNumber);
    sigprocmask(SIG_BLOCK, &blocked, &held->before);
}

void ReleaseInterrupts(const InterruptsHeld* held) {
    sigprocmask(SIG_SETMASK, &held->before, nullptr);
}

// With interrupts held.
void ForgetTemp(StagedFile* file) {
    if (file->tempPath[0] == '\0')
        return;
    if (InterruptTempSet && std::strcmp(InterruptTempPath, file->tempPath) == 0)
        InterruptTempSet = 0;
    file->tempPath[0] = '\0';
}

void RemoveTemp(StagedFile* file) {
    InterruptsHeld held;
    HoldInterrupts(&held);
    if (file->tempPath[0] != '\0')
        unlink(file->tempPath);
    ForgetTemp(file);
    ReleaseInterrupts(&held);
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

// The folder of `path` with its last '/', or nothing for a bare name.
size_t FolderLength(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : size_t(slash - path) + 1;
}

// The replacement keeps the owner and the permission bits of the file it
// replaces; a new file gets those that any newly created file would get.
// The owner first, since changing it may clear set-id bits. Setting an
// owner is allowed to fail: an ordinary user keeps the file as their own.
void GiveTargetPermissions(int fd, const TargetState& state) {
    if (state.exists) {
        if (fchown(fd, state.status.st_uid, state.status.st_gid) != 0) {
            // Not the owner's to give: the replacement stays the user's own.
        }
        fchmod(fd, state.status.st_mode & 07777);
        return;
    }
    // The program has one thread, so reading the mask by setting it does no
    // harm.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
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
    file->stream = fdopen(fd, "wb");
    if (file->stream == nullptr) {
        close(fd);
        return StagedFileOpenFailed;
    }
    file->direct = true;
    return StagedFileDone;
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

StagedFileStatus CheckStagedTarget(const char* targetPath, bool replaceExisting) {
    char finalPath[StagedPathSize];
    TargetState state;
    return ExamineTarget(targetPath, replaceExisting, finalPath, &state);
}

StagedFileStatus BeginStagedFile(StagedFile* file, const char* targetPath, bool replaceExisting) {
    file->stream = nullptr;
    file->direct = false;
    file->replaceExisting = replaceExisting;
    file->tempPath[0] = '\0';
    TargetState state;
    StagedFileStatus status = ExamineTarget(targetPath, replaceExisting, file->targetPath, &state);
    if (status != StagedFileDone)
        return status;
    if (state.direct)
        return BeginDirect(file);

    const size_t folderLength = FolderLength(file->targetPath);
    if (folderLength + sizeof TempName > sizeof file->tempPath)
        return StagedFileOpenFailed;
    std::memcpy(file->tempPath, file->targetPath, folderLength);
    std::memcpy(file->tempPath + folderLength, TempName, sizeof TempName);

    InterruptsHeld held;
    HoldInterrupts(&held);
    int fd = mkstemp(file->tempPath);
    if (fd < 0) {
        file->tempPath[0] = '\0';
        ReleaseInterrupts(&held);
        return StagedFileOpenFailed;
    }
    std::memcpy(InterruptTempPath, file->tempPath, std::strlen(file->tempPath) + 1);
    InterruptTempSet = 1;
    ReleaseInterrupts(&held);

    GiveTargetPermissions(fd, state);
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
    int closed = std::fclose(file->stream);
    file->stream = nullptr;
    if (file->direct) {
        file->direct = false;
        return closed == 0 ? StagedFileDone : StagedFileWriteFailed;
    }
    if (closed != 0) {
        RemoveTemp(file);
        return StagedFileWriteFailed;
    }

    InterruptsHeld held;
    HoldInterrupts(&held);
    StagedFileStatus status = StagedFileDone;
    if (file->replaceExisting) {
        if (rename(file->tempPath, file->targetPath) != 0)
            status = StagedFileWriteFailed;
        else
            ForgetTemp(file);
    } else if (link(file->tempPath, file->targetPath) != 0) {
        if (errno == EEXIST)
            status = StagedFileTargetExists;
        else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK)
            status = MoveWithoutLink(file->tempPath, file->targetPath);
        else
            status = StagedFileWriteFailed;
        if (status == StagedFileDone)
            ForgetTemp(file);
    }
    // After a link the temporary name is a second name of the target, and
    // after a failure it is the only name of a file nobody wants.
    if (file->tempPath[0] != '\0')
        unlink(file->tempPath);
    ForgetTemp(file);
    ReleaseInterrupts(&held);
    return status;
}

void AbandonStagedFile(StagedFile* file) {
    if (file->stream != nullptr) {
        std::fclose(file->stream);
        file->stream = nullptr;
    }
    file->direct = false;
    RemoveTemp(file);
}

void RemoveStagedFileOnInterrupt() {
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

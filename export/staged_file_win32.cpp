// Staged files on Windows: CreateFile with CREATE_NEW in the target's
// folder, then MoveFileEx. The POSIX twin is staged_file_posix.cpp.
//
// The temporary file is marked for deletion while it is written (its delete
// disposition), so that the system removes it however the program ends:
// killed from outside, a program cannot run a handler of its own. The mark
// is taken off just before the move.
//
// Paths go to the W functions (wide_path_win32.h says why), as they do in
// the twin that reads the pictures (image/input_file_win32.cpp).

#include "export/staged_file.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/path_syntax.h"
#include "base/wide_path_win32.h"
#include "export/staged_file_watch.h"

namespace {

constexpr unsigned TempNameTries = 64;

void RemoveTemp(StagedFile* file) {
    if (file->tempPath[0] == '\0')
        return;
    BeginTempChange(file);
    wchar_t wideTemp[StagedPathSize];
    if (WidePath(file->tempPath, wideTemp, StagedPathSize))
        DeleteFileW(wideTemp);
    file->tempPath[0] = '\0';
    EndTempChange(file);
}

// Sets or clears the delete disposition of the open temporary file: set, the
// system removes the file when its last handle closes.
bool MarkForDeletion(HANDLE handle, bool remove) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != FALSE;
}

HANDLE StreamHandle(FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool IsExistsError(DWORD error) {
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

// Whether a file that exists could be replaced by a move: not read-only,
// and not held open by someone who shares no deleting.
bool CanBeReplaced(const wchar_t* path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return false;
    HANDLE probe = CreateFileW(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
               error != ERROR_LOCK_VIOLATION;
    }
    CloseHandle(probe);
    return true;
}

StagedFileStatus ExamineTarget(const wchar_t* wideTarget, bool replaceExisting) {
    DWORD attributes = GetFileAttributesW(wideTarget);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return StagedFileDone; // nothing there, or a folder that is missing: the create says
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return StagedFileTargetNotReplaceable;
    if (!replaceExisting)
        return StagedFileTargetExists;
    return CanBeReplaced(wideTarget, attributes) ? StagedFileDone : StagedFileTargetNotReplaceable;
}

} // namespace

StagedFileStatus CheckStagedTarget(const char* targetPath, bool replaceExisting) {
    wchar_t wideTarget[StagedPathSize];
    if (!WidePath(targetPath, wideTarget, StagedPathSize))
        return StagedFileOpenFailed;
    return ExamineTarget(wideTarget, replaceExisting);
}

StagedFileStatus BeginStagedFile(StagedFile* file, const char* targetPath, bool replaceExisting) {
    file->stream = nullptr;
    file->direct = false;
    file->replaceExisting = replaceExisting;
    file->unnamed = false;
    file->tempPath[0] = '\0';
    file->targetPath[0] = '\0';
    file->watchSlot = -1;
    const size_t targetLength = std::strlen(targetPath);
    wchar_t wideTarget[StagedPathSize];
    if (targetLength >= sizeof file->targetPath ||
        !WidePath(targetPath, wideTarget, StagedPathSize))
        return StagedFileOpenFailed;
    std::memcpy(file->targetPath, targetPath, targetLength + 1);
    StagedFileStatus status = ExamineTarget(wideTarget, replaceExisting);
    if (status != StagedFileDone)
        return status;

    // The folder's bytes as the target spells them, then an ASCII name.
    const size_t folderBytes = FolderLength(targetPath, ProgramPathSyntax());
    if (folderBytes > sizeof file->tempPath - 16)
        return StagedFileOpenFailed;
    std::memcpy(file->tempPath, targetPath, folderBytes);

    // Numbers start at a value of this process, thread and moment, so that
    // two programs (or threads) saving into the same folder rarely meet on
    // the first try.
    unsigned start =
        unsigned(GetCurrentProcessId() * 7919u + GetCurrentThreadId() * 104729u + GetTickCount());
    HANDLE handle = INVALID_HANDLE_VALUE;
    const bool allowed = BeginTempMaking(file);
    for (unsigned attempt = 0; allowed && attempt < TempNameTries; ++attempt) {
        std::snprintf(file->tempPath + folderBytes, 16, "~qmg%04X.tmp",
                      (start + attempt) % 0x10000u);
        wchar_t wideTemp[StagedPathSize];
        if (!WidePath(file->tempPath, wideTemp, StagedPathSize))
            break;
        // Shared for deleting, so that an interrupt can remove the file while
        // it is still open for writing; DELETE access for its disposition.
        handle = CreateFileW(wideTemp, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE || !IsExistsError(GetLastError()))
            break;
    }
    if (handle == INVALID_HANDLE_VALUE)
        file->tempPath[0] = '\0';
    EndTempChange(file);
    if (handle == INVALID_HANDLE_VALUE)
        return StagedFileOpenFailed;
    if (!MarkForDeletion(handle, true)) {
        CloseHandle(handle);
        RemoveTemp(file);
        return StagedFileOpenFailed;
    }

    // From here the C runtime owns the handle: closing the descriptor or the
    // stream closes it.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        RemoveTemp(file);
        return StagedFileOpenFailed;
    }
    file->stream = _fdopen(fd, "wb");
    if (file->stream == nullptr) {
        _close(fd);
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
    // The stream's position, taken before the last flush, is the length the
    // file must have: it is written from its start in order, or in place
    // and then left at its end (file_at). When a write fills the disk,
    // Wine's WriteFile can report success with fewer bytes written, and the
    // C runtime's flush then reports no error: only the size on disk shows
    // the loss.
    const HANDLE handle = StreamHandle(file->stream);
    const int64_t expectedSize = _ftelli64(file->stream);
    LARGE_INTEGER written = {};
    bool complete = expectedSize >= 0 && std::fflush(file->stream) == 0 &&
                    GetFileSizeEx(handle, &written) != FALSE && written.QuadPart == expectedSize;
    // Unmarked, the file outlives its handle; on any failure it still goes.
    complete = complete && MarkForDeletion(handle, false);
    const int closed = std::fclose(file->stream);
    file->stream = nullptr;
    wchar_t wideTemp[StagedPathSize];
    if (!complete || closed != 0 || !WidePath(file->tempPath, wideTemp, StagedPathSize)) {
        RemoveTemp(file);
        return StagedFileWriteFailed;
    }

    DWORD flags = file->replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0;
    wchar_t wideTarget[StagedPathSize];
    BeginTempChange(file);
    bool moved = WidePath(file->targetPath, wideTarget, StagedPathSize) &&
                 MoveFileExW(wideTemp, wideTarget, flags);
    DWORD error = GetLastError();
    if (moved)
        file->tempPath[0] = '\0';
    EndTempChange(file);
    if (moved)
        return StagedFileDone;
    StagedFileStatus status = !file->replaceExisting && IsExistsError(error)
                                  ? StagedFileTargetExists
                                  : StagedFileWriteFailed;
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

void WatchStagedFiles(const StagedFileWatch* watch) {
    CurrentStagedFileWatch = watch;
}

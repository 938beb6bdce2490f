// Pending files on Windows: CreateFileA with CREATE_NEW beside the target,
// then MoveFileExA. The POSIX twin is pending_file_posix.cpp.

#include "export/pending_file.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>

namespace {

constexpr unsigned TempNameTries = 64;

void RemoveTemp(PendingFile* file) {
    if (file->tempPath[0] != '\0')
        DeleteFileA(file->tempPath);
    file->tempPath[0] = '\0';
}

bool IsExistsError(DWORD error) {
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

} // namespace

PendingFileStatus BeginPendingFile(PendingFile* file, const char* targetPath) {
    file->stream = nullptr;
    file->tempPath[0] = '\0';
    // Numbers start at a value of this process and moment, so that two
    // programs saving beside the same target rarely meet on the first try.
    unsigned start = unsigned(GetCurrentProcessId() * 7919u + GetTickCount());
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < TempNameTries; ++attempt) {
        // The suffix is ASCII, so appending it never breaks a double-byte
        // character at the end of the target's name.
        int length = std::snprintf(file->tempPath, sizeof file->tempPath, "%s.~tmp%04u", targetPath,
                                   (start + attempt) % 10000u);
        if (length < 0 || size_t(length) >= sizeof file->tempPath) {
            file->tempPath[0] = '\0';
            return PendingFileOpenFailed;
        }
        handle = CreateFileA(file->tempPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE || !IsExistsError(GetLastError()))
            break;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        file->tempPath[0] = '\0';
        return PendingFileOpenFailed;
    }

    // From here the C runtime owns the handle: closing the descriptor or the
    // stream closes it.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        RemoveTemp(file);
        return PendingFileOpenFailed;
    }
    file->stream = _fdopen(fd, "wb");
    if (file->stream == nullptr) {
        _close(fd);
        RemoveTemp(file);
        return PendingFileOpenFailed;
    }
    return PendingFileDone;
}

PendingFileStatus FinishPendingFile(PendingFile* file, const char* targetPath,
                                    bool replaceExisting) {
    if (file->stream == nullptr) {
        RemoveTemp(file);
        return PendingFileWriteFailed;
    }
    int closed = std::fclose(file->stream);
    file->stream = nullptr;
    if (closed != 0) {
        RemoveTemp(file);
        return PendingFileWriteFailed;
    }

    DWORD flags = replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0;
    if (MoveFileExA(file->tempPath, targetPath, flags)) {
        file->tempPath[0] = '\0';
        return PendingFileDone;
    }
    PendingFileStatus status = !replaceExisting && IsExistsError(GetLastError())
                                   ? PendingFileTargetExists
                                   : PendingFileWriteFailed;
    RemoveTemp(file);
    return status;
}

void AbandonPendingFile(PendingFile* file) {
    if (file->stream != nullptr) {
        std::fclose(file->stream);
        file->stream = nullptr;
    }
    RemoveTemp(file);
}

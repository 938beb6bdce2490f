// Staged files on Windows: CreateFile with CREATE_NEW beside the target,
// then MoveFileEx. The POSIX twin is staged_file_posix.cpp.
//
// Paths are ANSI text, converted with CP_ACP as the A functions would; the
// W functions are called because the A ones refuse paths beyond MAX_PATH
// under Wine, while fopen, which reads the pictures, takes them (a path
// buffer holds 1039 characters).

#include "export/staged_file.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>

namespace {

constexpr unsigned TempNameTries = 64;

// The path in UTF-16 (`out` holds PathBufferSize + 64 units); false when it
// cannot be converted.
bool WidePath(const char* path, wchar_t* out) {
    return MultiByteToWideChar(CP_ACP, 0, path, -1, out, int(PathBufferSize + 64)) > 0;
}

void RemoveTemp(StagedFile* file) {
    wchar_t wideTemp[PathBufferSize + 64];
    if (file->tempPath[0] != '\0' && WidePath(file->tempPath, wideTemp))
        DeleteFileW(wideTemp);
    file->tempPath[0] = '\0';
}

bool IsExistsError(DWORD error) {
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

} // namespace

StagedFileStatus BeginStagedFile(StagedFile* file, const char* targetPath) {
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
            return StagedFileOpenFailed;
        }
        wchar_t wideTemp[PathBufferSize + 64];
        if (!WidePath(file->tempPath, wideTemp))
            break;
        handle = CreateFileW(wideTemp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
        if (handle != INVALID_HANDLE_VALUE || !IsExistsError(GetLastError()))
            break;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        file->tempPath[0] = '\0';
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

StagedFileStatus CommitStagedFile(StagedFile* file, const char* targetPath,
                                    bool replaceExisting) {
    if (file->stream == nullptr) {
        RemoveTemp(file);
        return StagedFileWriteFailed;
    }
    // The file is written from its start without seeking, so the stream's
    // position is the length it must have. When a write fills the disk,
    // Wine's WriteFile can report success with fewer bytes written, and the
    // C runtime's final flush then closes without an error: only the size on
    // disk shows the loss.
    int64_t expectedSize = _ftelli64(file->stream);
    int closed = std::fclose(file->stream);
    file->stream = nullptr;
    wchar_t wideTemp[PathBufferSize + 64];
    WIN32_FILE_ATTRIBUTE_DATA written;
    if (closed != 0 || expectedSize < 0 || !WidePath(file->tempPath, wideTemp) ||
        !GetFileAttributesExW(wideTemp, GetFileExInfoStandard, &written) ||
        (int64_t(written.nFileSizeHigh) << 32 | written.nFileSizeLow) != expectedSize) {
        RemoveTemp(file);
        return StagedFileWriteFailed;
    }

    DWORD flags = replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0;
    wchar_t wideTarget[PathBufferSize + 64];
    if (WidePath(targetPath, wideTarget) && MoveFileExW(wideTemp, wideTarget, flags)) {
        file->tempPath[0] = '\0';
        return StagedFileDone;
    }
    StagedFileStatus status = !replaceExisting && IsExistsError(GetLastError())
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

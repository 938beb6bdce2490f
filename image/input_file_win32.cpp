// Input files on Windows: CreateFile, then GetFileType. The POSIX twin is
// input_file_posix.cpp. Paths go to the W functions (wide_path_win32.h).

#include "image/input_file.h"

#include <windows.h>

#include <string>

#include "base/wide_path_win32.h"

namespace {

constexpr DWORD LargestRead = DWORD(1) << 30;

HANDLE HandleOf(const InputFile* file) {
    return reinterpret_cast<HANDLE>(file->handle);
}

} // namespace

InputFileStatus OpenInputFile(InputFile* file, const char* path) {
    file->handle = -1;
    file->size = 0;
    file->owned = false;
    std::wstring widePath;
    if (!WidePath(path, &widePath))
        return InputFileOpenFailed;
    // Others may go on reading and writing the file, as with fopen. A folder
    // does not open without backup semantics, a named pipe with no server
    // fails at once: neither waits.
    HANDLE handle = CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return InputFileOpenFailed;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return InputFileNotRegular;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size) || size.QuadPart < 0) {
        CloseHandle(handle);
        return InputFileSizeFailed;
    }
    file->handle = reinterpret_cast<intptr_t>(handle);
    file->size = uint64_t(size.QuadPart);
    file->owned = true;
    return InputFileOk;
}

InputFileStatus OpenStandardInput(InputFile* file) {
    HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    file->handle = -1;
    file->size = InputSizeUnknown;
    file->owned = false;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return InputFileOpenFailed;
    file->handle = reinterpret_cast<intptr_t>(handle);
    LARGE_INTEGER size;
    LARGE_INTEGER position;
    LARGE_INTEGER none = {};
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size) &&
        SetFilePointerEx(handle, none, &position, FILE_CURRENT) && position.QuadPart == 0)
        file->size = uint64_t(size.QuadPart);
    return InputFileOk;
}

InputFileStatus ReadInputFile(InputFile* file, uint8_t* out, size_t count, size_t* got) {
    *got = 0;
    while (*got < count) {
        DWORD wanted = count - *got < LargestRead ? DWORD(count - *got) : LargestRead;
        DWORD arrived = 0;
        if (!ReadFile(HandleOf(file), out + *got, wanted, &arrived, nullptr)) {
            // The writer of a pipe closed it: the end of the stream.
            if (GetLastError() == ERROR_BROKEN_PIPE)
                break;
            return InputFileReadFailed;
        }
        if (arrived == 0)
            break;
        *got += arrived;
    }
    return InputFileOk;
}

void CloseInputFile(InputFile* file) {
    if (file->handle != -1 && file->owned)
        CloseHandle(HandleOf(file));
    file->handle = -1;
    file->owned = false;
}

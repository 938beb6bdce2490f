// Positioned writes on Windows: the stream is moved to the place and the
// rows go through its buffer, last row first; then it is left at the file's
// end. The POSIX twin is file_at_posix.cpp.

#include "tools/formats/file_at.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <string>

#include "base/wide_path_win32.h"

bool WriteRowsBackwardAt(FILE* stream, uint64_t offset, const uint8_t* rows, size_t rowBytes,
                         size_t rowCount) {
    if (offset > uint64_t(INT64_MAX) || _fseeki64(stream, int64_t(offset), SEEK_SET) != 0)
        return false;
    for (size_t row = rowCount; row > 0; --row)
        if (std::fwrite(rows + (row - 1) * rowBytes, 1, rowBytes, stream) != rowBytes)
            return false;
    // The blocks of a bottom-up file land from its end backwards, so the
    // last one written is not the last in the file. The stream is left at
    // the file's end, since a commit takes the stream's position for the
    // length that the file must have. (A positioned WriteFile for each row
    // instead took three to six times as long under Wine.)
    return std::fflush(stream) == 0 && _fseeki64(stream, 0, SEEK_END) == 0;
}

bool StreamIsPositionable(FILE* stream) {
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    return handle != -1 && GetFileType(reinterpret_cast<HANDLE>(handle)) == FILE_TYPE_DISK;
}

bool ReadInputFileAt(InputFile* input, uint64_t offset, uint8_t* out, size_t count) {
    HANDLE handle = reinterpret_cast<HANDLE>(input->handle);
    while (count > 0) {
        const DWORD wanted = count < 0x40000000u ? DWORD(count) : 0x40000000u;
        OVERLAPPED place = {};
        place.Offset = DWORD(offset);
        place.OffsetHigh = DWORD(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(handle, out, wanted, &got, &place) || got == 0)
            return false;
        out += got;
        count -= got;
        offset += got;
    }
    return true;
}

InPlaceStatus OpenFileInPlace(const char* path, FILE** stream) {
    std::wstring wide;
    if (!WidePath(path, &wide))
        return InPlaceFailed;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return InPlaceMissing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return InPlaceNotRegular;
    // Shared as the caller that reads it back shares it.
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? InPlaceMissing : InPlaceFailed;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return InPlaceNotRegular;
    }
    if (!SetEndOfFile(handle)) {
        CloseHandle(handle);
        return InPlaceFailed;
    }
    // From here the C runtime owns the handle.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return InPlaceFailed;
    }
    *stream = _fdopen(fd, "wb");
    if (*stream != nullptr)
        return InPlaceOpened;
    _close(fd);
    return InPlaceFailed;
}

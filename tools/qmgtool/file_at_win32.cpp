// Positioned writes on Windows: the stream's buffer is flushed, then each
// row goes to its place with a positioned WriteFile on the stream's handle,
// last row first. The POSIX twin is file_at_posix.cpp.

#include "tools/qmgtool/file_at.h"

#include <windows.h>

#include <io.h>

namespace {

// Writes `count` bytes at `offset`. Every write's count is checked: on a
// full disk Wine's WriteFile can succeed with fewer bytes written.
bool WriteAllAt(HANDLE handle, const uint8_t* bytes, size_t count, uint64_t offset) {
    while (count > 0) {
        const DWORD wanted = count < 0x40000000u ? DWORD(count) : 0x40000000u;
        OVERLAPPED place = {};
        place.Offset = DWORD(offset);
        place.OffsetHigh = DWORD(offset >> 32);
        DWORD wrote = 0;
        if (!WriteFile(handle, bytes, wanted, &wrote, &place) || wrote == 0)
            return false;
        bytes += wrote;
        count -= wrote;
        offset += wrote;
    }
    return true;
}

} // namespace

bool WriteRowsBackwardAt(FILE* stream, uint64_t offset, const uint8_t* rows, size_t rowBytes,
                         size_t rowCount) {
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    if (handle == -1 || offset > uint64_t(INT64_MAX) || std::fflush(stream) != 0)
        return false;
    for (size_t row = rowCount; row > 0; --row, offset += rowBytes)
        if (!WriteAllAt(reinterpret_cast<HANDLE>(handle), rows + (row - 1) * rowBytes, rowBytes,
                        offset))
            return false;
    // The blocks of a bottom-up file land from its end backwards, so the
    // last one written is not the last in the file. The stream is left at
    // the file's end, since a commit takes the stream's position for the
    // length that the file must have.
    return _fseeki64(stream, 0, SEEK_END) == 0;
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

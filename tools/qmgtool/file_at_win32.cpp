// Positioned writes on Windows: the stream is moved to the place and the
// rows go through its buffer, last row first; then it is left at the file's
// end. The POSIX twin is file_at_posix.cpp.

#include "tools/qmgtool/file_at.h"

#include <windows.h>

#include <io.h>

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

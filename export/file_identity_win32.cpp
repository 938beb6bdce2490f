// File identity on Windows: the volume serial number and the file index of
// GetFileInformationByHandle. The POSIX twin is file_identity_posix.cpp.
// The path goes to the W function (wide_path_win32.h).

#include "export/file_identity.h"

#include <windows.h>

#include <string>

#include "base/wide_path_win32.h"

bool ReadFileIdentity(const char* path, FileIdentity* identity) {
    std::wstring widePath;
    if (!WidePath(path, &widePath))
        return false;
    // No access rights asked for: the handle only reads attributes, which no
    // share mode of another program's handle can refuse. Backup semantics
    // let a folder be opened too.
    HANDLE handle =
        CreateFileW(widePath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information;
    BOOL read = GetFileInformationByHandle(handle, &information);
    CloseHandle(handle);
    if (!read)
        return false;
    identity->volume = information.dwVolumeSerialNumber;
    identity->index = uint64_t(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    return true;
}

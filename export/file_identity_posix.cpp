// File identity on POSIX: the device and inode of stat, which follows links.
// The Windows twin is file_identity_win32.cpp.

#include "export/file_identity.h"

#include <sys/stat.h>

bool ReadFileIdentity(const char* path, FileIdentity* identity) {
    struct stat status;
    if (stat(path, &status) != 0)
        return false;
    identity->volume = uint64_t(status.st_dev);
    identity->index = uint64_t(status.st_ino);
    return true;
}

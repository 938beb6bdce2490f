#pragma once
// Whether two paths name one file, decided by the file system's own identity
// of the file (its volume and its number on that volume) rather than by the
// spelling of the paths: letter case, short 8.3 names, ".\" and "..", links
// and different separators all name the same file. The platform twins are
// file_identity_posix.cpp (st_dev and st_ino) and file_identity_win32.cpp
// (volume serial number and file index).

#include <cstdint>

struct FileIdentity {
    uint64_t volume; // the volume (device) that holds the file
    uint64_t index;  // the file's number on that volume
};

// Reads the identity of the file or folder that `path` names, following
// links. Opening for the identity reads no data, so a file that another
// program holds open without sharing still has one. False, with `identity`
// untouched, when nothing is there or it cannot be reached.
bool ReadFileIdentity(const char* path, FileIdentity* identity);

// True when both paths name one existing file. False when they name two
// files, or when either cannot be read (a target that does not exist yet is
// never the same as any file).
bool IsSameFile(const char* first, const char* second);

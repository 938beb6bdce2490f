#pragma once
// How the program's paths divide into folders. A path is ANSI text: it is
// read character by character, so that the second byte of a double-byte
// character (in code page 932 it may be 0x5C, which is '\' in ASCII) is never
// taken for a separator.

#include <cstddef>

#include "base/charset.h"

struct PathSyntax {
    CharSet charSet;   // how the path's bytes form characters
    bool windowsRules; // "X:" drives and '\' as well as '/' between folders
};

// Windows rules in the ANSI code page in force (the viewer, qmgtool.exe);
// on Linux '/' alone and plain bytes.
const PathSyntax& ProgramPathSyntax();

// True when the single-byte character `c` separates folders.
bool IsPathSeparator(char c, const PathSyntax& syntax);

// Length in bytes of the drive ("C:", Windows rules, when the second
// character is ':') of `path`, 0 or 2.
size_t DriveLength(const char* path, const PathSyntax& syntax);

// Length in bytes of the folder of `path`: its drive and everything up to
// and including its last separator; 0 for a bare name.
size_t FolderLength(const char* path, const PathSyntax& syntax);

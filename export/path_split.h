#pragma once
// Splitting a path into drive, directory, base name and extension.

#include <cstddef>

#include "base/buffer_sizes.h"
#include "base/path_syntax.h"

// A name part holds at most 259 bytes; a longer one is cut. The directory
// holds a whole path, so that a save never lands in a folder cut short.
constexpr size_t PathPartSize = 260;

struct PathParts {
    char drive[PathPartSize];       // "C:" when the second character is ':', else empty
    char directory[PathBufferSize]; // after the drive, up to and including the last separator
    char baseName[PathPartSize];    // the rest up to, not including, its last '.'
    char extension[PathPartSize];   // from that last '.' to the end; empty without one
};

// Splits `path` character by character: the second byte of a double-byte
// character is never taken for a separator or a dot. A name part longer
// than 259 bytes is cut on a whole character.
void SplitPath(const char* path, const PathSyntax& syntax, PathParts* parts);

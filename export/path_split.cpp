#include "export/path_split.h"

#include <cstring>

// Copies source[0, length) into out (outSize bytes), cut on a whole
// character when it is too long.
static void CopyPart(char* out, size_t outSize, const char* source, size_t length,
                     const CharSet& charSet) {
    size_t used = 0;
    while (used < length) {
        const size_t charLength = CharLengthAt(charSet, source + used, length - used);
        if (used + charLength > outSize - 1)
            break;
        used += charLength;
    }
    std::memcpy(out, source, used);
    out[used] = '\0';
}

void SplitPath(const char* path, const PathSyntax& syntax, PathParts* parts) {
    const CharSet& charSet = syntax.charSet;
    const size_t length = std::strlen(path);

    const size_t driveEnd = DriveLength(path, syntax);
    const size_t nameStart = FolderLength(path, syntax);

    // The last dot of the name; the trailing byte of a double-byte character
    // is skipped with its lead byte and so never counts as one.
    size_t lastDot = length; // length: none in the name
    for (size_t position = nameStart; position < length;) {
        const size_t charLength = CharLengthAt(charSet, path + position, length - position);
        if (charLength == 1 && path[position] == '.')
            lastDot = position;
        position += charLength;
    }

    CopyPart(parts->drive, sizeof parts->drive, path, driveEnd, charSet);
    CopyPart(parts->directory, sizeof parts->directory, path + driveEnd, nameStart - driveEnd,
             charSet);
    CopyPart(parts->baseName, sizeof parts->baseName, path + nameStart, lastDot - nameStart,
             charSet);
    CopyPart(parts->extension, sizeof parts->extension, path + lastDot, length - lastDot, charSet);
}

/*
 * Measures the leading parts of a path in bytes. FolderLength starts from what DriveLength finds
 * and walks on by whole characters, so a drive counts as part of the folder even with no separator
 * behind it.
 */
#include "base/path_syntax.h"

#include <cstring>

const PathSyntax& ProgramPathSyntax() {
#ifdef _WIN32
    static const PathSyntax syntax = {ProgramCharSet(), true};
#else
    static const PathSyntax syntax = {ProgramCharSet(), false};
#endif
    return syntax;
}

bool IsPathSeparator(char c, const PathSyntax& syntax) {
    return c == '/' || (syntax.windowsRules && c == '\\');
}

size_t DriveLength(const char* path, const PathSyntax& syntax) {
    const size_t length = std::strlen(path);
    if (syntax.windowsRules && length >= 2 && path[1] == ':' &&
        CharLengthAt(syntax.charSet, path, length) == 1)
        return 2;
    return 0;
}

size_t FolderLength(const char* path, const PathSyntax& syntax) {
    const size_t length = std::strlen(path);
    size_t folder = DriveLength(path, syntax);
    // Under Windows rules "C:a\b.qmg" starts at 2 and ends at 4, just past the '\', while
    // "C:a.qmg" stays at 2.
    for (size_t position = folder; position < length;) {
        const size_t charLength = CharLengthAt(syntax.charSet, path + position, length - position);
        if (charLength == 1 && IsPathSeparator(path[position], syntax))
            folder = position + 1;
        position += charLength;
    }
    return folder;
}

#include "export/save_name.h"

#include <cstdio>

#include "base/text_format.h"

// The index as it follows the base name, padded to the width that the image
// count asks for.
static void FormatImageNumber(char* out, size_t outSize, int imageCount, int imageIndex) {
    if (imageCount == 1)
        out[0] = '\0';
    else if (imageCount < 10 || imageCount >= 1000)
        std::snprintf(out, outSize, "_%d", imageIndex);
    else if (imageCount < 100)
        std::snprintf(out, outSize, "_%02d", imageIndex);
    else
        std::snprintf(out, outSize, "_%03d", imageIndex);
}

void MakeSavePath(char* target, size_t targetSize, const char* source, const char* extension,
                  int imageCount, int imageIndex, const PathSyntax& syntax) {
    PathParts targetParts;
    PathParts sourceParts;
    SplitPath(target, syntax, &targetParts);
    SplitPath(source, syntax, &sourceParts);

    char folder[PathPartSize + PathBufferSize];
    std::snprintf(folder, sizeof folder, "%s%s", targetParts.drive, targetParts.directory);

    char number[16];
    FormatImageNumber(number, sizeof number, imageCount, imageIndex);
    char name[PathPartSize + sizeof number + PathPartSize];
    std::snprintf(name, sizeof name, "%s%s%s", sourceParts.baseName, number, extension);

    // Too long for the buffer: the folder gives way, the name stays whole.
    FormatShortened(target, targetSize, "", folder, name, syntax.charSet);
}

#include "base/error_text.h"

#include <cstdio>

#include "base/text_format.h"

struct ErrorKind {
    const char* text;
    const char* joiner; // between the text and a detail
};

// Indexed by -code - 1: ErrMemory first, ErrGeneral last.
static const ErrorKind ErrorKinds[] = {
    {"Memory allocation Error Not Enough Memory", " : at "},
    {"File Not Found", " : at "},
    {"File Read Error", " : at "},
    {"File Write Error", " : at "},
    {"Error", " : "},
};

void ComposeErrorText(char* out, size_t outSize, int code, const char* detail,
                      const CharSet& charSet) {
    if (code < ErrGeneral || code > ErrMemory) {
        CopyShortened(out, outSize, "Unknown Type Error", charSet);
        return;
    }
    const ErrorKind& kind = ErrorKinds[-code - 1];
    if (detail == nullptr || detail[0] == '\0') {
        CopyShortened(out, outSize, kind.text, charSet);
        return;
    }
    char lead[64];
    std::snprintf(lead, sizeof lead, "%s%s", kind.text, kind.joiner);
    FormatShortened(out, outSize, lead, detail, "", charSet);
}

void FormatOpenDetail(char* out, const char* path, const CharSet& charSet) {
    FormatShortened(out, MessageBufferSize, "open ", path, " ", charSet);
}

void FormatOpenWriteDetail(char* out, const char* path, const CharSet& charSet) {
    FormatShortened(out, MessageBufferSize, "open write file [", path, "]", charSet);
}

void FormatWriteDetail(char* out, const char* path, const CharSet& charSet) {
    FormatShortened(out, MessageBufferSize, "write file [", path, "]", charSet);
}

void FormatSeekDetail(char* out, const char* path, const CharSet& charSet) {
    FormatShortened(out, MessageBufferSize, "seek file [", path, "]", charSet);
}

void FormatPathTooLongDetail(char* out, const char* path, const CharSet& charSet) {
    FormatShortened(out, MessageBufferSize, "path too long [", path, "]", charSet);
}

void FormatOutputExistsDetail(char* out, const char* path, const CharSet& charSet) {
    FormatShortened(out, MessageBufferSize, "output file exists, -f replaces it [", path, "]",
                    charSet);
}

void FormatOpenFolderDetail(char* out, const char* path, const CharSet& charSet) {
    FormatShortened(out, MessageBufferSize, "open write folder [", path, "]", charSet);
}

void FormatNotReplaceableDetail(char* out, const char* path, const CharSet& charSet) {
    FormatShortened(out, MessageBufferSize, "output cannot be replaced [", path, "]", charSet);
}

void FormatNotRegularDetail(char* out, const char* path, const CharSet& charSet) {
    FormatShortened(out, MessageBufferSize, "not a regular file [", path, "]", charSet);
}

void FormatSourceIsTargetDetail(char* out, const char* path, const CharSet& charSet) {
    FormatShortened(out, MessageBufferSize, "output is the source itself [", path, "]", charSet);
}

void FormatRepeatedOutputDetail(char* out, const char* path, const char* firstSource,
                                const CharSet& charSet) {
    char head[MessageBufferSize / 2];
    FormatShortened(head, sizeof head, "output file [", path, "] already made from [", charSet);
    FormatShortened(out, MessageBufferSize, head, firstSource, "]", charSet);
}

void FormatShownPictureDetail(char* out, const char* path, const CharSet& charSet) {
    FormatShortened(out, MessageBufferSize, "overwrite shown picture [", path, "]", charSet);
}

void FormatDialogErrorDetail(char* out, const char* dialogName, unsigned long code) {
    std::snprintf(out, MessageBufferSize, "%s dialog error [0x%04lX]", dialogName, code);
}

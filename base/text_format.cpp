#include "base/text_format.h"

#include <cstring>

static const char Ellipsis[] = "...";
static const size_t EllipsisLength = sizeof(Ellipsis) - 1;

// Appends the whole characters of source[0, length) that fit into
// out[used, limit); returns the new length.
static size_t AppendWholeChars(char* out, size_t used, size_t limit, const char* source,
                               size_t length, const CharSet& charSet) {
    size_t position = 0;
    while (position < length) {
        const size_t charLength = CharLengthAt(charSet, source + position, length - position);
        if (used + charLength > limit)
            break;
        std::memcpy(out + used, source + position, charLength);
        used += charLength;
        position += charLength;
    }
    return used;
}

void FormatShortened(char* out, size_t outSize, const char* prefix, const char* text,
                     const char* suffix, const CharSet& charSet) {
    if (outSize == 0)
        return;
    const size_t limit = outSize - 1;
    const size_t prefixLength = std::strlen(prefix);
    const size_t textLength = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);

    size_t used = 0;
    if (prefixLength + textLength + suffixLength <= limit) {
        used = AppendWholeChars(out, used, limit, prefix, prefixLength, charSet);
        used = AppendWholeChars(out, used, limit, text, textLength, charSet);
        used = AppendWholeChars(out, used, limit, suffix, suffixLength, charSet);
    } else if (prefixLength + EllipsisLength + suffixLength >= limit) {
        // Not even the frame fits: keep what fits from the start.
        used = AppendWholeChars(out, used, limit, prefix, prefixLength, charSet);
        used = AppendWholeChars(out, used, limit, text, textLength, charSet);
    } else {
        const size_t budget = limit - prefixLength - EllipsisLength - suffixLength;
        // The tail holds the file name, so it gets two thirds. Characters are
        // found by walking forward from the start: in a double-byte code page
        // the second byte of a character can look like a first byte.
        const size_t headBudget = budget / 3;
        size_t headLength = 0;
        size_t position = 0;
        while (position < textLength) {
            const size_t charLength = CharLengthAt(charSet, text + position, textLength - position);
            if (position + charLength > headBudget)
                break;
            position += charLength;
        }
        headLength = position;
        const size_t tailBudget = budget - headLength;
        while (position < textLength && textLength - position > tailBudget)
            position += CharLengthAt(charSet, text + position, textLength - position);
        used = AppendWholeChars(out, used, limit, prefix, prefixLength, charSet);
        std::memcpy(out + used, text, headLength);
        used += headLength;
        std::memcpy(out + used, Ellipsis, EllipsisLength);
        used += EllipsisLength;
        std::memcpy(out + used, text + position, textLength - position);
        used += textLength - position;
        used = AppendWholeChars(out, used, limit, suffix, suffixLength, charSet);
    }
    out[used] = '\0';
}

void CopyShortened(char* out, size_t outSize, const char* text, const CharSet& charSet) {
    FormatShortened(out, outSize, "", text, "", charSet);
}

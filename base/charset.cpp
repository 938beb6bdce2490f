#include "base/charset.h"

CharSet SingleByteCharSet() {
    CharSet charSet = {};
    charSet.kind = SingleByteChars;
    return charSet;
}

CharSet Utf8CharSet() {
    CharSet charSet = {};
    charSet.kind = Utf8Chars;
    return charSet;
}

static size_t Utf8SequenceLength(unsigned char first) {
    if (first >= 0xC2 && first <= 0xDF)
        return 2;
    if (first >= 0xE0 && first <= 0xEF)
        return 3;
    if (first >= 0xF0 && first <= 0xF4)
        return 4;
    return 1;
}

size_t CharLengthAt(const CharSet& charSet, const char* text, size_t available) {
    if (available < 2)
        return available == 0 ? 0 : 1;
    const unsigned char first = static_cast<unsigned char>(text[0]);
    switch (charSet.kind) {
    case DoubleByteChars:
        // A lead byte followed by the terminating zero is a broken character:
        // the zero must stay a terminator.
        if (charSet.leadByte[first] && text[1] != '\0')
            return 2;
        return 1;
    case Utf8Chars: {
        const size_t length = Utf8SequenceLength(first);
        if (length > available)
            return 1;
        for (size_t i = 1; i < length; ++i) {
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
                return 1;
        }
        return length;
    }
    case SingleByteChars:
        break;
    }
    return 1;
}

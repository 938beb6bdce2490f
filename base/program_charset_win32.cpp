#include <windows.h>

#include "base/charset.h"

static CharSet AnsiCharSet() {
    if (GetACP() == CP_UTF8)
        return Utf8CharSet();
    CharSet charSet = SingleByteCharSet();
    for (int value = 0; value < 256; ++value) {
        if (IsDBCSLeadByte(static_cast<BYTE>(value))) {
            charSet.kind = DoubleByteChars;
            charSet.leadByte[value] = true;
        }
    }
    return charSet;
}

// The ANSI code page does not change while the program runs.
const CharSet& ProgramCharSet() {
    static const CharSet charSet = AnsiCharSet();
    return charSet;
}

// The lead bytes of code page 932 as Windows itself has them, and each
// character that Windows writes in that code page read whole.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/charset.h"

namespace {

TEST(CodePage932CharSet, LeadBytesAreThoseOfWindows) {
    const CharSet sjis = CodePage932CharSet();
    for (int byte = 1; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const char pair[3] = {static_cast<char>(byte), '\\', '\0'};
        const size_t expected = IsDBCSLeadByteEx(932, static_cast<BYTE>(byte)) ? 2 : 1;
        EXPECT_EQ(CharLengthAt(sjis, pair, 2), expected);
    }
}

TEST(CodePage932CharSet, ReadsEveryCharacterOfWindowsWhole) {
    const CharSet sjis = CodePage932CharSet();
    size_t doubleByte = 0;
    for (unsigned unit = 1; unit <= 0xFFFF; ++unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF)
            continue;
        const wchar_t wide = static_cast<wchar_t>(unit);
        char bytes[4];
        BOOL usedDefault = FALSE;
        int length = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, sizeof bytes,
                                         nullptr, &usedDefault);
        if (length <= 0 || usedDefault)
            continue;
        std::string followed = std::string(bytes, static_cast<size_t>(length)) + "\\";
        SCOPED_TRACE(unit);
        EXPECT_EQ(CharLengthAt(sjis, followed.c_str(), followed.size()),
                  static_cast<size_t>(length));
        doubleByte += length == 2;
    }
    EXPECT_GT(doubleByte, 7000u);
}

} // namespace

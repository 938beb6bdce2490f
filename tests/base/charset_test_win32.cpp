// The program's character set against Windows itself: in the ANSI code page
// in force (the locale's; 932 in the cp932 runs), each character that
// Windows writes is read whole, and a double-byte code page has exactly
// Windows' lead bytes. The tests' own code page 932, which the platform-free
// tests use everywhere, is held against Windows' code page 932 too.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/charset.h"
#include "tests/support/code_page_932.h"

namespace {

// Each character of `codePage` as Windows writes it, followed by a '\',
// must be read as exactly its own bytes.
void ExpectEveryCharacterReadWhole(const CharSet& charSet, UINT codePage) {
    const bool utf8 = codePage == CP_UTF8;
    size_t multiByte = 0;
    for (unsigned unit = 1; unit <= 0xFFFF; ++unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF)
            continue;
        const wchar_t wide = static_cast<wchar_t>(unit);
        char bytes[4];
        BOOL usedDefault = FALSE;
        int length = WideCharToMultiByte(codePage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, &wide, 1,
                                         bytes, sizeof bytes, nullptr,
                                         utf8 ? nullptr : &usedDefault);
        if (length <= 0 || usedDefault)
            continue;
        std::string followed = std::string(bytes, static_cast<size_t>(length)) + "\\";
        SCOPED_TRACE(unit);
        ASSERT_EQ(CharLengthAt(charSet, followed.c_str(), followed.size()),
                  static_cast<size_t>(length));
        multiByte += length > 1;
    }
    EXPECT_GT(multiByte, 7000u) << "code page " << codePage;
}

void ExpectLeadBytesOf(const CharSet& charSet, UINT codePage) {
    for (int byte = 1; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const char pair[3] = {static_cast<char>(byte), '\\', '\0'};
        const size_t expected = IsDBCSLeadByteEx(codePage, static_cast<BYTE>(byte)) ? 2 : 1;
        EXPECT_EQ(CharLengthAt(charSet, pair, 2), expected);
    }
}

TEST(ProgramCharSet, ReadsEveryCharacterOfTheCodePageWhole) {
    const UINT codePage = GetACP();
    CPINFO info = {};
    ASSERT_TRUE(GetCPInfo(codePage, &info));
    if (info.MaxCharSize == 1)
        GTEST_SKIP() << "code page " << codePage << " has one byte a character";
    ExpectEveryCharacterReadWhole(ProgramCharSet(), codePage);
    if (codePage != CP_UTF8)
        ExpectLeadBytesOf(ProgramCharSet(), codePage);
}

TEST(CodePage932CharSet, IsWindowsCodePage932) {
    ExpectLeadBytesOf(CodePage932CharSet(), 932);
    ExpectEveryCharacterReadWhole(CodePage932CharSet(), 932);
}

} // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <iconv.h>
#endif

#include "base/charset.h"
#include "tests/support/code_page_932.h"

namespace {

struct CharLengthCase {
    const char* name;
    CharSet charSet;
    const char* text;
    size_t available;
    size_t expected;
};

TEST(CharLengthAt, CountsWholeCharactersAndNeverPastTheText) {
    const CharSet sjis = CodePage932CharSet();
    const CharSet utf8 = Utf8CharSet();
    const CharSet plain = SingleByteCharSet();
    const CharLengthCase cases[] = {
        {"ascii in 932", sjis, "a\\", 2, 1},
        {"hyou: lead 0x95, trail 0x5C", sjis, "\x95\x5C", 2, 2},
        {"lead byte 0xE0", sjis, "\xE0\x40", 2, 2},
        {"0xFD is no lead byte", sjis, "\xFD\x40", 2, 1},
        {"0xA0 (half-width) is one byte", sjis, "\xA0\x40", 2, 1},
        {"lead byte before the terminator", sjis, "\x95", 2, 1},
        {"lead byte at the end of the span", sjis, "\x95\x5C", 1, 1},
        {"nothing left", sjis, "", 0, 0},
        {"plain bytes never pair", plain, "\x95\x5C", 2, 1},
        {"utf-8 two bytes", utf8, "\xC3\xA9", 2, 2},
        {"utf-8 three bytes (hyou)", utf8, "\xE8\xA1\xA8", 3, 3},
        {"utf-8 four bytes", utf8, "\xF0\x9F\x98\x80", 4, 4},
        {"utf-8 cut short", utf8, "\xE8\xA1", 2, 1},
        {"utf-8 bad continuation", utf8, "\xE8\x41\x41", 3, 1},
        {"utf-8 stray continuation", utf8, "\x80\x80", 2, 1},
        {"utf-8 overlong lead 0xC0", utf8, "\xC0\x80", 2, 1},
    };
    for (const CharLengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CharLengthAt(c.charSet, c.text, c.available), c.expected);
    }
}

#ifndef _WIN32
// Every character of code page 932 as the platform's own converter writes
// it: each UTF-16 code unit that iconv turns into CP932. (The Windows build
// asks Windows itself: tests/base/charset_test_win32.cpp.)
std::vector<std::string> PlatformCodePage932Characters() {
    std::vector<std::string> characters;
    iconv_t converter = iconv_open("CP932", "UTF-16LE");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return characters;
    for (uint32_t unit = 1; unit <= 0xFFFF; ++unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF)
            continue;
        char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
        char out[8];
        char* inAt = in;
        char* outAt = out;
        size_t inLeft = sizeof in;
        size_t outLeft = sizeof out;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) != static_cast<size_t>(-1))
            characters.emplace_back(out, outAt);
    }
    iconv_close(converter);
    return characters;
}

// What a caller sees of the lead bytes: each character that the platform
// writes in code page 932 is read whole, also with a "\" after it, the
// byte that a trail byte can be.
TEST(CodePage932CharSet, ReadsEveryCharacterOfThePlatformWhole) {
    const CharSet sjis = CodePage932CharSet();
    std::vector<std::string> characters = PlatformCodePage932Characters();
    ASSERT_GT(characters.size(), 7000u) << "iconv has no CP932";
    size_t doubleByte = 0;
    for (const std::string& character : characters) {
        SCOPED_TRACE(testing::PrintToString(character));
        std::string followed = character + "\\";
        EXPECT_EQ(CharLengthAt(sjis, followed.c_str(), followed.size()), character.size());
        doubleByte += character.size() == 2;
    }
    EXPECT_GT(doubleByte, 7000u);
}
#endif

} // namespace

#include <gtest/gtest.h>

#include <cstring>

#include "app/charset.h"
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

TEST(CodePage932CharSet, HasExactlyTheLeadByteRanges) {
    const CharSet sjis = CodePage932CharSet();
    for (int byte = 0; byte < 256; ++byte) {
        const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        EXPECT_EQ(sjis.leadByte[byte], lead) << "byte " << byte;
    }
}

} // namespace

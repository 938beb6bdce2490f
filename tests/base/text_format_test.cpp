/*
 * Checks how a prefix, a text and a suffix are joined into a buffer of fixed size, and how the
 * text loses its middle to "..." when the whole does not fit. The FormatShortened tests go through
 * one helper that puts a guard area behind the buffer, so they also catch overruns. The character
 * set decides where a cut may fall, so the double-byte and UTF-8 cases sweep many sizes and
 * compare each cut with known character starts.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text_format.h"
#include "tests/support/code_page_932.h"
#include "text_matchers.h"

namespace {

std::string Format(size_t size, const char* prefix, const std::string& text, const char* suffix,
                   const CharSet& charSet) {
    // Only size is passed on, so the eight '#' behind it must survive. The returned copy ends at
    // the first NUL, which drops the guard.
    std::string out(size + 8, '#');
    FormatShortened(&out[0], size, prefix, text.c_str(), suffix, charSet);
    EXPECT_EQ(out.substr(size), std::string(8, '#')) << "written past the buffer";
    return std::string(out.c_str());
}

TEST(FormatShortened, JoinsWholeTextThatFits) {
    const CharSet plain = SingleByteCharSet();
    EXPECT_EQ(Format(256, "open ", "C:\\pics\\a.QMG", " ", plain), "open C:\\pics\\a.QMG ");
    // 5 + 13 + 1 characters and the terminator make exactly 20, the smallest buffer that needs no
    // shortening.
    EXPECT_EQ(Format(20, "open ", "C:\\pics\\a.QMG", " ", plain), "open C:\\pics\\a.QMG ");
}

TEST(FormatShortened, ShortensALongPathInTheMiddleKeepingTheFileName) {
    const CharSet plain = SingleByteCharSet();
    const std::string path = "C:\\" + std::string(1020, 'd') + "\\picture.QMG";
    ASSERT_EQ(path.size(), 1035u);
    EXPECT_THAT(Format(256, "(1):[1/1]|", path, "", plain),
                IsShortenedInTheMiddle("(1):[1/1]|C:\\d", "\\picture.QMG", 255));
}

TEST(FormatShortened, KeepsTheSuffix) {
    const CharSet plain = SingleByteCharSet();
    const std::string text =
        Format(64, "open write file [", std::string(200, 'x') + ".BMP", "]", plain);
    EXPECT_EQ(text.size(), 63u);
    EXPECT_EQ(text.back(), ']');
    EXPECT_EQ(text.substr(text.size() - 5), ".BMP]");
}

TEST(FormatShortened, NeverSplitsADoubleByteCharacter) {
    // 0x95 0x5C is one character in code page 932; cutting after 0x95 would
    // leave a lead byte whose partner is gone, or a stray '\'.
    const CharSet sjis = CodePage932CharSet();
    std::string path = "C:\\";
    for (int i = 0; i < 200; ++i)
        path += "\x95\x5C";
    path += "\\a.QMG";
    // The path has 3 + 400 + 6 bytes, so even the largest size here forces a cut; stepping by one
    // tries both parities.
    for (size_t size = 12; size < 60; ++size) {
        SCOPED_TRACE(size);
        const std::string text = Format(size, "", path, "", sjis);
        ASSERT_LE(text.size(), size - 1);
        // Walking the result character by character must land on every
        // character start of the original head and tail.
        const size_t dots = text.find("...");
        ASSERT_NE(dots, std::string::npos);
        const std::string head = text.substr(0, dots);
        const std::string tail = text.substr(dots + 3);
        EXPECT_EQ(path.compare(0, head.size(), head), 0);
        EXPECT_EQ(path.compare(path.size() - tail.size(), tail.size(), tail), 0);
        // Pairs start at offsets 3, 5, 7 and so on, so a head beyond the root has to be 3 plus an
        // even number.
        EXPECT_TRUE(head.size() <= 3 || (head.size() - 3) % 2 == 0)
            << "head ends inside a character";
        const size_t tailStart = path.size() - tail.size();
        const size_t lastChar = path.size() - 6; // the "\a.QMG" after the pairs
        EXPECT_TRUE(tailStart >= lastChar || (tailStart - 3) % 2 == 0)
            << "tail starts inside a character";
    }
}

TEST(FormatShortened, NeverSplitsAUtf8Sequence) {
    const CharSet utf8 = Utf8CharSet();
    std::string path = "/";
    for (int i = 0; i < 100; ++i)
        path += "\xE8\xA1\xA8"; // 表
    path += "/x.QMG";
    for (size_t size = 10; size < 40; ++size) {
        SCOPED_TRACE(size);
        const std::string text = Format(size, "", path, "", utf8);
        const size_t dots = text.find("...");
        ASSERT_NE(dots, std::string::npos);
        // One byte for the slash, then three per character: valid cuts lie at 1, 4, 7.
        EXPECT_EQ((dots - 1) % 3, 0u);
        const std::string tail = text.substr(dots + 3);
        if (tail.size() > 6) {
            EXPECT_EQ((tail.size() - 6) % 3, 0u);
        }
    }
}

TEST(FormatShortened, TinyBuffersStayInside) {
    const CharSet plain = SingleByteCharSet();
    EXPECT_EQ(Format(1, "open ", "abc", " ", plain), "");
    EXPECT_EQ(Format(4, "open ", "abcdef", " ", plain), "ope");
    // Eight characters fit: the prefix takes five and the text three, with no room for dots or
    // suffix.
    EXPECT_EQ(Format(9, "open ", "abcdef", " ", plain), "open abc");
}

TEST(CopyShortened, CopiesOrShortens) {
    const CharSet plain = SingleByteCharSet();
    char out[8];
    CopyShortened(out, sizeof out, "short", plain);
    EXPECT_STREQ(out, "short");
    CopyShortened(out, sizeof out, "abcdefghij", plain);
    // Seven characters fit; the dots take three, leaving one for the head and three for the tail.
    EXPECT_STREQ(out, "a...hij");
}

} // namespace

/*
 * Checks how MakeSavePath turns a target path and a source path into the path to save to. The
 * folder comes from the target, the bare name from the source, and a number is added when the
 * count is not 1. Each test goes through MakeName, which hands over a buffer already holding the
 * target. The PathSyntax argument sets the character set and whether a backslash separates
 * folders.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "export/save_name.h"
#include "tests/support/code_page_932.h"

namespace {

// The buffer is both input and output: MakeSavePath reads the folder from it and overwrites it
// with the result. The target must therefore fit PathBufferSize with its terminating zero before
// the call.
std::string MakeName(const char* target, const char* source, int count, int index,
                     const PathSyntax& syntax) {
    char buffer[PathBufferSize];
    std::strcpy(buffer, target);
    MakeSavePath(buffer, sizeof buffer, source, ".BMP", count, index, syntax);
    return buffer;
}

struct NameCase {
    const char* target;
    const char* source;
    int count;
    int index;
    const char* expected;
};

TEST(MakeSavePath, KeepsTheFolderAndNamesAfterTheSource) {
    const PathSyntax windows = {SingleByteCharSet(), true};
    // The count sets the digits: 10 to 99 give two, 100 to 999 give three, and other counts add no
    // padding. So 7 of 150 becomes _007 but 7 of 1000 becomes _7, and an index wider than its
    // field, 123 of 10, is not cut.
    const NameCase cases[] = {
        {"C:\\pics\\cat.QMG", "C:\\pics\\cat.QMG", 1, 1, "C:\\pics\\cat.BMP"},
        {"D:\\out\\x.bmp", "C:\\pics\\dog.QMG", 1, 1, "D:\\out\\dog.BMP"},
        {"C:\\Tools\\dummy.bmp", "C:\\pics\\a.b.QMG", 1, 1, "C:\\Tools\\a.b.BMP"},
        {"C:\\pics\\", "C:\\pics\\cat", 1, 1, "C:\\pics\\cat.BMP"},
        {"C:\\pics\\x", "C:\\my.pics\\cat.qmg", 1, 7, "C:\\pics\\cat.BMP"},
        {"C:\\p\\x", "C:\\pics\\cat.QMG", 12, 3, "C:\\p\\cat_03.BMP"},
        {"C:\\p\\x", "C:\\pics\\cat.QMG", 150, 7, "C:\\p\\cat_007.BMP"},
        {"C:\\p\\x", "C:\\pics\\cat.QMG", 5, 2, "C:\\p\\cat_2.BMP"},
        {"C:\\p\\x", "C:\\pics\\cat.QMG", 1000, 7, "C:\\p\\cat_7.BMP"},
        {"C:\\p\\x", "C:\\pics\\cat.QMG", 0, 4, "C:\\p\\cat_4.BMP"},
        {"C:\\p\\x", "C:\\pics\\cat.QMG", -3, 4, "C:\\p\\cat_4.BMP"},
        {"C:\\p\\x", "C:\\pics\\cat.QMG", 10, 123, "C:\\p\\cat_123.BMP"},
        {"C:\\p\\x", "C:\\pics\\cat.QMG", 99, 5, "C:\\p\\cat_05.BMP"},
        {"C:\\p\\x", "C:\\pics\\cat.QMG", 999, 5, "C:\\p\\cat_005.BMP"},
        {"", "C:\\pics\\cat.QMG", 1, 1, "cat.BMP"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " / " + c.source);
        EXPECT_EQ(MakeName(c.target, c.source, c.count, c.index, windows), c.expected);
    }
}

TEST(MakeSavePath, KeepsADoubleByteFolderWhole) {
    const PathSyntax sjis = {CodePage932CharSet(), true};
    EXPECT_EQ(MakeName("C:\\\x95\x5C\\old.BMP", "C:\\\x95\x5C\\cat.QMG", 1, 1, sjis),
              "C:\\\x95\x5C\\cat.BMP");
}

TEST(MakeSavePath, LinuxNamesUseSlashOnly) {
    // With false, the backslash in a\b is an ordinary character of the name and must survive.
    const PathSyntax linux = {SingleByteCharSet(), false};
    EXPECT_EQ(MakeName("/tmp/out/", "/data/x.y/a\\b.QMG", 1, 1, linux), "/tmp/out/a\\b.BMP");
}

TEST(MakeSavePath, AnOverlongResultKeepsTheNameWhole) {
    const PathSyntax windows = {SingleByteCharSet(), true};
    const std::string folder = "C:\\" + std::string(1030, 'f') + "\\";
    const std::string result =
        MakeName((folder + "x").c_str(), "C:\\pics\\picture.QMG", 1, 1, windows);
    EXPECT_EQ(result.size(), PathBufferSize - 1);
    // The 12 characters are the separator, "picture" and ".BMP"; only the folder gives way, with
    // "..." in the result.
    EXPECT_EQ(result.substr(result.size() - 12), "\\picture.BMP");
    EXPECT_NE(result.find("..."), std::string::npos);
}

} // namespace

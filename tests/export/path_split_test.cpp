#include <gtest/gtest.h>

#include <string>

#include "export/path_split.h"
#include "tests/support/code_page_932.h"

namespace {

struct SplitCase {
    const char* path;
    const char* drive;
    const char* directory;
    const char* baseName;
    const char* extension;
};

void ExpectSplit(const SplitCase& c, const PathSyntax& syntax) {
    SCOPED_TRACE(c.path);
    PathParts parts;
    SplitPath(c.path, syntax, &parts);
    EXPECT_STREQ(parts.drive, c.drive);
    EXPECT_STREQ(parts.directory, c.directory);
    EXPECT_STREQ(parts.baseName, c.baseName);
    EXPECT_STREQ(parts.extension, c.extension);
}

TEST(SplitPath, WindowsRules) {
    const PathSyntax windows = {SingleByteCharSet(), true};
    const SplitCase cases[] = {
        {"C:\\pics\\a.QMG", "C:", "\\pics\\", "a", ".QMG"},
        {"C:\\pics\\a.b.QMG", "C:", "\\pics\\", "a.b", ".QMG"},
        {"C:\\pics\\cat", "C:", "\\pics\\", "cat", ""},
        {"C:\\my.pics\\cat", "C:", "\\my.pics\\", "cat", ""},
        {"C:/pics/x.bmp", "C:", "/pics/", "x", ".bmp"},
        {"C:\\a/b\\c.qmg", "C:", "\\a/b\\", "c", ".qmg"},
        {"C:a.QMG", "C:", "", "a", ".QMG"},
        {"a.QMG", "", "", "a", ".QMG"},
        {"\\\\server\\share\\a.QMG", "", "\\\\server\\share\\", "a", ".QMG"},
        {".hidden", "", "", "", ".hidden"},
        {"C:\\pics\\", "C:", "\\pics\\", "", ""},
        {"", "", "", "", ""},
    };
    for (const SplitCase& c : cases)
        ExpectSplit(c, windows);
}

TEST(SplitPath, LinuxRulesKnowOnlySlash) {
    const PathSyntax linux = {SingleByteCharSet(), false};
    const SplitCase cases[] = {
        {"/home/u/a.QMG", "", "/home/u/", "a", ".QMG"},
        {"C:\\pics\\a.QMG", "", "", "C:\\pics\\a", ".QMG"},
        {"dir.d/x", "", "dir.d/", "x", ""},
    };
    for (const SplitCase& c : cases)
        ExpectSplit(c, linux);
}

TEST(SplitPath, DoubleByteTrailBytesAreNeitherSeparatorsNorDots) {
    const PathSyntax sjis = {CodePage932CharSet(), true};
    // 表 is 0x95 0x5C: its second byte is '\'. A folder named 表 stays whole.
    const SplitCase cases[] = {
        {"C:\\\x95\x5C\\cat.QMG", "C:", "\\\x95\x5C\\", "cat", ".QMG"},
        {"C:\\pics\\\x95\x5C.QMG", "C:", "\\pics\\", "\x95\x5C", ".QMG"},
        {"C:\\pics\\\x95\x5C", "C:", "\\pics\\", "\x95\x5C", ""},
        // 0x81 0x2E: a trail byte that equals '.'
        {"C:\\a\\b\x81\x2E"
         "c",
         "C:", "\\a\\",
         "b\x81\x2E"
         "c",
         ""},
        // 0x81 0x2F: a trail byte that equals '/'
        {"C:\\d\x81\x2F"
         "e\\f.QMG",
         "C:",
         "\\d\x81\x2F"
         "e\\",
         "f", ".QMG"},
    };
    for (const SplitCase& c : cases)
        ExpectSplit(c, sjis);

    // The same bytes in a single-byte code page do split.
    const PathSyntax plain = {SingleByteCharSet(), true};
    ExpectSplit({"C:\\\x95\x5C"
                 "cat.QMG",
                 "C:", "\\\x95\\", "cat", ".QMG"},
                plain);
}

// The folder that the staged files put their temporary file in, and that
// qmgtool reads the identity of for an output yet to be made.
TEST(FolderLength, EndsAfterTheLastSeparatorOfWholeCharacters) {
    struct FolderCase {
        const char* path;
        bool windowsRules;
        bool codePage932;
        size_t folder;
    };
    const FolderCase cases[] = {
        {"C:\\pics\\a.bmp", true, false, 8},
        {"C:/pics/a.bmp", true, false, 8},
        {"C:a.bmp", true, false, 2},
        {"a.bmp", true, false, 0},
        {"\\\\server\\share\\a.bmp", true, false, 15},
        {"C:\\pics\\", true, false, 8},
        {"", true, false, 0},
        // A ':' elsewhere is no drive.
        {"ab:c.bmp", true, false, 0},
        {"/home/u/a.bmp", false, false, 8},
        {"C:\\pics\\a.bmp", false, false, 0},
        {"C:a.bmp", false, false, 0},
        // 表 is 0x95 0x5C: a name that ends in it, or a folder named after it,
        // keeps the character whole.
        {"C:\\pics\\\x95\x5C.bmp", true, true, 8},
        {"C:\\pics\\a\x95\x5C", true, true, 8},
        {"\x95\x5C.bmp", true, true, 0},
        {"C:\\\x95\x5C\\a.bmp", true, true, 6},
        // In a single-byte code page the same bytes do separate.
        {"C:\\pics\\\x95\x5C.bmp", true, false, 10},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.path);
        const PathSyntax syntax = {c.codePage932 ? CodePage932CharSet() : SingleByteCharSet(),
                                   c.windowsRules};
        EXPECT_EQ(FolderLength(c.path, syntax), c.folder);
    }
}

TEST(SplitPath, CutsOverlongNamesButNeverTheFolder) {
    const PathSyntax windows = {SingleByteCharSet(), true};
    const std::string folder = "C:\\" + std::string(900, 'f') + "\\";
    const std::string path = folder + std::string(300, 'n') + "." + std::string(300, 'e');
    PathParts parts;
    SplitPath(path.c_str(), windows, &parts);
    EXPECT_EQ(std::string("C:") + parts.directory, folder);
    EXPECT_EQ(std::string(parts.baseName), std::string(259, 'n'));
    EXPECT_EQ(std::string(parts.extension), "." + std::string(258, 'e'));
}

} // namespace

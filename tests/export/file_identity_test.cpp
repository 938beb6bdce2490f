// Whether two paths name one file, on the platform's own file system: built
// natively (device and inode) and for Windows, run under Wine (volume serial
// number and file index).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "export/file_identity.h"
#include "test_support.h"

#if defined(__linux__)
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#endif

namespace {

namespace fs = std::filesystem;

// The fixture holds two files with the same bytes and an empty subfolder, so an answer based on
// content instead of identity comes out wrong. The tests put pairs of paths to IsSameFile, or read
// a file's volume and index through ReadFileIdentity and compare those.
class FileIdentityTest : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = ScratchFolder();
        fs::create_directories(folder_ + "/sub");
        ASSERT_TRUE(Write(folder_ + "/a.bmp", "picture"));
        ASSERT_TRUE(Write(folder_ + "/b.bmp", "picture"));
    }
    void TearDown() override {
        // The folder of a failed test stays on disk, so that its files can be looked at.
        if (!HasFailure())
            fs::remove_all(folder_);
    }
    static bool Write(const std::string& path, const std::string& text) {
        return WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
    }

    std::string folder_;
};

TEST_F(FileIdentityTest, OneFileUnderEverySpelling) {
    const std::string a = folder_ + "/a.bmp";
    // Taken from the current directory, which must not change before the loop ends. generic_string
    // gives forward slashes on Windows too.
    const std::string relative = fs::relative(a).generic_string();
    const std::string spellings[] = {
        a, folder_ + "/./a.bmp", folder_ + "/sub/../a.bmp", "./" + relative, relative,
    };
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        // Asked in both orders, since the answer must not depend on which path comes first.
        EXPECT_TRUE(IsSameFile(a.c_str(), spelling.c_str()));
        EXPECT_TRUE(IsSameFile(spelling.c_str(), a.c_str()));
    }
}

TEST_F(FileIdentityTest, AHardLinkIsTheSameFile) {
    const std::string a = folder_ + "/a.bmp";
    const std::string link = folder_ + "/sub/link.bmp";
    std::error_code error;
    // The overload with an error code does not throw, so a file system without hard links ends in
    // a skip and not in a failure.
    fs::create_hard_link(a, link, error);
    if (error)
        GTEST_SKIP() << "no hard links here: " << error.message();
    EXPECT_TRUE(IsSameFile(a.c_str(), link.c_str()));
}

TEST_F(FileIdentityTest, DifferentOrMissingFilesAreNotTheSame) {
    struct Case {
        const char* what;
        std::string first, second;
    };
    // The name not yet made is compared with itself: equal text is not enough, because there is no
    // file behind it to be the same.
    const Case cases[] = {
        {"two files with the same bytes", folder_ + "/a.bmp", folder_ + "/b.bmp"},
        {"a file and its folder", folder_ + "/a.bmp", folder_},
        {"a file and a name not yet made", folder_ + "/a.bmp", folder_ + "/new.bmp"},
        {"a name not yet made twice", folder_ + "/new.bmp", folder_ + "/new.bmp"},
        {"an empty path", "", folder_ + "/a.bmp"},
        {"a folder that does not exist", folder_ + "/none/a.bmp", folder_ + "/a.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(IsSameFile(c.first.c_str(), c.second.c_str()));
        EXPECT_FALSE(IsSameFile(c.second.c_str(), c.first.c_str()));
    }
}

TEST_F(FileIdentityTest, IdentityIsReadForFilesAndFoldersOnly) {
    // Both start out equal, so a call that reported success without filling its result would fail
    // the comparison below.
    FileIdentity file = {1, 2};
    FileIdentity folder = {1, 2};
    ASSERT_TRUE(ReadFileIdentity((folder_ + "/a.bmp").c_str(), &file));
    ASSERT_TRUE(ReadFileIdentity(folder_.c_str(), &folder));
    EXPECT_FALSE(file.volume == folder.volume && file.index == folder.index);

    FileIdentity untouched = {7, 9};
    // A failed read must leave the caller's structure alone; 7 and 9 differ, so each field is
    // checked for itself.
    EXPECT_FALSE(ReadFileIdentity((folder_ + "/missing.bmp").c_str(), &untouched));
    EXPECT_EQ(untouched.volume, 7u);
    EXPECT_EQ(untouched.index, 9u);
}

TEST_F(FileIdentityTest, AReplacedFileIsAnotherFile) {
    // A file put in place of the source under the same name is not the
    // picture that was read: the identity is of the file, not the name.
    const std::string a = folder_ + "/a.bmp";
    FileIdentity before;
    ASSERT_TRUE(ReadFileIdentity(a.c_str(), &before));
    const std::string b = folder_ + "/b.bmp";
    FileIdentity other;
    ASSERT_TRUE(ReadFileIdentity(b.c_str(), &other));
    // The second file exists before the first is removed, so the two numbers cannot coincide. A
    // file created after the removal could be given the freed number again.
    fs::remove(a);
    fs::rename(b, a);
    FileIdentity after;
    ASSERT_TRUE(ReadFileIdentity(a.c_str(), &after));
    // Renaming keeps the number, so the name a.bmp now leads to what was b.bmp.
    EXPECT_EQ(after.index, other.index);
    EXPECT_NE(after.index, before.index);
}

#if defined(__linux__)
// Two file systems of their own, made afresh: their first files have the
// same number (inode 2 on a new tmpfs), and only the volume tells them
// apart. Needs the right to mount (the tests run as root).
TEST_F(FileIdentityTest, FilesOfOneNumberOnTwoVolumesAreTwoFiles) {
    const std::string one = folder_ + "/one";
    const std::string two = folder_ + "/two";
    fs::create_directories(one);
    fs::create_directories(two);
    if (mount("tmpfs", one.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                     << "); run the tests as root to check files on two volumes";
    // A failure here is only noted: leaving the test now would leave the first mount behind.
    const bool second = mount("tmpfs", two.c_str(), "tmpfs", 0, "size=64k") == 0;
    const std::string a = one + "/a.bmp";
    const std::string b = two + "/a.bmp";
    FileIdentity first = {};
    FileIdentity other = {};
    // The chain stops at the first failure, so nothing is written when the second mount is
    // missing.
    const bool written = second && Write(a, "picture") && Write(b, "picture") &&
                         ReadFileIdentity(a.c_str(), &first) && ReadFileIdentity(b.c_str(), &other);
    // Must be asked while both volumes are mounted, as the paths lead to other places afterwards.
    const bool same = IsSameFile(a.c_str(), b.c_str());
    // Unmounting comes before the assertions, because a failed ASSERT leaves the test at once and
    // the mounts would outlive it. MNT_DETACH takes the volume out of the tree even if it is still
    // busy.
    if (second)
        umount2(two.c_str(), MNT_DETACH);
    umount2(one.c_str(), MNT_DETACH);
    ASSERT_TRUE(written);
    // Without equal numbers the index alone would tell the files apart, and the checks below would
    // prove nothing about the volume.
    ASSERT_EQ(first.index, other.index) << "the two first files were to share their number";
    EXPECT_NE(first.volume, other.volume);
    EXPECT_FALSE(same);
}
#endif

} // namespace

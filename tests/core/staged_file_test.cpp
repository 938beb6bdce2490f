// Staged files and the saves built on them: a failure never harms the file
// that was there, and leaves no temporary file behind.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "export/bmp_format.h"
#include "export/staged_file.h"
#include "test_support.h"

#if defined(__linux__)
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const std::vector<uint8_t> OldContent = {'o', 'l', 'd', '\n'};
const std::vector<uint8_t> NewContent = {'n', 'e', 'w', ' ', 'b', 'y', 't', 'e', 's'};

// True means that stdio accepted the bytes, not that they reached the disk: a short content may
// still sit in the stream's buffer. Errors that come later have to show up in the commit.
bool WriteAll(StagedFile* file, const std::vector<uint8_t>& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file->stream) == bytes.size();
}

TEST(StagedFile, NewTarget) {
    std::string folder = ScratchFolder();
    std::string target = folder + "/a.bmp";
    StagedFile file;
    ASSERT_EQ(BeginStagedFile(&file, target.c_str()), StagedFileDone);
    ASSERT_NE(file.stream, nullptr);
    // The temporary file lies in the target's folder; the target is not made
    // before the end.
    EXPECT_EQ(std::string(file.tempPath).rfind(folder + "/", 0), 0u) << file.tempPath;
    EXPECT_TRUE(FileExists(file.tempPath));
    EXPECT_FALSE(FileExists(target));
    ASSERT_TRUE(WriteAll(&file, NewContent));
    ASSERT_EQ(CommitStagedFile(&file, target.c_str(), false), StagedFileDone);
    // The commit closes the stream and clears the pointer, so nobody can write to or close it a
    // second time.
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_EQ(ReadWholeFile(target), NewContent);
    // Listing the whole folder, rather than looking for tempPath, also catches a leftover under
    // some other name.
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"a.bmp"});
}

TEST(StagedFile, ReplacesOnlyWhenAllowed) {
    // Both passes start from the same old file and stage the same bytes; only the flag given to
    // the commit differs. Each pass takes its own ScratchFolder call, and the last check needs
    // a.bmp to be the only entry.
    for (bool replace : {true, false}) {
        SCOPED_TRACE(replace);
        std::string folder = ScratchFolder();
        std::string target = folder + "/a.bmp";
        ASSERT_TRUE(WriteWholeFile(target, OldContent));
        StagedFile file;
        ASSERT_EQ(BeginStagedFile(&file, target.c_str()), StagedFileDone);
        ASSERT_TRUE(WriteAll(&file, NewContent));
        EXPECT_EQ(ReadWholeFile(target), OldContent) << "untouched while staged";
        EXPECT_EQ(CommitStagedFile(&file, target.c_str(), replace),
                  replace ? StagedFileDone : StagedFileTargetExists);
        EXPECT_EQ(ReadWholeFile(target), replace ? NewContent : OldContent);
        // Holds for the refused commit too: when the target exists and may not be replaced, the
        // commit itself removes the temporary file, and the caller need not abandon it.
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"a.bmp"});
    }
}

TEST(StagedFile, AbandonRemovesTheTemporaryFile) {
    std::string folder = ScratchFolder();
    std::string target = folder + "/a.bmp";
    ASSERT_TRUE(WriteWholeFile(target, OldContent));
    StagedFile file;
    ASSERT_EQ(BeginStagedFile(&file, target.c_str()), StagedFileDone);
    ASSERT_TRUE(WriteAll(&file, NewContent));
    // Abandoning takes no target path: it closes the stream and removes the file named in
    // tempPath, so the old content cannot be touched.
    AbandonStagedFile(&file);
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_EQ(ReadWholeFile(target), OldContent);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"a.bmp"});
}

TEST(StagedFile, TwoAtOnceGetTheirOwnNames) {
    std::string folder = ScratchFolder();
    std::string target = folder + "/a.bmp";
    StagedFile first;
    StagedFile second;
    ASSERT_EQ(BeginStagedFile(&first, target.c_str()), StagedFileDone);
    ASSERT_EQ(BeginStagedFile(&second, target.c_str()), StagedFileDone);
    // Both were begun for the same target while neither was finished. A shared temporary name
    // would let one writer overwrite the other's bytes.
    EXPECT_STRNE(first.tempPath, second.tempPath);
    ASSERT_TRUE(WriteAll(&first, OldContent));
    ASSERT_TRUE(WriteAll(&second, NewContent));
    EXPECT_EQ(CommitStagedFile(&first, target.c_str(), false), StagedFileDone);
    // Whether the target exists is decided at the commit, not at the begin. Neither file existed
    // when the second was begun, yet it is refused because the first has been moved into place
    // since.
    EXPECT_EQ(CommitStagedFile(&second, target.c_str(), false), StagedFileTargetExists);
    EXPECT_EQ(ReadWholeFile(target), OldContent);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"a.bmp"});
}

TEST(StagedFile, MissingFolder) {
    std::string folder = ScratchFolder();
    std::string target = folder + "/no such folder/a.bmp";
    StagedFile file;
    EXPECT_EQ(BeginStagedFile(&file, target.c_str()), StagedFileOpenFailed);
    // After a failed begin the stream is null, so there is nothing to commit or abandon.
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_TRUE(FolderEntries(folder).empty());
}

TEST(StagedFile, PathTooLongForTheTemporaryName) {
    std::string folder = ScratchFolder();
    // The file name alone is as long as the tempPath array. With the folder and slash in front, no
    // temporary path in that folder can fit, and the begin has to fail instead of cutting the path
    // short.
    std::string target = folder + "/" + std::string(sizeof(StagedFile::tempPath), 'x');
    StagedFile file;
    EXPECT_EQ(BeginStagedFile(&file, target.c_str()), StagedFileOpenFailed);
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_TRUE(FolderEntries(folder).empty());
}

// A target that is a folder cannot be replaced by a file: the move fails
// after every byte was written, and the temporary file goes.
TEST(StagedFile, MoveFails) {
    std::string folder = ScratchFolder();
    std::string target = folder + "/taken";
    std::filesystem::create_directory(target);
    // The file inside gives the test something to read back, to show that the failed move left the
    // folder's content alone.
    ASSERT_TRUE(WriteWholeFile(target + "/inside", OldContent));
    StagedFile file;
    ASSERT_EQ(BeginStagedFile(&file, target.c_str()), StagedFileDone);
    ASSERT_TRUE(WriteAll(&file, NewContent));
    EXPECT_EQ(CommitStagedFile(&file, target.c_str(), true), StagedFileWriteFailed);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"taken"});
    EXPECT_EQ(ReadWholeFile(target + "/inside"), OldContent);
}

// A small BMP for the saves below.
struct SmallPicture {
    std::vector<uint8_t> info;
    std::vector<uint8_t> bits;
};

// Builds a 24-bit top-down picture, so there is no colour table behind the 40-byte header. The
// rows are padded to four bytes: width 8 gives 24 bytes a row, and 4 rows give 96. The header
// stores the height as a negative number, while the saves below are passed it as a positive one.
SmallPicture MakePicture(int32_t width, int32_t height) {
    SmallPicture picture;
    picture.info.resize(BitmapInfoHeaderSize);
    PutBitmapInfoHeader(picture.info.data(), width, height, 24, true);
    picture.bits.resize(size_t(SurfaceRowSize(width, 24)) * size_t(height), 0x5A);
    return picture;
}

TEST(SaveBmpFile, Statuses) {
    std::string folder = ScratchFolder();
    SmallPicture picture = MakePicture(8, 4);
    std::string target = folder + "/a.bmp";
    EXPECT_EQ(SaveBmpFile(target.c_str(), picture.info.data(), picture.bits.data(), 4, false),
              BmpSaved);
    std::vector<uint8_t> first = ReadWholeFile(target);
    // 54 bytes are the 14-byte file header plus the 40-byte info header; 96 are the four rows of
    // 24.
    EXPECT_EQ(first.size(), 54u + 96u);

    SmallPicture other = MakePicture(4, 4);
    EXPECT_EQ(SaveBmpFile(target.c_str(), other.info.data(), other.bits.data(), 4, false),
              BmpTargetExists);
    // Comparing content, not just size, shows that the refused save wrote nothing into the target.
    // The second picture has another size so that the replacing save can be told apart from this
    // one.
    EXPECT_EQ(ReadWholeFile(target), first);
    EXPECT_EQ(SaveBmpFile(target.c_str(), other.info.data(), other.bits.data(), 4, true), BmpSaved);
    EXPECT_EQ(ReadWholeFile(target).size(), 54u + 48u);

    std::string missing = folder + "/missing/a.bmp";
    EXPECT_EQ(SaveBmpFile(missing.c_str(), other.info.data(), other.bits.data(), 4, true),
              BmpOpenFailed);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"a.bmp"});
    // Offset 8 is biHeight. The file stores it positive, so the save changes the caller's header
    // for a while. After the refusal, the replacement and the failed open it must be back at -4.
    EXPECT_EQ(int32_t(Le32At(other.info, 8)), -4);
}

#if defined(__linux__)
// A failed final flush is a failure: the stream is swapped for /dev/full,
// where the buffered bytes cannot go.
TEST(StagedFile, FailedCloseIsAWriteFailure) {
    std::string folder = ScratchFolder();
    std::string target = folder + "/a.bmp";
    ASSERT_TRUE(WriteWholeFile(target, OldContent));
    StagedFile file;
    ASSERT_EQ(BeginStagedFile(&file, target.c_str()), StagedFileDone);
    // The real stream is closed first so that it does not leak. The empty temporary file stays on
    // disk under tempPath, which the failing commit still has to remove.
    std::fclose(file.stream);
    file.stream = std::fopen("/dev/full", "wb");
    ASSERT_NE(file.stream, nullptr);
    ASSERT_TRUE(WriteAll(&file, NewContent)) << "held in the stream's buffer";
    // Nothing was refused until now, so the commit has to check the result of closing before it
    // moves the file. Ignoring it would replace the old content with an empty file and report
    // success.
    EXPECT_EQ(CommitStagedFile(&file, target.c_str(), true), StagedFileWriteFailed);
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_EQ(ReadWholeFile(target), OldContent);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"a.bmp"});
}

TEST(StagedFile, FinishedFileHasTheUsualPermissions) {
    std::string folder = ScratchFolder();
    std::string target = folder + "/a.bmp";
    // The mask belongs to the whole process, so the old one is kept and put back. With 022, a file
    // created as 0666 ends as 0644; a temporary file left at a private 0600 would fail the check
    // below.
    mode_t mask = umask(022);
    StagedFile file;
    ASSERT_EQ(BeginStagedFile(&file, target.c_str()), StagedFileDone);
    ASSERT_EQ(CommitStagedFile(&file, target.c_str(), true), StagedFileDone);
    umask(mask);
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// Folders on a mount of their own: read-only, or a disk that fills. These
// need the right to mount (the tests run as root); without it they skip.
class MountedFolder : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char base[] = "/tmp/qmg_core_XXXXXX";
        ASSERT_NE(mkdtemp(base), nullptr);
        root = base;
        source = root + "/source";
        mounted = root + "/mounted";
        std::filesystem::create_directories(source);
        std::filesystem::create_directories(mounted);
    }

    // Unmounting comes before the removal. Otherwise remove_all would walk into the mount and
    // could not delete the folder it is mounted on. gtest also runs this after a skipped or failed
    // test body, which is why it relies on isMounted.
    void TearDown() override {
        if (isMounted)
            umount2(mounted.c_str(), MNT_DETACH);
        // With an error_code the removal reports trouble without throwing, so cleaning up cannot
        // fail a test.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Returns false, the test then skipping, where mounting is not allowed.
    bool MountReadOnly() {
        // Two calls are needed: Linux does not apply the read-only flag while it makes a bind
        // mount, only when that mount is remounted.
        if (mount(source.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        // Set before the remount, so that TearDown still undoes the bind when only the second step
        // fails.
        isMounted = true;
        return mount(nullptr, mounted.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                     nullptr) == 0;
    }

    // The size goes into the tmpfs mount options as it stands: "64k" becomes "size=64k". False
    // means nothing was mounted, and the test then skips.
    bool MountSmallDisk(const char* size) {
        std::string options = std::string("size=") + size;
        if (mount("tmpfs", mounted.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return false;
        isMounted = true;
        return true;
    }

    std::string root;
    std::string source;
    std::string mounted;
    bool isMounted = false;
};

TEST_F(MountedFolder, ReadOnly) {
    // Written through the source folder before the mount; the same file then shows up under the
    // read-only one.
    ASSERT_TRUE(WriteWholeFile(source + "/a.bmp", OldContent));
    if (!MountReadOnly())
        GTEST_SKIP() << "cannot mount a read-only folder here (" << std::strerror(errno)
                     << "); run the tests as root to check saving into one";
    std::string target = mounted + "/a.bmp";
    SmallPicture picture = MakePicture(8, 4);
    // Replacing is allowed and the target exists, but the temporary file has to be created in the
    // same folder. The save therefore fails at the open, before any pixel is written.
    EXPECT_EQ(SaveBmpFile(target.c_str(), picture.info.data(), picture.bits.data(), 4, true),
              BmpOpenFailed);
    EXPECT_EQ(ReadWholeFile(target), OldContent);
    EXPECT_EQ(FolderEntries(mounted), std::vector<std::string>{"a.bmp"});
    EXPECT_EQ(int32_t(Le32At(picture.info, 8)), -4);
}

// The disk fills during the rows: the save fails, the old file stays whole
// and the partial temporary file is gone, its space free again.
TEST_F(MountedFolder, DiskFull) {
    if (!MountSmallDisk("64k"))
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "); run the tests as root to check a disk that fills";
    std::string target = mounted + "/a.bmp";
    ASSERT_TRUE(WriteWholeFile(target, OldContent));
    SmallPicture picture = MakePicture(256, 256); // 192 KiB of pixels
    EXPECT_EQ(SaveBmpFile(target.c_str(), picture.info.data(), picture.bits.data(), 256, true),
              BmpWriteFailed);
    EXPECT_EQ(ReadWholeFile(target), OldContent);
    EXPECT_EQ(FolderEntries(mounted), std::vector<std::string>{"a.bmp"});
    // Here the failure comes in the middle of the rows, after the height was changed for the file;
    // it must be restored on this path as well.
    EXPECT_EQ(int32_t(Le32At(picture.info, 8)), -256);

    // Room for a small picture again once the partial file is gone.
    SmallPicture small = MakePicture(16, 16);
    // 16 pixels make rows of 48 bytes, 822 bytes in all. The partial file had used up the disk, so
    // this can only succeed if its space was released.
    EXPECT_EQ(SaveBmpFile(target.c_str(), small.info.data(), small.bits.data(), 16, true),
              BmpSaved);
    EXPECT_EQ(ReadWholeFile(target).size(), 54u + 48u * 16u);
}

// The buffered bytes fit the disk and only the final flush fails.
TEST_F(MountedFolder, DiskFullAtTheLastFlush) {
    if (!MountSmallDisk("64k"))
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "); run the tests as root to check a disk that fills";
    std::string target = mounted + "/a.bmp";
    ASSERT_TRUE(WriteWholeFile(target, OldContent));
    // 384 bytes a row times 200 is 76800, more than the 64 KiB disk holds. The stream buffer has
    // to be larger than the whole file: with a smaller one the rows themselves would fail with the
    // same status, and the test would pass without reaching the last flush.
    SmallPicture picture = MakePicture(128, 200); // 75 KiB, under the stream buffer
    EXPECT_EQ(SaveBmpFile(target.c_str(), picture.info.data(), picture.bits.data(), 200, true),
              BmpWriteFailed);
    EXPECT_EQ(ReadWholeFile(target), OldContent);
    EXPECT_EQ(FolderEntries(mounted), std::vector<std::string>{"a.bmp"});
}
#endif

} // namespace

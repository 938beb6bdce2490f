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

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#endif

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const std::vector<uint8_t> OldContent = {'o', 'l', 'd', '\n'};
const std::vector<uint8_t> NewContent = {'n', 'e', 'w', ' ', 'b', 'y', 't', 'e', 's'};

bool WriteAll(StagedFile* file, const std::vector<uint8_t>& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file->stream) == bytes.size();
}

TEST(StagedFile, NewTarget) {
    std::string folder = ScratchFolder();
    std::string target = folder + "/a.bmp";
    StagedFile file;
    ASSERT_EQ(BeginStagedFile(&file, target.c_str(), false), StagedFileDone);
    ASSERT_NE(file.stream, nullptr);
    // The temporary file lies in the target's folder under a short name of
    // its own, or where the system allows, has no name before the end; the
    // target is not made before the end.
    std::string temp = file.tempPath;
    if (file.unnamed) {
        EXPECT_TRUE(temp.empty()) << temp;
        EXPECT_TRUE(FolderEntries(folder).empty());
    } else {
        EXPECT_EQ(temp.rfind(folder + "/", 0), 0u) << temp;
        EXPECT_LE(temp.size() - folder.size(), 16u) << temp;
        EXPECT_TRUE(FileExists(temp));
    }
    EXPECT_FALSE(FileExists(target));
    ASSERT_TRUE(WriteAll(&file, NewContent));
    ASSERT_EQ(CommitStagedFile(&file), StagedFileDone);
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_EQ(ReadWholeFile(target), NewContent);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"a.bmp"});
}

// Without leave to replace, an existing file is refused before anything is
// made; with it, replaced only at the end.
TEST(StagedFile, ReplacesOnlyWhenAllowed) {
    std::string folder = ScratchFolder();
    std::string target = folder + "/a.bmp";
    ASSERT_TRUE(WriteWholeFile(target, OldContent));
    StagedFile file;
    EXPECT_EQ(CheckStagedTarget(target.c_str(), false), StagedFileTargetExists);
    EXPECT_EQ(BeginStagedFile(&file, target.c_str(), false), StagedFileTargetExists);
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"a.bmp"});

    EXPECT_EQ(CheckStagedTarget(target.c_str(), true), StagedFileDone);
    ASSERT_EQ(BeginStagedFile(&file, target.c_str(), true), StagedFileDone);
    ASSERT_TRUE(WriteAll(&file, NewContent));
    EXPECT_EQ(ReadWholeFile(target), OldContent) << "untouched while staged";
    EXPECT_EQ(CommitStagedFile(&file), StagedFileDone);
    EXPECT_EQ(ReadWholeFile(target), NewContent);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"a.bmp"});
}

TEST(StagedFile, AbandonRemovesTheTemporaryFile) {
    std::string folder = ScratchFolder();
    std::string target = folder + "/a.bmp";
    ASSERT_TRUE(WriteWholeFile(target, OldContent));
    StagedFile file;
    ASSERT_EQ(BeginStagedFile(&file, target.c_str(), true), StagedFileDone);
    ASSERT_TRUE(WriteAll(&file, NewContent));
    AbandonStagedFile(&file);
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_EQ(ReadWholeFile(target), OldContent);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"a.bmp"});
}

// A watch that writes down what it is told, and whether the temporary file
// is there when a change is done; it refuses every file while `refusing`.
struct WatchLog {
    std::vector<std::string> events;
    bool refusing = false;
};
WatchLog Log;

bool LogMaking(StagedFile* file) {
    Log.events.push_back(file->watchSlot == -1 ? "making" : "making a watched file");
    return !Log.refusing;
}

void LogChanging(StagedFile*) {
    Log.events.push_back("changing");
}

void LogChanged(StagedFile* file) {
    const bool there = file->tempPath[0] != '\0' && FileExists(file->tempPath);
    Log.events.push_back(there ? "changed, temporary file there" : "changed, none");
}

const StagedFileWatch LoggingWatch = {LogMaking, LogChanging, LogChanged};

struct WatchedScope {
    explicit WatchedScope(bool refusing) {
        Log = WatchLog();
        Log.refusing = refusing;
        WatchStagedFiles(&LoggingWatch);
    }
    ~WatchedScope() { WatchStagedFiles(nullptr); }
};

// The watch is told of each temporary file before it is made and once it
// is there, and before and after it is moved or removed; a file it refuses
// is not made. A replaced target always has a named temporary file.
TEST(StagedFile, WatchIsToldOfEachTemporaryFile) {
    const std::vector<std::string> madeAndGone = {"making", "changed, temporary file there",
                                                  "changing", "changed, none"};
    const struct {
        const char* name;
        bool refusing;
        bool commit;
        StagedFileStatus begun;
        std::vector<std::string> events;
        const std::vector<uint8_t>& content;
    } cases[] = {
        {"committed", false, true, StagedFileDone, madeAndGone, NewContent},
        {"abandoned", false, false, StagedFileDone, madeAndGone, OldContent},
        {"refused", true, false, StagedFileOpenFailed, {"making", "changed, none"}, OldContent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = ScratchFolder();
        std::string target = folder + "/a.bmp";
        ASSERT_TRUE(WriteWholeFile(target, OldContent));
        WatchedScope watched(c.refusing);
        StagedFile file;
        ASSERT_EQ(BeginStagedFile(&file, target.c_str(), true), c.begun);
        if (c.begun == StagedFileDone) {
            ASSERT_TRUE(WriteAll(&file, NewContent));
            if (c.commit)
                EXPECT_EQ(CommitStagedFile(&file), StagedFileDone);
            else
                AbandonStagedFile(&file);
        }
        EXPECT_EQ(Log.events, c.events);
        EXPECT_EQ(ReadWholeFile(target), c.content);
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"a.bmp"});
    }
}

TEST(StagedFile, AbandonedNewTargetLeavesNothing) {
    std::string folder = ScratchFolder();
    std::string target = folder + "/a.bmp";
    StagedFile file;
    ASSERT_EQ(BeginStagedFile(&file, target.c_str(), false), StagedFileDone);
    ASSERT_TRUE(WriteAll(&file, NewContent));
    AbandonStagedFile(&file);
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_TRUE(FolderEntries(folder).empty());
}

// A target made by someone else while the file was staged is not replaced.
TEST(StagedFile, TwoAtOnceGetTheirOwnNames) {
    std::string folder = ScratchFolder();
    std::string target = folder + "/a.bmp";
    StagedFile first;
    StagedFile second;
    ASSERT_EQ(BeginStagedFile(&first, target.c_str(), false), StagedFileDone);
    ASSERT_EQ(BeginStagedFile(&second, target.c_str(), false), StagedFileDone);
    if (!first.unnamed) {
        EXPECT_STRNE(first.tempPath, second.tempPath);
    }
    ASSERT_TRUE(WriteAll(&first, OldContent));
    ASSERT_TRUE(WriteAll(&second, NewContent));
    EXPECT_EQ(CommitStagedFile(&first), StagedFileDone);
    EXPECT_EQ(CommitStagedFile(&second), StagedFileTargetExists);
    EXPECT_EQ(ReadWholeFile(target), OldContent);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"a.bmp"});
}

TEST(StagedFile, MissingFolder) {
    std::string folder = ScratchFolder();
    std::string target = folder + "/no such folder/a.bmp";
    StagedFile file;
    EXPECT_EQ(BeginStagedFile(&file, target.c_str(), true), StagedFileOpenFailed);
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_TRUE(FolderEntries(folder).empty());
}

TEST(StagedFile, PathTooLong) {
    std::string folder = ScratchFolder();
    std::string target = folder + "/" + std::string(sizeof(StagedFile::tempPath), 'x');
    StagedFile file;
    EXPECT_EQ(BeginStagedFile(&file, target.c_str(), true), StagedFileOpenFailed);
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_TRUE(FolderEntries(folder).empty());
}

// A folder named like the target is never replaced, with leave or without,
// and is refused before any byte is written.
TEST(StagedFile, FolderIsNotReplaceable) {
    std::string folder = ScratchFolder();
    std::string target = folder + "/taken";
    std::filesystem::create_directory(target);
    ASSERT_TRUE(WriteWholeFile(target + "/inside", OldContent));
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        StagedFile file;
        EXPECT_EQ(CheckStagedTarget(target.c_str(), replace), StagedFileTargetNotReplaceable);
        EXPECT_EQ(BeginStagedFile(&file, target.c_str(), replace), StagedFileTargetNotReplaceable);
        EXPECT_EQ(file.stream, nullptr);
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"taken"});
        EXPECT_EQ(ReadWholeFile(target + "/inside"), OldContent);
    }
}

// Names up to the longest a folder entry may have (255 bytes on Linux, and
// kept under Windows' 260-character paths here) can be staged, because the
// temporary name does not grow with them.
TEST(StagedFile, LongestNames) {
    std::string folder = ScratchFolder();
#if defined(_WIN32)
    const size_t longest = 250;
#else
    const size_t longest = 255;
#endif
    for (size_t length : {size_t(245), size_t(250), longest}) {
        SCOPED_TRACE(length);
        std::string target = folder + "/" + std::string(length, 'n');
        StagedFile file;
        ASSERT_EQ(BeginStagedFile(&file, target.c_str(), true), StagedFileDone);
        ASSERT_TRUE(WriteAll(&file, NewContent));
        ASSERT_EQ(CommitStagedFile(&file), StagedFileDone);
        EXPECT_EQ(ReadWholeFile(target), NewContent);
        std::filesystem::remove(target);
    }
    EXPECT_TRUE(FolderEntries(folder).empty());
}

#if defined(_WIN32)
// Files that a move could not replace are refused before anything is
// written: one marked read-only, and one held open by a program that shares
// neither reading nor writing nor deleting.
TEST(StagedFile, WindowsFilesThatCannotBeReplaced) {
    std::string folder = ScratchFolder();
    std::string readOnly = folder + "/read only.bmp";
    ASSERT_TRUE(WriteWholeFile(readOnly, OldContent));
    ASSERT_EQ(_chmod(readOnly.c_str(), _S_IREAD), 0);
    std::string held = folder + "/held.bmp";
    ASSERT_TRUE(WriteWholeFile(held, OldContent));
    int holder = _sopen(held.c_str(), _O_RDWR | _O_BINARY, _SH_DENYRW);
    ASSERT_GE(holder, 0);

    for (const std::string& target : {readOnly, held}) {
        SCOPED_TRACE(target);
        StagedFile file;
        EXPECT_EQ(BeginStagedFile(&file, target.c_str(), true), StagedFileTargetNotReplaceable);
        EXPECT_EQ(file.stream, nullptr);
        EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"held.bmp", "read only.bmp"}));
    }
    _close(holder);
    _chmod(readOnly.c_str(), _S_IREAD | _S_IWRITE);
    EXPECT_EQ(ReadWholeFile(readOnly), OldContent);
    EXPECT_EQ(ReadWholeFile(held), OldContent);
}
#endif

// A small BMP for the saves below.
struct SmallPicture {
    std::vector<uint8_t> info;
    std::vector<uint8_t> bits;
};

SmallPicture MakePicture(int32_t width, int32_t height) {
    SmallPicture picture;
    picture.info.resize(BitmapInfoHeaderSize);
    PutSurfaceBitmapInfo(picture.info.data(), width, height, 24, true, nullptr);
    picture.bits.resize(size_t(SurfaceRowSize(width, 24)) * size_t(height), 0x5A);
    return picture;
}

TEST(SaveBmpFile, Statuses) {
    std::string folder = ScratchFolder();
    SmallPicture picture = MakePicture(8, 4);
    std::string target = folder + "/a.bmp";
    EXPECT_EQ(SaveBmpFile(target.c_str(), picture.info.data(), picture.bits.data(), 4, false),
              StagedFileDone);
    std::vector<uint8_t> first = ReadWholeFile(target);
    EXPECT_EQ(first.size(), 54u + 96u);

    SmallPicture other = MakePicture(4, 4);
    EXPECT_EQ(SaveBmpFile(target.c_str(), other.info.data(), other.bits.data(), 4, false),
              StagedFileTargetExists);
    EXPECT_EQ(ReadWholeFile(target), first);
    EXPECT_EQ(SaveBmpFile(target.c_str(), other.info.data(), other.bits.data(), 4, true),
              StagedFileDone);
    EXPECT_EQ(ReadWholeFile(target).size(), 54u + 48u);

    std::string missing = folder + "/missing/a.bmp";
    EXPECT_EQ(SaveBmpFile(missing.c_str(), other.info.data(), other.bits.data(), 4, true),
              StagedFileOpenFailed);
    std::string taken = folder + "/taken.bmp";
    std::filesystem::create_directory(taken);
    EXPECT_EQ(SaveBmpFile(taken.c_str(), other.info.data(), other.bits.data(), 4, true),
              StagedFileTargetNotReplaceable);
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"a.bmp", "taken.bmp"}));
    EXPECT_TRUE(FolderEntries(taken).empty());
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
    ASSERT_EQ(BeginStagedFile(&file, target.c_str(), true), StagedFileDone);
    std::fclose(file.stream);
    file.stream = std::fopen("/dev/full", "wb");
    ASSERT_NE(file.stream, nullptr);
    ASSERT_TRUE(WriteAll(&file, NewContent)) << "held in the stream's buffer";
    EXPECT_EQ(CommitStagedFile(&file), StagedFileWriteFailed);
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_EQ(ReadWholeFile(target), OldContent);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"a.bmp"});
}

TEST(StagedFile, FinishedFileHasTheUsualPermissions) {
    std::string folder = ScratchFolder();
    std::string target = folder + "/a.bmp";
    mode_t mask = umask(022);
    StagedFile file;
    ASSERT_EQ(BeginStagedFile(&file, target.c_str(), true), StagedFileDone);
    ASSERT_EQ(CommitStagedFile(&file), StagedFileDone);
    umask(mask);
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// The replacement keeps the permission bits of the file it replaces, not
// those of a new file.
TEST(StagedFile, ReplacementKeepsThePermissions) {
    std::string folder = ScratchFolder();
    std::string target = folder + "/a.bmp";
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0755)}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(WriteWholeFile(target, OldContent));
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        StagedFile file;
        ASSERT_EQ(BeginStagedFile(&file, target.c_str(), true), StagedFileDone);
        ASSERT_TRUE(WriteAll(&file, NewContent));
        ASSERT_EQ(CommitStagedFile(&file), StagedFileDone);
        struct stat info;
        ASSERT_EQ(stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(ReadWholeFile(target), NewContent);
    }
}

// A link is followed: the file it names is replaced through a temporary
// file in that file's folder, and the link stays a link.
TEST(StagedFile, LinkIsFollowed) {
    std::string folder = ScratchFolder();
    std::filesystem::create_directory(folder + "/real");
    std::string real = folder + "/real/a.bmp";
    ASSERT_TRUE(WriteWholeFile(real, OldContent));
    std::string link = folder + "/link.bmp";
    ASSERT_EQ(symlink("real/a.bmp", link.c_str()), 0);

    StagedFile file;
    EXPECT_EQ(BeginStagedFile(&file, link.c_str(), false), StagedFileTargetExists);
    ASSERT_EQ(BeginStagedFile(&file, link.c_str(), true), StagedFileDone);
    EXPECT_EQ(std::filesystem::path(file.tempPath).parent_path(),
              std::filesystem::canonical(folder + "/real"));
    ASSERT_TRUE(WriteAll(&file, NewContent));
    ASSERT_EQ(CommitStagedFile(&file), StagedFileDone);
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadWholeFile(real), NewContent);
    EXPECT_EQ(FolderEntries(folder + "/real"), std::vector<std::string>{"a.bmp"});
}

// A link that names nothing is refused, and nothing is made where it points.
TEST(StagedFile, DanglingLinkIsNotReplaceable) {
    std::string folder = ScratchFolder();
    std::string link = folder + "/link.bmp";
    ASSERT_EQ(symlink("missing.bmp", link.c_str()), 0);
    for (bool replace : {false, true}) {
        StagedFile file;
        EXPECT_EQ(BeginStagedFile(&file, link.c_str(), replace), StagedFileTargetNotReplaceable);
        EXPECT_EQ(file.stream, nullptr);
    }
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"link.bmp"});
}

// A FIFO is written straight through, with no temporary file, whether or
// not replacing was asked for, and stays a FIFO.
TEST(StagedFile, FifoIsWrittenThrough) {
    std::string folder = ScratchFolder();
    std::string fifo = folder + "/pipe.bmp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        // The reader's end, opened without waiting, lets the writer's open
        // go through at once.
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        StagedFile file;
        ASSERT_EQ(BeginStagedFile(&file, fifo.c_str(), replace), StagedFileDone);
        EXPECT_TRUE(file.direct);
        EXPECT_STREQ(file.tempPath, "");
        ASSERT_TRUE(WriteAll(&file, NewContent));
        ASSERT_EQ(CommitStagedFile(&file), StagedFileDone);
        std::vector<uint8_t> received(64);
        ssize_t got = read(reader, received.data(), received.size());
        close(reader);
        ASSERT_GE(got, 0);
        received.resize(size_t(got));
        EXPECT_EQ(received, NewContent);
        struct stat info;
        ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
    }
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"pipe.bmp"});
}

// Folders on a mount of their own: read-only, or a disk that fills. These
// need the right to mount (the tests run as root); without it they skip.
class MountedFolder : public testing::Test {
  protected:
    void SetUp() override {
        char base[] = "/tmp/qmg_core_XXXXXX";
        ASSERT_NE(mkdtemp(base), nullptr);
        root = base;
        source = root + "/source";
        mounted = root + "/mounted";
        std::filesystem::create_directories(source);
        std::filesystem::create_directories(mounted);
    }

    void TearDown() override {
        if (isMounted)
            umount2(mounted.c_str(), MNT_DETACH);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Returns false, the test then skipping, where mounting is not allowed.
    bool MountReadOnly() {
        if (mount(source.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        isMounted = true;
        return mount(nullptr, mounted.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                     nullptr) == 0;
    }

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
    ASSERT_TRUE(WriteWholeFile(source + "/a.bmp", OldContent));
    if (!MountReadOnly())
        GTEST_SKIP() << "cannot mount a read-only folder here (" << std::strerror(errno)
                     << "); run the tests as root to check saving into one";
    std::string target = mounted + "/a.bmp";
    SmallPicture picture = MakePicture(8, 4);
    EXPECT_EQ(SaveBmpFile(target.c_str(), picture.info.data(), picture.bits.data(), 4, true),
              StagedFileOpenFailed);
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
              StagedFileWriteFailed);
    EXPECT_EQ(ReadWholeFile(target), OldContent);
    EXPECT_EQ(FolderEntries(mounted), std::vector<std::string>{"a.bmp"});
    EXPECT_EQ(int32_t(Le32At(picture.info, 8)), -256);

    // Room for a small picture again once the partial file is gone.
    SmallPicture small = MakePicture(16, 16);
    EXPECT_EQ(SaveBmpFile(target.c_str(), small.info.data(), small.bits.data(), 16, true),
              StagedFileDone);
    EXPECT_EQ(ReadWholeFile(target).size(), 54u + 48u * 16u);
}

// The buffered bytes fit the disk and only the final flush fails.
TEST_F(MountedFolder, DiskFullAtTheLastFlush) {
    if (!MountSmallDisk("64k"))
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "); run the tests as root to check a disk that fills";
    std::string target = mounted + "/a.bmp";
    ASSERT_TRUE(WriteWholeFile(target, OldContent));
    SmallPicture picture = MakePicture(128, 200); // 75 KiB, under the stream buffer
    EXPECT_EQ(SaveBmpFile(target.c_str(), picture.info.data(), picture.bits.data(), 200, true),
              StagedFileWriteFailed);
    EXPECT_EQ(ReadWholeFile(target), OldContent);
    EXPECT_EQ(FolderEntries(mounted), std::vector<std::string>{"a.bmp"});
}
#endif

} // namespace

// Output names of qmgtool (the viewer's save names, in the source's folder
// or another one) and reading an input whole.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "base/error_text.h"
#include "export/path_split.h"
#include "export/save_name.h"
#include "tools/formats/large_block.h"
#include "tools/qmgtool/tool_files.h"

namespace {

std::string OutputPath(const char* source, const char* folder, const char* extension = ".BMP") {
    std::string out;
    if (!MakeOutputPath(&out, source, folder, extension))
        return "(refused)";
    return out;
}

// The separator put between a folder given with -d and the name.
#ifdef _WIN32
#define SEPARATOR "\\"
#else
#define SEPARATOR "/"
#endif

TEST(ToolFiles, OutputNames) {
    struct Case {
        const char* source;
        const char* folder;
        const char* expected;
    };
    const Case cases[] = {
        {"a.QMG", nullptr, "a.BMP"},
        {"pics/a.qmg", nullptr, "pics/a.BMP"},
        {"pics/a.b.QMG", nullptr, "pics/a.b.BMP"},
        {"pics.d/cat", nullptr, "pics.d/cat.BMP"},
        {"/x/.QMG", nullptr, "/x/.BMP"},
        {"pics/a.QMG", "out", "out" SEPARATOR "a.BMP"},
        {"pics/a.QMG", "out/", "out/a.BMP"},
        {"pics/a.QMG", "/", "/a.BMP"},
        {"a.QMG", "out.d", "out.d" SEPARATOR "a.BMP"},
#ifdef _WIN32
        {"C:\\pics\\a.QMG", nullptr, "C:\\pics\\a.BMP"},
        {"C:a.QMG", nullptr, "C:a.BMP"},
        {"pics\\sub/a.QMG", nullptr, "pics\\sub/a.BMP"},
        {"pics\\a.QMG", "D:\\out", "D:\\out\\a.BMP"},
        {"pics\\a.QMG", "D:\\out\\", "D:\\out\\a.BMP"},
        {"pics\\a.QMG", "D:", "D:a.BMP"},
#else
        // On Linux '\' and ':' are parts of a name like any other byte.
        {"C:\\pics\\a.QMG", nullptr, "C:\\pics\\a.BMP"},
        {"pics\\a.QMG", "out", "out/pics\\a.BMP"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(OutputPath(c.source, c.folder), c.expected);
    }
    EXPECT_EQ(OutputPath("d/a.BMP", nullptr, ".QMG"), "d/a.QMG");
}

// Within the viewer's limits the name is exactly the save name that the
// viewer proposes for the same source.
TEST(ToolFiles, OutputNameIsTheViewersSaveName) {
    for (const char* source : {"a.QMG", "dir/x.y.z", "a/b.c/d", "/abs/p.QMG", "x.", "C:\\x\\y.q"}) {
        SCOPED_TRACE(source);
        char savePath[PathBufferSize];
        std::snprintf(savePath, sizeof savePath, "%s", source);
        MakeSavePath(savePath, sizeof savePath, source, ".BMP", 1, 1, ProgramPathSyntax());
        EXPECT_EQ(OutputPath(source, nullptr), savePath);
    }
}

TEST(ToolFiles, ALongFolderStaysWholeAndALongNameIsRefused) {
    std::string folder;
    for (int i = 0; i < 60; ++i)
        folder += "folder-of-forty-characters-in-its-name/";
    const std::string source = folder + "a.QMG";
    EXPECT_EQ(OutputPath(source.c_str(), nullptr), folder + "a.BMP");

    const std::string longName = "pics/" + std::string(300, 'n') + ".QMG";
    EXPECT_EQ(OutputPath(longName.c_str(), nullptr), "(refused)");
    const std::string longExtension = "pics/a." + std::string(300, 'e');
    EXPECT_EQ(OutputPath(longExtension.c_str(), "out"), "(refused)");
}

TEST(ToolFiles, ReadWholeFile) {
    const char* path = "tool_files_test.tmp";
    FILE* stream = std::fopen(path, "wb");
    ASSERT_NE(stream, nullptr);
    std::fputs("0123456789", stream);
    std::fclose(stream);

    FileBytes file;
    ASSERT_EQ(ReadWholeFile(path, &file), ReadFileOk);
    EXPECT_EQ(file.size, 10u);
    EXPECT_EQ(std::memcmp(file.data, "0123456789", 10), 0);
    FreeFileBytes(&file);
    EXPECT_EQ(file.data, nullptr);
    std::remove(path);

    EXPECT_EQ(ReadWholeFile(path, &file), ReadFileOpenFailed);
    EXPECT_EQ(file.data, nullptr);
    // A folder is a file that cannot be opened, on every platform.
    EXPECT_EQ(ReadWholeFile(".", &file), ReadFileOpenFailed);
}

#ifndef _WIN32
// A FIFO with no writer is refused at once: an ordinary open would wait.
TEST(ToolFiles, FifoIsNotRead) {
    const char* path = "tool_files_fifo.qmg";
    std::remove(path);
    ASSERT_EQ(mkfifo(path, 0600), 0);
    FileBytes file;
    EXPECT_EQ(ReadWholeFile(path, &file), ReadFileNotRegular);
    EXPECT_EQ(file.data, nullptr);
    std::remove(path);
}
#endif

} // namespace

namespace {

// Small pictures come from the heap, large ones from their own mapping:
// both zero and fully writable, and released to null.
TEST(LargeBlock, ZeroedAtEverySize) {
    for (size_t size : {size_t(0), size_t(16), size_t(4) << 20, (size_t(9) << 20) + 12}) {
        SCOPED_TRACE(size);
        LargeBlock memory;
        ASSERT_TRUE(AllocateLargeBlock(&memory, size));
        ASSERT_NE(memory.bytes, nullptr);
        EXPECT_EQ(memory.size, size);
        size_t nonZero = 0;
        for (size_t i = 0; i < size; ++i)
            nonZero += memory.bytes[i] != 0;
        EXPECT_EQ(nonZero, 0u);
        std::memset(memory.bytes, 0xA5, size);
        FreeLargeBlock(&memory);
        EXPECT_EQ(memory.bytes, nullptr);
        FreeLargeBlock(&memory);
    }
}

} // namespace

/*
 * Reads and writes test files through the standard library, gives each running test a scratch
 * folder, and picks little-endian values out of byte vectors. File helpers report failure through
 * their results, while the folder functions and the value readers throw. Test data is looked up
 * under QMG_TEST_DATA_DIR and scratch folders are made under QMG_TEST_SCRATCH_DIR.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "export/bmp_format.h"

namespace fs = std::filesystem;

std::string DataPath(const std::string& relative) {
    return std::string(QMG_TEST_DATA_DIR) + "/" + relative;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path, bool* ok) {
    std::vector<uint8_t> bytes;
    FILE* stream = std::fopen(path.c_str(), "rb");
    // An empty file and one that cannot be opened both give an empty vector, so only *ok tells
    // them apart.
    if (ok != nullptr)
        *ok = stream != nullptr;
    if (stream == nullptr)
        return bytes;
    uint8_t block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, stream)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    if (ok != nullptr && std::ferror(stream))
        *ok = false;
    std::fclose(stream);
    return bytes;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* stream = std::fopen(path.c_str(), "wb");
    if (stream == nullptr)
        return false;
    bool whole = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    // fclose flushes the last buffered bytes, so a full disk may show only here. It runs even
    // after a short write, so the stream is closed either way.
    return std::fclose(stream) == 0 && whole;
}

bool FileExists(const std::string& path) {
    std::error_code error;
    // With the error argument a failed lookup gives false instead of throwing. A folder counts as
    // existing too.
    return fs::exists(fs::u8path(path), error);
}

std::vector<ManifestLine> ReadManifest(const std::string& folder) {
    return ReadCorpusManifest(QMG_TEST_DATA_DIR, folder);
}

std::vector<uint8_t> SurfaceBitmapInfo(const QmgPicture& picture) {
    std::vector<uint8_t> info(SurfaceBitmapInfoSize(picture.header.depth));
    // The depth must be the one that sized info above, since the buffer is written through a bare
    // pointer.
    PutSurfaceBitmapInfo(info.data(), int32_t(picture.header.width), int32_t(picture.header.height),
                         picture.header.depth, true,
                         picture.palette.empty() ? nullptr : picture.palette.data());
    return info;
}

std::string ScratchFolder() {
    // Must be called while a test runs: outside one, current_test_info() is null.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Parameterised tests have '/' in their names, which would make nested folders:
    // "Sizes/Decode.Run/3" becomes "Sizes_Decode.Run_3".
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string folder = std::string(QMG_TEST_SCRATCH_DIR) + "/" + name;
    // A missing folder is no error here. A second call in the same test gives the same folder and
    // empties it again.
    fs::remove_all(fs::u8path(folder));
    fs::create_directories(fs::u8path(folder));
    return folder;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    // Throws when the folder cannot be opened. The iteration order is unspecified, hence the sort
    // below.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t Le32At(const std::vector<uint8_t>& bytes, size_t at) {
    // at() throws when the value runs past the end, and widening before the shift keeps a high top
    // byte out of the sign bit of an int.
    return uint32_t(bytes.at(at)) | uint32_t(bytes.at(at + 1)) << 8 |
           uint32_t(bytes.at(at + 2)) << 16 | uint32_t(bytes.at(at + 3)) << 24;
}

uint16_t Le16At(const std::vector<uint8_t>& bytes, size_t at) {
    return uint16_t(bytes.at(at) | bytes.at(at + 1) << 8);
}

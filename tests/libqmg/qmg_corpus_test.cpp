// The corpus of tests/data through the library: golden pictures and the BMP
// files the viewer writes of them, malformed files, and every cut and byte
// flip of valid files.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "export/bmp_format.h"
#include "libqmg/qmg.h"
#include "tests/support/qmg_picture.h"
#include "test_support.h"

namespace {

std::vector<uint8_t> ReadCorpusFile(const std::string& folder, const std::string& name) {
    bool ok = false;
    std::vector<uint8_t> bytes = ReadWholeFile(DataPath(folder + "/" + name), &ok);
    EXPECT_TRUE(ok) << "cannot read " << DataPath(folder + "/" + name);
    return bytes;
}

// Decodes a file of an "ok" line and checks every field of the line; the
// BMP goes through the real save path into `scratch`.
void CheckDecodedLine(const std::string& folder, const ManifestLine& line,
                      const std::string& scratch) {
    ASSERT_EQ(line.fields.size(), 9u) << "malformed manifest line for " << line.file;
    std::vector<uint8_t> file = ReadCorpusFile(folder, line.file);
    QmgPicture picture;
    ASSERT_EQ(DecodeQmgFile(file.data(), file.size(), &picture), QMG_OK);
    EXPECT_EQ(std::to_string(picture.header.depth), line.fields[0]);
    EXPECT_EQ(std::to_string(picture.header.width), line.fields[1]);
    EXPECT_EQ(std::to_string(picture.header.height), line.fields[2]);

    qmg_summary summary = SummariseQmgFile(file.data(), file.size());
    EXPECT_EQ(std::to_string(summary.records), line.fields[3]);
    EXPECT_EQ(std::to_string(summary.pixels_covered), line.fields[4]);
    EXPECT_EQ(summary.partial_record ? "1" : "0", line.fields[5]);
    EXPECT_EQ(summary.runs_cut ? "1" : "0", line.fields[6]);

    EXPECT_EQ(HashText(Fnv1a64(picture.pixels.data(), picture.pixels.size())), line.fields[7]);

    std::vector<uint8_t> info = SurfaceBitmapInfo(picture);
    std::string output = scratch + "/" + line.file + ".bmp";
    ASSERT_EQ(SaveBmpFile(output.c_str(), info.data(), picture.pixels.data(),
                          int32_t(picture.header.height), true),
              StagedFileDone);
    std::vector<uint8_t> written = ReadWholeFile(output);
    EXPECT_EQ(HashText(Fnv1a64(written.data(), written.size())), line.fields[8]);
}

void CheckFolder(const std::string& folder) {
    std::vector<ManifestLine> lines = ReadManifest(folder);
    ASSERT_FALSE(lines.empty()) << "no manifest in " << DataPath(folder);
    std::string scratch = ScratchFolder();

    // Every file of the folder has its outcome in the manifest.
    std::set<std::string> listed;
    for (const ManifestLine& line : lines)
        listed.insert(line.file);
    for (const std::string& name : FolderEntries(DataPath(folder))) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".qmg") == 0) {
            EXPECT_TRUE(listed.count(name)) << name << " has no line in the manifest";
        }
    }

    for (const ManifestLine& line : lines) {
        SCOPED_TRACE(folder + "/" + line.file);
        if (line.outcome == "ok") {
            CheckDecodedLine(folder, line, scratch);
            continue;
        }
        ASSERT_EQ(line.outcome, "refused");
        std::vector<uint8_t> file = ReadCorpusFile(folder, line.file);
        QmgPicture picture;
        qmg_status status = DecodeQmgFile(file.data(), file.size(), &picture);
        // The manifest's names of refusals meet the library's codes in
        // LibQmgCorpus.MalformedFilesEachGiveTheirStatus; here the text.
        EXPECT_NE(status, QMG_OK);
        EXPECT_EQ(qmg_strerror(status), line.rest);
        EXPECT_TRUE(picture.pixels.empty());
    }
}

TEST(QmgCorpus, GoodFiles) {
    CheckFolder("good");
}

TEST(QmgCorpus, BadFiles) {
    CheckFolder("bad");
}

// What any decodable file must satisfy: the pixels are the picture's size,
// and those after the covered ones are uncovered: index 0, or black.
void CheckPicture(const std::vector<uint8_t>& file, const QmgPicture& picture) {
    const qmg_info& header = picture.header;
    ASSERT_EQ(picture.pixels.size(), header.pixel_bytes);
    ASSERT_EQ(header.pixel_bytes, QmgRowBytes(header) * size_t(header.height));
    ASSERT_EQ(picture.palette.size(), header.depth == 8 ? 1024u : 0u);
    qmg_summary summary = SummariseQmgFile(file.data(), file.size());
    size_t covered = size_t(summary.pixels_covered) * size_t(header.depth / 8);
    ASSERT_LE(covered, picture.pixels.size());
    ASSERT_TRUE(std::all_of(picture.pixels.begin() + long(covered), picture.pixels.end(),
                            [](uint8_t b) { return b == 0; }));
}

constexpr size_t MaxSweepPicture = size_t(1) << 20;

class QmgCorruption : public testing::TestWithParam<const char*> {};

// Cut at every length: a refusal while the header or palette is incomplete,
// afterwards the pixels of the whole records present, equal to those of the
// whole file as far as they go.
TEST_P(QmgCorruption, CutAtEveryLength) {
    std::vector<uint8_t> whole = ReadCorpusFile("good", GetParam());
    QmgPicture full;
    ASSERT_EQ(DecodeQmgFile(whole.data(), whole.size(), &full), QMG_OK);
    size_t recordSize = size_t(full.header.depth / 8) + 1;
    for (size_t length = 0; length <= whole.size(); ++length) {
        SCOPED_TRACE(length);
        // A buffer of exactly `length` bytes, so that a read past it shows.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(length));
        QmgPicture picture;
        qmg_status status = DecodeQmgFile(cut.data(), cut.size(), &picture);
        if (length < 12) {
            ASSERT_EQ(status, QMG_ERR_HEADER_SIZE);
            continue;
        }
        if (length < full.header.header_size) {
            ASSERT_EQ(status, QMG_ERR_PALETTE_SIZE);
            continue;
        }
        ASSERT_EQ(status, QMG_OK);
        CheckPicture(cut, picture);
        qmg_summary summary = SummariseQmgFile(cut.data(), cut.size());
        ASSERT_EQ(summary.records, (length - full.header.header_size) / recordSize);
        size_t covered = size_t(summary.pixels_covered) * size_t(full.header.depth / 8);
        ASSERT_TRUE(std::equal(picture.pixels.begin(), picture.pixels.begin() + long(covered),
                               full.pixels.begin()));
    }
}

// Flip every byte in three ways: each result is a refusal or a picture that
// keeps to its own header. A flip in the size fields can ask for hundreds
// of megabytes; those headers are checked and summarised without making the
// picture, since the allocation would only slow the sweep down.
TEST_P(QmgCorruption, FlipEveryByte) {
    std::vector<uint8_t> whole = ReadCorpusFile("good", GetParam());
    for (size_t at = 0; at < whole.size(); ++at) {
        for (uint8_t mask : {uint8_t(0xFF), uint8_t(0x01), uint8_t(0x80)}) {
            SCOPED_TRACE(testing::Message() << "byte " << at << " ^ " << int(mask));
            std::vector<uint8_t> file = whole;
            file[at] ^= mask;
            qmg_info header = QMG_INFO_INIT;
            if (qmg_read_header(file.data(), file.size(), &header, nullptr) == QMG_OK &&
                header.pixel_bytes > MaxSweepPicture) {
                qmg_summary summary = SummariseQmgFile(file.data(), file.size());
                ASSERT_LE(summary.pixels_covered, uint64_t(header.width) * uint64_t(header.height));
                continue;
            }
            QmgPicture picture;
            qmg_status status = DecodeQmgFile(file.data(), file.size(), &picture);
            if (status == QMG_OK)
                CheckPicture(file, picture);
            else
                ASSERT_STRNE(qmg_strerror(status), "unknown error");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, QmgCorruption,
                         testing::Values("mixed_64x48_8bit.qmg", "mixed_100x20_24bit.qmg",
                                         "row_wrap_8x4_8bit.qmg", "red_4x4_24bit.qmg"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             std::string name = param.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

} // namespace

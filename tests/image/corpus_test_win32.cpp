// The test corpus through the viewer's own path: every good file loads into
// the surface with the pixels its manifest names and saves as the BMP it
// names; every refused file gives its one box and leaves the surface alone.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "corpus_manifest.h"
#include "export/bmp_save_win32.h"
#include "image/qmg_load_win32.h"
#include "picture_bytes.h"
#include "picture_test_win32.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A line of the manifest with its fields read: "ok" lines give the header
// and both hashes, "refused" lines the box's detail text.
struct ManifestEntry {
    std::string file;
    std::string outcome; // "ok" or "refused"
    // These stay 0 on refused lines.
    int32_t depth = 0, width = 0, height = 0;
    std::string pixelsHash, bmpHash;
    std::string detail; // refused: the box's detail text
};

std::vector<ManifestEntry> ReadManifest(const std::string& folder) {
    std::vector<ManifestEntry> entries;
    for (const ManifestLine& line : ReadCorpusManifest(TestDataPath(""), folder)) {
        ManifestEntry entry;
        entry.file = line.file;
        entry.outcome = line.outcome;
        // Nine fields are needed because the last one read is number 8; numbers 3 to 6 are not
        // used here. An "ok" line with fewer keeps its outcome and is then checked against zero
        // sizes and empty hashes.
        if (line.outcome == "ok" && line.fields.size() >= 9) {
            entry.depth = std::stoi(line.fields[0]);
            entry.width = std::stoi(line.fields[1]);
            entry.height = std::stoi(line.fields[2]);
            entry.pixelsHash = line.fields[7];
            entry.bmpHash = line.fields[8];
        } else {
            entry.detail = line.rest;
        }
        entries.push_back(entry);
    }
    return entries;
}

// The surface is shared by all files of a test, so a load starts from whatever the file before it
// left there.
class CorpusTest : public PictureTest {
  protected:
    // A failed ASSERT leaves this function but not RunFolder, which goes on to the next file.
    void CheckGoodFile(const std::string& folderName, const ManifestEntry& entry) {
        SCOPED_TRACE(folderName + "/" + entry.file);
        const std::string path = TestDataPath(folderName + "/" + entry.file);
        // Cleared once, so the counts below cover first the load and then load and save together.
        boxes.clear();
        ASSERT_EQ(LoadQmg(owner(), &surface, path.c_str()), 1);
        EXPECT_EQ(boxes.count(), 0u);
        EXPECT_EQ(surface.depth, entry.depth);
        EXPECT_EQ(surface.width, entry.width);
        EXPECT_EQ(surface.height, entry.height);
        EXPECT_EQ(surface.orientation, -1);
        EXPECT_EQ(std::string(surface.sourcePath), path);
        // Rows are packed without padding: 64 x 48 takes 3072 bytes at 8 bits and 9216 at 24. The
        // cast comes first so that the product is formed in size_t.
        const size_t pixelBytes = static_cast<size_t>(entry.width) * entry.height * entry.depth / 8;
        // Has to hold before going on, because the hash reads this many bytes from the surface.
        ASSERT_EQ(surface.header.biSizeImage, pixelBytes);
        EXPECT_EQ(HashText(Fnv1a64(surface.bits, pixelBytes)), entry.pixelsHash);

        // Stays empty at other depths, and ExpectedBmp is then given no colours.
        Bytes colourTable;
        if (entry.depth == 8) {
            const auto qmg = ReadWholeFile(path);
            // The 1024 bytes of the colour table follow the first 12 bytes of the file, hence
            // 1036.
            ASSERT_TRUE(qmg && qmg->size() >= 1036);
            colourTable.assign(qmg->begin() + 12, qmg->begin() + 1036);
            EXPECT_EQ(std::memcmp(surface.colourTable, colourTable.data(), 1024), 0);
        }

        const std::string bmpPath = folder.file("out.BMP");
        ASSERT_EQ(SaveBmp(owner(), bmpPath.c_str(), &surface), 1);
        EXPECT_EQ(boxes.count(), 0u);
        // Saving must leave the height negative, which in a DIB header means the top row comes
        // first.
        EXPECT_EQ(surface.header.biHeight, -entry.height);
        const auto bmp = ReadWholeFile(bmpPath);
        ASSERT_TRUE(bmp.has_value());
        EXPECT_EQ(HashText(Fnv1a64(bmp->data(), bmp->size())), entry.bmpHash);
        const Bytes pixels(surface.bits, surface.bits + pixelBytes);
        // The hash says just that something differs; this compares with a BMP put together from
        // the surface's pixels, whose own hash was checked above.
        EXPECT_TRUE(*bmp ==
                    ExpectedBmp(entry.width, entry.height, entry.depth, colourTable, pixels))
            << "the file differs from one built field by field";
    }

    void CheckRefusedFile(const std::string& folderName, const ManifestEntry& entry) {
        SCOPED_TRACE(folderName + "/" + entry.file);
        // Taken before the load, so the comparison at the end shows whether the refused file
        // changed the surface.
        const SurfaceSnapshot before = Snapshot(surface);
        boxes.clear();
        const std::string path = TestDataPath(folderName + "/" + entry.file);
        EXPECT_EQ(LoadQmg(owner(), &surface, path.c_str()), 0);
        ExpectSingleErrorBox(boxes, owner(), "VOLKEP Load", "Error : " + entry.detail);
        ExpectUnchanged(before, surface);
    }

    // The totals go out through pointers because a function that uses ASSERT must return void.
    void RunFolder(const std::string& folderName, size_t* good, size_t* refused) {
        const std::vector<ManifestEntry> entries = ReadManifest(folderName);
        ASSERT_FALSE(entries.empty()) << "no manifest in " << TestDataPath(folderName);
        for (const ManifestEntry& entry : entries) {
            if (entry.outcome == "ok") {
                CheckGoodFile(folderName, entry);
                ++*good;
            } else {
                // An outcome other than the two known words ends the folder's run instead of
                // passing for a refusal.
                ASSERT_EQ(entry.outcome, "refused") << entry.file;
                CheckRefusedFile(folderName, entry);
                ++*refused;
            }
        }
    }
};

TEST_F(CorpusTest, GoodFilesGiveTheirPixelsAndTheirBmp) {
    size_t good = 0, refused = 0;
    RunFolder("good", &good, &refused);
    // A lower bound, so a manifest that has lost most of its lines doesn't pass.
    EXPECT_GT(good, 10u);
    EXPECT_EQ(refused, 0u);
}

TEST_F(CorpusTest, BadFilesAreRefusedOrDecodedAsFarAsTheyGo) {
    // A picture held before every refusal: the refusals must leave it.
    ASSERT_EQ(LoadQmg(owner(), &surface, TestDataPath("good/mixed_64x48_8bit.qmg").c_str()), 1);
    // This folder holds both kinds: files that still decode to the pixels in the manifest, and
    // refused ones. A file that loads replaces the picture held for the refusals after it.
    size_t good = 0, refused = 0;
    RunFolder("bad", &good, &refused);
    EXPECT_GT(refused, 10u);
    EXPECT_GT(good, 0u);
}

} // namespace

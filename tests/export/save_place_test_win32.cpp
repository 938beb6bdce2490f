// SaveBmp where the file system says no: a read-only place and a disk that
// fills. The places are mounts that the SavePlaces fixture makes from Linux
// before these tests (save_places.sh); QMG_SAVE_PLACES names their folder.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "export/bmp_save_win32.h"
#include "picture_bytes.h"
#include "picture_test_win32.h"
#include "expected_texts.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Place returns an empty string when a mount cannot be used and leaves the reason in skipReason_.
// The test itself must then skip, because GTEST_SKIP returns from the function it stands in and
// that function has to be void.
class SavePlaceTest : public PictureTest {
  protected:
    // The Wine path of the place `name` ("readonly" or "full"), or a skip.
    std::string Place(const std::string& name) {
        const std::string base = EnvironmentText("QMG_SAVE_PLACES");
        if (base.empty()) {
            skipReason_ = "QMG_SAVE_PLACES is not set: run through ctest, whose SavePlaces "
                          "fixture mounts the places";
            return std::string();
        }
        const auto status = ReadWholeFile(WinePathFromLinux(base + "/" + name + ".status"));
        const std::string text = status ? std::string(status->begin(), status->end()) : "";
        // The text must match exactly, newline included; anything else the status file holds is
        // passed on as the reason for the skip.
        if (text != "ok\n") {
            skipReason_ = "no " + name + " place: " + (status ? text : "the fixture did not run");
            return std::string();
        }
        return WinePathFromLinux(base + "/" + name);
    }

    // Makes the surface that the next SaveBmp call writes. The factor 31 is odd, so any 256
    // neighbouring bytes all differ, and the pixels are not one flat value.
    void MakeSurface(int32_t width, int32_t height, int32_t depth) {
        Bytes palette = TestPalette(3);
        std::memcpy(surface.colourTable, palette.data(), palette.size());
        ASSERT_EQ(KVmake(owner(), &surface, width, height, depth, 1), 1);
        for (size_t i = 0; i < surface.header.biSizeImage; ++i)
            surface.bits[i] = static_cast<uint8_t>(i * 31);
    }

    std::string skipReason_;
};

TEST_F(SavePlaceTest, AReadOnlyPlaceGivesTheNotFoundBoxAndKeepsWhatIsThere) {
    const std::string place = Place("readonly");
    if (place.empty())
        GTEST_SKIP() << skipReason_;
    MakeSurface(16, 8, 8);
    const std::string existing = place + "\\existing.BMP";
    const auto before = ReadWholeFile(existing);
    // Without this check, two failed reads would compare equal below and pass as an unchanged
    // file.
    ASSERT_TRUE(before.has_value());

    // One path names no file yet and the other an existing one; the folder listing after each
    // shows that the first was not created.
    for (const std::string& path : {place + "\\new.BMP", existing}) {
        SCOPED_TRACE(path);
        boxes.clear();
        EXPECT_EQ(SaveBmp(owner(), path.c_str(), &surface), 0);
        ExpectSingleErrorBox(boxes, owner(), "VOLKEP Load", OpenWriteFailedBox(path));
        // A negative height marks a top-down bitmap, and a failed save must leave the caller's
        // header that way.
        EXPECT_EQ(surface.header.biHeight, -8);
        EXPECT_EQ(ListFolder(place), std::vector<std::string>{"existing.BMP"});
        EXPECT_TRUE(ReadWholeFile(existing) == before);
    }
}

TEST_F(SavePlaceTest, AFullDiskGivesTheWriteBoxAndLeavesNoPartialFile) {
    const std::string place = Place("full");
    if (place.empty())
        GTEST_SKIP() << skipReason_;
    // The place holds 64 KB; the picture needs 192 KB.
    const std::string existing = place + "\\existing.BMP";
    const Bytes old(3000, 0x42);
    ASSERT_TRUE(WriteWholeFile(existing, old));
    // The destructor runs on an early return from a failed ASSERT too, so the file does not stay
    // behind on the mount, which is made outside this test.
    struct Cleanup {
        std::string path;
        ~Cleanup() { DeleteFileA(path.c_str()); }
    } cleanup{existing};

    // A small picture fits: the place itself works.
    MakeSurface(8, 4, 24);
    const std::string small = place + "\\small.BMP";
    ASSERT_EQ(SaveBmp(owner(), small.c_str(), &surface), 1);
    EXPECT_EQ(boxes.count(), 0u);
    // The folder listings below expect existing.BMP alone, so the small picture has to go first.
    ASSERT_TRUE(DeleteFileA(small.c_str()));

    // Each row is 256 * 3 = 768 bytes, so 256 rows make 196608 bytes against the 65536 of the
    // disk.
    MakeSurface(256, 256, 24);
    for (const std::string& path : {place + "\\new.BMP", existing}) {
        SCOPED_TRACE(path);
        boxes.clear();
        EXPECT_EQ(SaveBmp(owner(), path.c_str(), &surface), 0);
        // Here the file can be opened and the failure comes while writing, so the box differs from
        // the one for the read-only place.
        ExpectSingleErrorBox(boxes, owner(), "VOLKEP Load", WriteFailedBox(path));
        EXPECT_EQ(surface.header.biHeight, -256);
        EXPECT_EQ(ListFolder(place), std::vector<std::string>{"existing.BMP"})
            << "the unfinished file is gone";
        EXPECT_TRUE(ReadWholeFile(existing) == old) << "the file there before is unchanged";
    }
}

} // namespace

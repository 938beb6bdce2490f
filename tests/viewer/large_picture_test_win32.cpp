// Pictures of up to 2 GB from files of a few bytes, through the real window:
// dropped or chosen in the open dialog, in each display mode. A picture that
// the platform can make and draw in every mode is shown and drawn; one
// beyond that is refused with one box, and the picture shown before stays.
//
// The outcomes are Wine's: its stretched drawing copies the whole picture at
// 4 bytes a pixel and cannot copy more than 2^31 - 1 bytes, so a picture
// whose scaled drawing would need more is refused there. The limit is
// Wine's: elsewhere the program refuses nothing by size.
#include "viewer_test_win32.h"

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "image/surface_win32.h"
#include "picture_bytes.h"
#include "res/resource_ids.h"
#include "view/scale.h"
#include "expected_texts.h"

namespace {

enum class Road { Drop, OpenDialog };

struct LargeCase {
    const char* name;
    int depth;
    int32_t width;
    int32_t height;
    Road road;
    bool refused;
};

// The first four and the next three are the files of the bug report; then
// the largest square that Wine draws at each depth, the next size up, a
// wide picture whose 32-bit copy is exactly 2^31 bytes, and one at the edge
// of the bound: shrunk into the largest window it is drawn one row high
// (a copy of 2,153,267,712 bytes), into the screen's size none, so only a
// bound taken from the largest window refuses it.
const LargeCase LargeCases[] = {
    {"Rgb26752Opened", 24, 26752, 26752, Road::OpenDialog, true},
    {"Palette46336Opened", 8, 46336, 46336, Road::OpenDialog, true},
    {"Palette32768Dropped", 8, 32768, 32768, Road::Drop, true},
    {"Palette32768Opened", 8, 32768, 32768, Road::OpenDialog, true},
    {"Rgb20480Opened", 24, 20480, 20480, Road::OpenDialog, false},
    {"Rgb16384Opened", 24, 16384, 16384, Road::OpenDialog, false},
    // Scaled, it is drawn 0 pixels wide at any window size: nothing of it
    // is copied.
    {"Palette4x536870908Opened", 8, 4, 536870908, Road::OpenDialog, false},
    {"Palette23168Dropped", 8, 23168, 23168, Road::Drop, false},
    {"Palette23172Dropped", 8, 23172, 23172, Road::Drop, true},
    {"Rgb23168Opened", 24, 23168, 23168, Road::OpenDialog, false},
    {"Rgb23172Dropped", 24, 23172, 23172, Road::Drop, true},
    {"Rgb262144x2048Dropped", 24, 262144, 2048, Road::Drop, true},
    {"Palette830736x648Dropped", 8, 830736, 648, Road::Drop, true},
};

struct ModeCase {
    const char* name;
    UINT command;
    bool syncWindowSize; // the window follows the picture: as large as the screen allows
};

const ModeCase ModeCases[] = {
    {"ShrinkIfLarger", CmdShrinkIfLarger, false},
    {"AlwaysScale", CmdAlwaysScale, false},
    {"NoScaling", CmdNoScaling, false},
    {"SyncAlwaysScale", CmdAlwaysScale, true},
};

// Names instead of bytes in the listed test names.
void PrintTo(const LargeCase& picture, std::ostream* out) {
    *out << picture.name;
}
void PrintTo(const ModeCase& mode, std::ostream* out) {
    *out << mode.name;
}

constexpr uint32_t Grey = 0x404040;

// The header, at 8 bits a palette of grey with entry 1 red, and one run of
// 4 red pixels at the top-left corner; the rest of the picture is left as
// the new surface holds it, zero: grey at 8 bits, black at 24.
std::vector<uint8_t> LargeFileBytes(const LargeCase& picture) {
    std::vector<uint8_t> palette;
    std::vector<uint8_t> run;
    if (picture.depth == 8) {
        palette.assign(1024, 0x40);
        palette[4] = 0;   // entry 1: blue
        palette[5] = 0;   //          green
        palette[6] = 255; //          red
        run = {1, 4};     // value 1, 4 pixels
    } else {
        run = {0, 0, 255, 4}; // blue, green, red, 4 pixels
    }
    return QmgFileBytes(static_cast<uint8_t>(picture.depth), picture.width / 4, picture.height / 4,
                        palette, run);
}

using LargeRow = std::tuple<LargeCase, ModeCase>;

class LargePictureTest : public ViewerTest, public testing::WithParamInterface<LargeRow> {};

TEST_P(LargePictureTest, IsShownOrRefusedWithOneBox) {
    const LargeCase& picture = std::get<0>(GetParam());
    const ModeCase& mode = std::get<1>(GetParam());
    Command(mode.command);
    if (mode.syncWindowSize)
        Command(CmdSyncWindowSize);
    Show(WritePicture("before.QMG", PlainPicture(64, 48, Red)));
    ASSERT_EQ(CurrentImage.width, 64);

    std::string path = folder.file("large.QMG");
    ASSERT_TRUE(WriteWholeFile(path, LargeFileBytes(picture)));
    OpenDialogAnswer answer{path.c_str()};
    DialogCapture dialogs;
    if (picture.road == Road::Drop) {
        Show(path);
    } else {
        dialogs.setHandler(AnswerOpenDialog(&answer));
        Command(CmdLoadFile);
        ASSERT_EQ(answer.shown, 1);
    }
    PumpMessages(); // the repaint after a box
    std::vector<CapturedBox> boxes;
    for (const CapturedBox& seen : dialogs.boxes()) {
        if (seen.caption != answer.caption)
            boxes.push_back(seen);
    }
    ClientPixels pixels = ReadClientPixels(window);

    if (picture.refused) {
        EXPECT_EQ(WindowTitle(window), ErrorTitleText(path));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "VOLKEP Load");
        EXPECT_EQ(boxes[0].text, "Error : draw size error");
        EXPECT_EQ(CurrentImage.depth, 24) << "the picture before stays";
        EXPECT_EQ(CurrentImage.width, 64);
        EXPECT_EQ(pixels.at(10, 10), Red);
        return;
    }
    EXPECT_EQ(WindowTitle(window), ShownTitleText(1, 1, 1, path));
    EXPECT_EQ(boxes.size(), 0u);
    EXPECT_EQ(CurrentImage.depth, picture.depth);
    EXPECT_EQ(CurrentImage.width, picture.width);
    EXPECT_EQ(CurrentImage.height, picture.height);
    SIZE client = ClientSize(window);
    DrawPlan plan =
        PlanDrawing(DisplayMode, picture.width, picture.height, client.cx, client.cy, 64, 48);
    EXPECT_EQ(LastDrawnWidth, plan.size.width);
    EXPECT_EQ(LastDrawnHeight, plan.size.height);
    if (LastDrawnWidth > 0 && LastDrawnHeight > 5) {
        EXPECT_EQ(pixels.at(0, 0), Red) << "the run at the top-left corner";
        EXPECT_EQ(pixels.at(0, 5), picture.depth == 8 ? Grey : Black);
    } else {
        EXPECT_EQ(pixels.at(0, 0), Black) << "drawn 0 wide: only the fill";
    }
}

std::string RowName(const testing::TestParamInfo<LargeRow>& row) {
    return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name;
}

INSTANTIATE_TEST_SUITE_P(Files, LargePictureTest,
                         testing::Combine(testing::ValuesIn(LargeCases),
                                          testing::ValuesIn(ModeCases)),
                         RowName);

} // namespace

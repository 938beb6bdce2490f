#include "image/file_stack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/error_text.h"

namespace {

// One step of a user's session: a path queued (push), or one call of
// ShowNext with the decoder's result and image count given by the test
// instead of a file, and what the user sees afterwards. Paths may be pushed
// while the load waits, as a drop during the load's error box pushes them.
struct StackStep {
    const char* push;     // queued path; null for a ShowNext
    int skip;             // ShowNext's skip: 1 for a right click, 0 for a left one
    int loadResult;       // what the load of the top entry reports
    int32_t imageCount;   // images in the top entry's file
    int result;           // ShowNext's result
    const char* title;    // the title afterwards; "" when it is left as it was
    const char* loaded;   // the path loaded by this step; null when nothing is loaded
    int32_t waitingAfter; // entries on the stack afterwards
    std::vector<const char*> pushedDuringLoad;
};

StackStep Push(const char* path, int32_t waitingAfter) {
    return {path, 0, 0, 0, 0, "", nullptr, waitingAfter, {}};
}

// A ShowNext that loads `loaded` and reports loadResult and imageCount;
// `pushed` are queued while the load waits.
StackStep Shows(int skip, const char* loaded, int loadResult, int32_t imageCount, const char* title,
                int32_t waitingAfter, std::vector<const char*> pushed = {}) {
    return {nullptr, skip,   loadResult,   imageCount,       loadResult,
            title,   loaded, waitingAfter, std::move(pushed)};
}

// A ShowNext that loads nothing and returns 0.
StackStep LoadsNothing(int skip, const char* title, int32_t waitingAfter) {
    return {nullptr, skip, 1, 1, 0, title, nullptr, waitingAfter, {}};
}

struct StackCase {
    const char* name;
    std::vector<StackStep> steps;
};

void PrintTo(const StackCase& stackCase, std::ostream* out) {
    *out << stackCase.name;
}

class FileStackTest : public testing::TestWithParam<StackCase> {
  protected:
    void TearDown() override { FreeAllEntries(&stack); }

    // The program's own calls around the load, as ShowNext makes them.
    void Run(const StackStep& step) {
        title = "";
        loadedPath = nullptr;
        FileEntry* loading;
        switch (BeginShowNext(&stack, step.skip, &loading)) {
        case NothingWaits:
            result = 0;
            title = NoDataTitle;
            return;
        case SkipEmptiedStack:
            result = 0;
            return;
        case LoadTopEntry:
            break;
        }
        EXPECT_EQ(loading, stack.top);
        loaded = FileEntryPath(loading);
        loadedPath = loaded.c_str();
        for (const char* path : step.pushedDuringLoad) {
            ASSERT_TRUE(PushPath(&stack, path));
        }
        char composed[TitleBufferSize];
        result = FinishShowNext(&stack, loading, step.loadResult, step.imageCount, composed,
                                sizeof composed, SingleByteCharSet());
        title = composed;
    }

    FileStack stack = {};
    int result = 0;
    std::string title;
    std::string loaded;
    const char* loadedPath = nullptr;
};

TEST_P(FileStackTest, ShowsWhatTheUserExpects) {
    const StackCase& stackCase = GetParam();
    for (size_t at = 0; at < stackCase.steps.size(); ++at) {
        const StackStep& step = stackCase.steps[at];
        SCOPED_TRACE(testing::Message() << "step " << at);
        if (step.push != nullptr) {
            ASSERT_TRUE(PushPath(&stack, step.push));
        } else {
            Run(step);
            EXPECT_EQ(result, step.result);
            EXPECT_EQ(title, step.title);
            if (step.loaded == nullptr)
                EXPECT_EQ(loadedPath, nullptr) << loadedPath;
            else
                EXPECT_EQ(loaded, step.loaded);
        }
        EXPECT_EQ(stack.count, step.waitingAfter);
        EXPECT_EQ(stack.top == nullptr, step.waitingAfter == 0);
    }
}

const StackCase StackCases[] = {
    {"EmptyStackGivesNoData", {LoadsNothing(0, "No Data", 0), LoadsNothing(1, "No Data", 0)}},
    {"LastInFirstOutWithCounts",
     {Push("C:\\pics\\one.QMG", 1), Push("C:\\pics\\two.QMG", 2), Push("C:\\pics\\three.QMG", 3),
      Shows(1, "C:\\pics\\three.QMG", 1, 1, "(3):[1/1]|C:\\pics\\three.QMG", 2),
      Shows(1, "C:\\pics\\two.QMG", 1, 1, "(2):[1/1]|C:\\pics\\two.QMG", 1),
      Shows(1, "C:\\pics\\one.QMG", 1, 1, "(1):[1/1]|C:\\pics\\one.QMG", 0),
      LoadsNothing(1, "No Data", 0)}},
    {"LeftAndRightAlikeForSingleImageFiles",
     {Push("a.QMG", 1), Push("b.QMG", 2), Shows(0, "b.QMG", 1, 1, "(2):[1/1]|b.QMG", 1),
      Shows(1, "a.QMG", 1, 1, "(1):[1/1]|a.QMG", 0)}},
    {"FileOpenedWhileTwoWaitIsShownFirst",
     {Push("one.QMG", 1), Push("two.QMG", 2), Push("opened.QMG", 3),
      Shows(1, "opened.QMG", 1, 1, "(3):[1/1]|opened.QMG", 2),
      Shows(0, "two.QMG", 1, 1, "(2):[1/1]|two.QMG", 1),
      Shows(0, "one.QMG", 1, 1, "(1):[1/1]|one.QMG", 0)}},
    {"FailedLoadSetsErrorTitleAndRemovesTheEntry",
     {Push("good.QMG", 1), Push("bad.QMG", 2), Shows(1, "bad.QMG", 0, 1, "Error|bad.QMG", 1),
      Shows(0, "good.QMG", 1, 1, "(1):[1/1]|good.QMG", 0)}},
    {"MultiImageFileIsShownOnceForEachImage",
     {Push("other.QMG", 1), Push("three.QMG", 2),
      Shows(0, "three.QMG", 1, 3, "(2):[1/3]|three.QMG", 2),
      Shows(0, "three.QMG", 1, 3, "(2):[2/3]|three.QMG", 2),
      Shows(0, "three.QMG", 1, 3, "(2):[3/3]|three.QMG", 1),
      Shows(0, "other.QMG", 1, 1, "(1):[1/1]|other.QMG", 0)}},
    {"SkipAfterOneImageLeavesThePartlyShownFile",
     {Push("other.QMG", 1), Push("three.QMG", 2),
      Shows(0, "three.QMG", 1, 3, "(2):[1/3]|three.QMG", 2),
      Shows(1, "other.QMG", 1, 1, "(1):[1/1]|other.QMG", 0)}},
    {"SkipAfterTwoImagesLeavesThePartlyShownFile",
     {Push("other.QMG", 1), Push("three.QMG", 2),
      Shows(0, "three.QMG", 1, 3, "(2):[1/3]|three.QMG", 2),
      Shows(0, "three.QMG", 1, 3, "(2):[2/3]|three.QMG", 2),
      Shows(1, "other.QMG", 1, 1, "(1):[1/1]|other.QMG", 0)}},
    {"SkipThatEmptiesTheStackLeavesTheTitle",
     {Push("three.QMG", 1), Shows(0, "three.QMG", 1, 3, "(1):[1/3]|three.QMG", 1),
      LoadsNothing(1, "", 0)}},
    {"CoveredMultiImageFileStartsAgainFromItsFirstImage",
     {Push("three.QMG", 1), Shows(0, "three.QMG", 1, 3, "(1):[1/3]|three.QMG", 1),
      Push("newer.QMG", 2), Shows(0, "newer.QMG", 1, 1, "(2):[1/1]|newer.QMG", 1),
      Shows(0, "three.QMG", 1, 3, "(1):[1/3]|three.QMG", 1)}},
    {"FailedLoadOfAMultiImageFileRemovesIt",
     {Push("other.QMG", 1), Push("three.QMG", 2),
      Shows(0, "three.QMG", 1, 3, "(2):[1/3]|three.QMG", 2),
      Shows(0, "three.QMG", 0, 3, "Error|three.QMG", 1)}},
    // Files dropped while a load waits in its box go on top and stay: the
    // failed file is removed, not the newest one, and they follow in the
    // stack's order.
    {"FilesPushedDuringAFailedLoadFollowInTheirOrder",
     {Push("good.QMG", 1), Push("bad.QMG", 2),
      Shows(1, "bad.QMG", 0, 1, "Error|bad.QMG", 3, {"w1.QMG", "w2.QMG"}),
      Shows(1, "w2.QMG", 1, 1, "(3):[1/1]|w2.QMG", 2),
      Shows(1, "w1.QMG", 1, 1, "(2):[1/1]|w1.QMG", 1),
      Shows(1, "good.QMG", 1, 1, "(1):[1/1]|good.QMG", 0)}},
    {"FilePushedDuringALoadCountsInItsTitle",
     {Push("a.QMG", 1), Shows(1, "a.QMG", 1, 1, "(2):[1/1]|a.QMG", 1, {"b.QMG"}),
      Shows(1, "b.QMG", 1, 1, "(1):[1/1]|b.QMG", 0)}},
    {"MultiImageFileCoveredDuringItsLoadStartsAgainFromItsFirstImage",
     {Push("three.QMG", 1), Shows(0, "three.QMG", 1, 3, "(2):[1/3]|three.QMG", 2, {"newer.QMG"}),
      Shows(0, "newer.QMG", 1, 1, "(2):[1/1]|newer.QMG", 1),
      Shows(0, "three.QMG", 1, 3, "(1):[1/3]|three.QMG", 1)}},
};

INSTANTIATE_TEST_SUITE_P(Sessions, FileStackTest, testing::ValuesIn(StackCases),
                         [](const testing::TestParamInfo<StackCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(FileStack, PushCopiesThePath) {
    FileStack stack = {};
    char buffer[PathBufferSize] = "C:\\first.QMG";
    ASSERT_TRUE(PushPath(&stack, buffer));
    std::strcpy(buffer, "C:\\overwritten.QMG");
    EXPECT_STREQ(FileEntryPath(stack.top), "C:\\first.QMG");
    EXPECT_EQ(stack.top->nextImage, 1);
    FreeAllEntries(&stack);
}

TEST(FileStack, FreeAllEntriesEmptiesTheStack) {
    FileStack stack = {};
    ASSERT_TRUE(PushPath(&stack, "a"));
    ASSERT_TRUE(PushPath(&stack, "b"));
    FreeAllEntries(&stack);
    EXPECT_EQ(stack.count, 0);
    EXPECT_EQ(stack.top, nullptr);
    FreeAllEntries(&stack); // nothing left to free
}

std::string LongPath(size_t length) {
    std::string path = "C:\\";
    while (path.size() + 12 < length) {
        path += "folder\\";
    }
    path.resize(length - 12, 'x');
    return path + "\\picture.QMG";
}

TEST(WindowTitles, LongPathIsShortenedInTheMiddleKeepingTheFileName) {
    std::string path = LongPath(PathBufferSize - 1);
    ASSERT_EQ(path.size(), 1039u);

    char shown[TitleBufferSize + 16];
    std::memset(shown, '#', sizeof shown);
    ComposeShownTitle(shown, TitleBufferSize, 1000, 1, 1, path.c_str(), SingleByteCharSet());
    std::string title = shown;
    EXPECT_EQ(title.size(), TitleBufferSize - 1);
    EXPECT_EQ(title.rfind("(1000):[1/1]|C:\\folder", 0), 0u) << title;
    EXPECT_NE(title.find("..."), std::string::npos);
    EXPECT_EQ(title.substr(title.size() - 12), "\\picture.QMG");
    EXPECT_EQ(shown[TitleBufferSize], '#'); // nothing written past the buffer

    char error[TitleBufferSize];
    ComposeErrorTitle(error, sizeof error, path.c_str(), SingleByteCharSet());
    title = error;
    EXPECT_EQ(title.size(), TitleBufferSize - 1);
    EXPECT_EQ(title.rfind("Error|C:\\", 0), 0u);
    EXPECT_EQ(title.substr(title.size() - 12), "\\picture.QMG");
}

TEST(WindowTitles, PathThatFitsIsKeptWhole) {
    std::string path = LongPath(TitleBufferSize - 1 - std::strlen("(1):[1/1]|"));
    char title[TitleBufferSize];
    ComposeShownTitle(title, sizeof title, 1, 1, 1, path.c_str(), SingleByteCharSet());
    EXPECT_EQ(std::string(title), "(1):[1/1]|" + path);
}

TEST(WindowTitles, ExtremeCountsFit) {
    char title[TitleBufferSize];
    ComposeShownTitle(title, sizeof title, INT32_MAX, INT32_MIN, -1, "a.QMG", SingleByteCharSet());
    EXPECT_STREQ(title, "(2147483647):[-2147483648/-1]|a.QMG");
}

} // namespace

#include "image/file_stack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/error_text.h"

namespace {

// One call of ShowNext: the program's calls around the load, with the
// decoder's result and image count given by the test instead of a file.
struct Shown {
    int result;
    std::string title; // empty: the title was left as it was
};

class FileStackTest : public testing::Test {
  protected:
    void TearDown() override { FreeAllEntries(&stack); }

    void Push(const char* path) { ASSERT_TRUE(PushPath(&stack, path)); }

    // loadResult and imageCount stand for what LoadQmg reports on the path.
    Shown Next(int skip, int loadResult = 1, int32_t imageCount = 1) {
        switch (BeginShowNext(&stack, skip)) {
        case NothingWaits:
            return {0, NoDataTitle};
        case SkipEmptiedStack:
            return {0, ""};
        case LoadTopEntry:
            break;
        }
        loadedPaths.push_back(FileEntryPath(stack.top));
        char title[TitleBufferSize];
        int result = FinishShowNext(&stack, loadResult, imageCount, title, sizeof title,
                                    SingleByteCharSet());
        return {result, title};
    }

    FileStack stack = {};
    std::vector<std::string> loadedPaths;
};

TEST_F(FileStackTest, EmptyStackGivesNoData) {
    Shown shown = Next(0);
    EXPECT_EQ(shown.result, 0);
    EXPECT_EQ(shown.title, "No Data");
    EXPECT_TRUE(loadedPaths.empty());
}

TEST_F(FileStackTest, ShowsLastInFirstOutWithCounts) {
    Push("C:\\pics\\one.QMG");
    Push("C:\\pics\\two.QMG");
    Push("C:\\pics\\three.QMG");
    EXPECT_EQ(stack.count, 3);

    const char* expected[] = {"(3):[1/1]|C:\\pics\\three.QMG", "(2):[1/1]|C:\\pics\\two.QMG",
                              "(1):[1/1]|C:\\pics\\one.QMG"};
    for (const char* title : expected) {
        Shown shown = Next(1);
        EXPECT_EQ(shown.result, 1);
        EXPECT_EQ(shown.title, title);
    }
    EXPECT_EQ(stack.count, 0);
    EXPECT_EQ(stack.top, nullptr);
    EXPECT_EQ(Next(1).title, "No Data");
}

TEST_F(FileStackTest, LeftAndRightBehaveAlikeForSingleImageFiles) {
    Push("a.QMG");
    Push("b.QMG");
    EXPECT_EQ(Next(0).title, "(2):[1/1]|b.QMG");
    EXPECT_EQ(Next(1).title, "(1):[1/1]|a.QMG");
}

TEST_F(FileStackTest, FileOpenedWhileTwoWaitIsShownFirst) {
    Push("one.QMG");
    Push("two.QMG");
    Push("opened.QMG");
    EXPECT_EQ(Next(1).title, "(3):[1/1]|opened.QMG");
    EXPECT_EQ(Next(0).title, "(2):[1/1]|two.QMG");
    EXPECT_EQ(Next(0).title, "(1):[1/1]|one.QMG");
}

TEST_F(FileStackTest, FailedLoadSetsErrorTitleAndRemovesTheEntry) {
    Push("good.QMG");
    Push("bad.QMG");
    Shown failed = Next(1, 0);
    EXPECT_EQ(failed.result, 0);
    EXPECT_EQ(failed.title, "Error|bad.QMG");
    EXPECT_EQ(stack.count, 1);
    EXPECT_EQ(Next(0).title, "(1):[1/1]|good.QMG");
}

TEST_F(FileStackTest, MultiImageFileIsShownOnceForEachImage) {
    Push("other.QMG");
    Push("three.QMG");
    EXPECT_EQ(Next(0, 1, 3).title, "(2):[1/3]|three.QMG");
    EXPECT_EQ(Next(0, 1, 3).title, "(2):[2/3]|three.QMG");
    EXPECT_EQ(Next(0, 1, 3).title, "(2):[3/3]|three.QMG");
    EXPECT_EQ(stack.count, 1);
    EXPECT_EQ(Next(0).title, "(1):[1/1]|other.QMG");
}

TEST_F(FileStackTest, SkipLeavesAPartlyShownFile) {
    for (int shownBefore = 1; shownBefore <= 2; ++shownBefore) {
        SCOPED_TRACE(shownBefore);
        Push("other.QMG");
        Push("three.QMG");
        for (int i = 0; i < shownBefore; ++i) {
            Next(0, 1, 3);
        }
        loadedPaths.clear();
        EXPECT_EQ(Next(1).title, "(1):[1/1]|other.QMG");
        EXPECT_EQ(loadedPaths, std::vector<std::string>{"other.QMG"}); // three.QMG not loaded again
        FreeAllEntries(&stack);
    }
}

TEST_F(FileStackTest, SkipThatEmptiesTheStackLeavesTheTitle) {
    Push("three.QMG");
    Next(0, 1, 3);
    loadedPaths.clear();
    Shown shown = Next(1, 1, 3);
    EXPECT_EQ(shown.result, 0);
    EXPECT_EQ(shown.title, "");
    EXPECT_TRUE(loadedPaths.empty());
    EXPECT_EQ(stack.count, 0);
    EXPECT_EQ(stack.top, nullptr);
}

TEST_F(FileStackTest, CoveredMultiImageFileStartsAgainFromItsFirstImage) {
    Push("three.QMG");
    EXPECT_EQ(Next(0, 1, 3).title, "(1):[1/3]|three.QMG");
    Push("newer.QMG");
    EXPECT_EQ(Next(0).title, "(2):[1/1]|newer.QMG");
    EXPECT_EQ(Next(0, 1, 3).title, "(1):[1/3]|three.QMG");
}

TEST_F(FileStackTest, FailedLoadOfAMultiImageFileRemovesIt) {
    Push("other.QMG");
    Push("three.QMG");
    Next(0, 1, 3);
    EXPECT_EQ(Next(0, 0, 3).title, "Error|three.QMG");
    EXPECT_EQ(stack.count, 1);
}

TEST_F(FileStackTest, PushCopiesThePath) {
    char buffer[PathBufferSize] = "C:\\first.QMG";
    Push(buffer);
    std::strcpy(buffer, "C:\\overwritten.QMG");
    EXPECT_STREQ(FileEntryPath(stack.top), "C:\\first.QMG");
    EXPECT_EQ(stack.top->nextImage, 1);
}

TEST_F(FileStackTest, FreeAllEntriesEmptiesTheStack) {
    Push("a");
    Push("b");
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

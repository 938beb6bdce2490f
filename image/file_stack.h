#pragma once
// The pending files: paths that wait to be shown, last in, first out, and
// the window titles that tell which file is on screen.

#include <cstddef>
#include <cstdint>

#include "base/charset.h"

// One pending file. Each entry is one heap block (malloc) that holds these
// fields followed by the path and its terminating zero.
struct FileEntry {
    FileEntry* next;   // the entry below; null for the bottom one
    int32_t nextImage; // image of this file to show next, from 1
};

struct FileStack {
    int32_t count;  // entries on the stack
    FileEntry* top; // the one shown next; null when empty
};

// The program's one stack; owns its entries.
extern FileStack PendingFiles;

// The path stored in `entry`.
const char* FileEntryPath(const FileEntry* entry);

// Copies `path` into a new entry with nextImage 1 and puts it on top.
// Returns false, the stack unchanged, when no memory could be had.
bool PushPath(FileStack* stack, const char* path);

// Removes and frees `entry`, which is on the stack. When it was the top
// entry, the new top entry, if any, starts again from its first image.
void RemoveEntry(FileStack* stack, FileEntry* entry);

enum ShowNextStart {
    NothingWaits,     // the stack is empty: the title becomes "No Data"
    SkipEmptiedStack, // the skip removed the last entry: title and picture stay
    LoadTopEntry,     // load the top entry's image nextImage - 1
};

// Showing the next picture is BeginShowNext, the load of the entry it
// gives, then FinishShowNext with that entry; the program's ShowNext and the
// tests make the same calls.

// The steps of showing the next picture before the load. With skip 1 an
// entry of which some images have been shown is removed first. For
// LoadTopEntry, *loading is the top entry, whose nextImage has been
// increased by 1; otherwise *loading is null.
ShowNextStart BeginShowNext(FileStack* stack, int skip, FileEntry** loading);

// The steps after the load of `loaded`'s image: composes the window title
// into `title` (titleSize bytes), "(%d):[%d/%d]|%s" when loadResult is 1 and
// "Error|%s" otherwise, while the count still includes the file on screen;
// then the entry stays while loadResult is nonzero and it has images left
// (nextImage <= imageCount), else it is removed. `imageCount` is what the
// load reported for the file. Files pushed while the load waited (a drop
// during its error box) lie above `loaded` and stay, in their order.
// Returns loadResult.
int FinishShowNext(FileStack* stack, FileEntry* loaded, int loadResult, int32_t imageCount,
                   char* title, size_t titleSize, const CharSet& charSet);

// Frees every entry; the stack is empty afterwards.
void FreeAllEntries(FileStack* stack);

// Window titles, composed into a buffer of outSize bytes (TitleBufferSize in
// the program); a path too long for it is shortened in the middle.
constexpr const char* NoDataTitle = "No Data";
// "(%d):[%d/%d]|%s": waiting files including the one on screen, the image
// now shown, the file's image count, the path.
void ComposeShownTitle(char* out, size_t outSize, int32_t count, int32_t imageNumber,
                       int32_t imageCount, const char* path, const CharSet& charSet);
// "Error|%s"
void ComposeErrorTitle(char* out, size_t outSize, const char* path, const CharSet& charSet);

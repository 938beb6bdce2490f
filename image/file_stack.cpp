#include "image/file_stack.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text_format.h"

FileStack PendingFiles;

namespace {

char* EntryPathBytes(FileEntry* entry) {
    return reinterpret_cast<char*>(entry + 1);
}

} // namespace

const char* FileEntryPath(const FileEntry* entry) {
    return reinterpret_cast<const char*>(entry + 1);
}

bool PushPath(FileStack* stack, const char* path) {
    size_t pathBytes = std::strlen(path) + 1;
    auto* entry = static_cast<FileEntry*>(std::malloc(sizeof(FileEntry) + pathBytes));
    if (entry == nullptr) {
        return false;
    }
    std::memcpy(EntryPathBytes(entry), path, pathBytes);
    entry->nextImage = 1;
    entry->next = stack->top;
    stack->top = entry;
    ++stack->count;
    return true;
}

void RemoveEntry(FileStack* stack, FileEntry* entry) {
    FileEntry** link = &stack->top;
    while (*link != entry) {
        link = &(*link)->next;
    }
    *link = entry->next;
    std::free(entry);
    if (link == &stack->top && stack->top != nullptr) {
        stack->top->nextImage = 1;
    }
    --stack->count;
}

ShowNextStart BeginShowNext(FileStack* stack, int skip, FileEntry** loading) {
    *loading = nullptr;
    if (stack->top == nullptr) {
        return NothingWaits;
    }
    if (skip == 1 && stack->top->nextImage > 1) {
        RemoveEntry(stack, stack->top);
        if (stack->top == nullptr) {
            return SkipEmptiedStack;
        }
    }
    ++stack->top->nextImage;
    *loading = stack->top;
    return LoadTopEntry;
}

int FinishShowNext(FileStack* stack, FileEntry* loaded, int loadResult, int32_t imageCount,
                   char* title, size_t titleSize, const CharSet& charSet) {
    if (loadResult == 1) {
        ComposeShownTitle(title, titleSize, stack->count, loaded->nextImage - 1, imageCount,
                          FileEntryPath(loaded), charSet);
    } else {
        ComposeErrorTitle(title, titleSize, FileEntryPath(loaded), charSet);
    }
    if (loadResult != 0 && loaded->nextImage <= imageCount) {
        return loadResult;
    }
    RemoveEntry(stack, loaded);
    return loadResult;
}

void FreeAllEntries(FileStack* stack) {
    FileEntry* entry = stack->top;
    while (entry != nullptr) {
        FileEntry* below = entry->next;
        std::free(entry);
        entry = below;
    }
    stack->top = nullptr;
    stack->count = 0;
}

void ComposeShownTitle(char* out, size_t outSize, int32_t count, int32_t imageNumber,
                       int32_t imageCount, const char* path, const CharSet& charSet) {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "(%d):[%d/%d]|", static_cast<int>(count),
                  static_cast<int>(imageNumber), static_cast<int>(imageCount));
    FormatShortened(out, outSize, prefix, path, "", charSet);
}

void ComposeErrorTitle(char* out, size_t outSize, const char* path, const CharSet& charSet) {
    FormatShortened(out, outSize, "Error|", path, "", charSet);
}

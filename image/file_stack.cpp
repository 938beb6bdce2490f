#include "image/file_stack.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/text_format.h"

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

void RemoveTop(FileStack* stack) {
    FileEntry* removed = stack->top;
    stack->top = removed->next;
    std::free(removed);
    if (stack->top != nullptr) {
        stack->top->nextImage = 1;
    }
    --stack->count;
}

ShowNextStart BeginShowNext(FileStack* stack, int skip) {
    if (stack->top == nullptr) {
        return NothingWaits;
    }
    if (skip == 1 && stack->top->nextImage > 1) {
        RemoveTop(stack);
        if (stack->top == nullptr) {
            return SkipEmptiedStack;
        }
    }
    ++stack->top->nextImage;
    return LoadTopEntry;
}

int FinishShowNext(FileStack* stack, int loadResult, int32_t imageCount, char* title,
                   size_t titleSize, const CharSet& charSet) {
    const FileEntry* entry = stack->top;
    if (loadResult == 1) {
        ComposeShownTitle(title, titleSize, stack->count, entry->nextImage - 1, imageCount,
                          FileEntryPath(entry), charSet);
    } else {
        ComposeErrorTitle(title, titleSize, FileEntryPath(entry), charSet);
    }
    if (loadResult != 0 && entry->nextImage <= imageCount) {
        return loadResult;
    }
    RemoveTop(stack);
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

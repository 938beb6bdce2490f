#include "image/file_stack_win32.h"

#include "app/error_box_win32.h"
#include "image/qmg_load_win32.h"

int PushFile(HWND window, const char* path) {
    if (!PushPath(&PendingFiles, path)) {
        ShowError(window, ErrMemory);
        return 0;
    }
    return 1;
}

int ShowNext(HWND window, ImageSurface* surface, int skip) {
    switch (BeginShowNext(&PendingFiles, skip)) {
    case NothingWaits:
        SetWindowTextA(window, NoDataTitle);
        return 0;
    case SkipEmptiedStack:
        return 0;
    case LoadTopEntry:
        break;
    }

    const FileEntry* entry = PendingFiles.top;
    const char* path = FileEntryPath(entry);
    int result = LoadQmg(window, surface, path);

    // Written before the entry goes, so the count includes the file on screen.
    char title[TitleBufferSize];
    if (result == 1) {
        ComposeShownTitle(title, sizeof title, PendingFiles.count, entry->nextImage - 1,
                          surface->imageCount, path, ProgramCharSet());
    } else {
        ComposeErrorTitle(title, sizeof title, path, ProgramCharSet());
    }
    SetWindowTextA(window, title);
    return FinishShowNext(&PendingFiles, result, surface->imageCount);
}

int FreeFiles() {
    FreeAllEntries(&PendingFiles);
    return 1;
}

#include "image/file_stack_win32.h"

#include "base/error_box_win32.h"
#include "image/qmg_load_win32.h"

int PushFile(HWND window, const char* path) {
    if (!PushPath(&PendingFiles, path)) {
        ShowError(window, ErrMemory);
        return 0;
    }
    return 1;
}

int ShowNext(HWND window, ImageSurface* surface, int skip) {
    // The load may wait in an error box, and files dropped meanwhile go on
    // top of the stack: the step goes on with its own entry.
    FileEntry* loading;
    switch (BeginShowNext(&PendingFiles, skip, &loading)) {
    case NothingWaits:
        SetWindowTextA(window, NoDataTitle);
        return 0;
    case SkipEmptiedStack:
        return 0;
    case LoadTopEntry:
        break;
    }

    int result = LoadQmg(window, surface, FileEntryPath(loading));
    char title[TitleBufferSize];
    result = FinishShowNext(&PendingFiles, loading, result, surface->imageCount, title,
                            sizeof title, ProgramCharSet());
    SetWindowTextA(window, title);
    return result;
}

void FreeFiles() {
    FreeAllEntries(&PendingFiles);
}

#pragma once
// The pending-file stack as the window procedure uses it: queue a path,
// show the next picture with its window title, free what is left.

#include <windows.h>

#include "image/file_stack.h"
#include "image/surface_win32.h"

// Queues a copy of `path` on PendingFiles. Returns 1, or 0 after the
// ErrMemory box owned by `window`, the stack unchanged.
int PushFile(HWND window, const char* path);

// Shows the next picture of PendingFiles in `surface` (CurrentImage) and
// sets the window's title: "No Data" when nothing waits, "(%d):[%d/%d]|%s"
// after a load, "Error|%s" after a failed one. skip 1 leaves a file of which
// some images have been shown; 0 asks for its next image. Returns 1 when a
// picture was loaded; 0 when nothing waited, a skip emptied the stack (title
// unchanged) or the load failed (its box shown).
int ShowNext(HWND window, ImageSurface* surface, int skip);

// Frees every pending entry.
void FreeFiles();

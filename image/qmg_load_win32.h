#pragma once

#include <windows.h>

#include "image/surface_win32.h"

// Reads the QMG file at `path` whole and decodes it into `surface`
// (CurrentImage). Returns 1 with the picture, its palette, sourcePath and
// imageCount = imageIndex = 1 in the surface; or 0 after exactly one error
// box owned by `window`. A failure before KVmake leaves the surface as it
// was; a KVmake failure leaves it empty. A path too long for sourcePath
// (PathBufferSize bytes with its zero) is refused before anything is read:
// "Error : path too long [path]".
int LoadQmg(HWND window, ImageSurface* surface, const char* path);

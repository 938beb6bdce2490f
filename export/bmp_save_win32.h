#pragma once

#include <windows.h>

#include "image/surface_win32.h"

// Writes `surface` to `path` as an uncompressed bottom-up BMP, replacing an
// existing file only once the new one is complete. Returns 1 when every
// byte was written; 0 for an empty surface (no box, no file) or after the
// error box owned by `window`: "File Write Error : at overwrite shown
// picture [path]" when `path` names the surface's own source file, whatever
// its spelling (nothing is written); "File Not Found : at open write file
// [path]" when the file cannot be made; "File Write Error : at write file
// [path]" when a write falls short. header.biHeight is as before on every
// path.
int SaveBmp(HWND window, const char* path, ImageSurface* surface);

#pragma once
// Drawing CurrentImage into the main window's client area, at its own size
// or scaled, placed at the top-left corner.

#include <windows.h>

#include <cstdint>

#include "image/surface_win32.h"

// The body of WM_PAINT while a picture is held: BeginPaint validates the
// update region, DrawImage draws through the window's own device context.
void PaintImage(HWND window, ImageSurface* surface);

// Draws `surface` at once into the whole client area of `window` through
// GetDC(window), as DisplayMode says, filling the client area black first
// only when the drawing shrank. Nothing happens for an empty surface.
void DrawImage(HWND window, ImageSurface* surface);

// The drawing of DrawImage into `target`, a device context on the client
// area of `window` (or a memory device context of the same size): palette
// selection and realisation, the choice of path, the fill, the blit, and
// LastDrawnWidth and LastDrawnHeight. `surface` holds a picture.
void DrawSurface(HWND window, HDC target, ImageSurface* surface);

// True when DrawImage can draw a picture of width x height pixels (both
// positive) in every display mode and at every client size the main window
// can take, so that a picture may be made for it. Under Wine, stretching
// copies the whole picture at 4 bytes a pixel, which Wine cannot do beyond
// WineStretchCopyLimit bytes; elsewhere every picture that can be made is
// drawn.
bool CanDrawAtEveryScale(int32_t width, int32_t height);

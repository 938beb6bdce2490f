#pragma once
// Drawing CurrentImage into the main window's client area, at its own size
// or scaled, placed at the top-left corner.

#include <windows.h>

#include <cstdint>

#include "image/surface_win32.h"
#include "view/scale.h"

// The body of WM_PAINT while a picture is held: BeginPaint validates the
// update region, DrawImage draws through the window's own device context.
void PaintImage(HWND window, ImageSurface* surface);

// Draws `surface` at once into the whole client area of `window` through
// GetDC(window), as DisplayMode says, filling the client area black first
// only when the drawing shrank, and keeps the drawn size in LastDrawnWidth
// and LastDrawnHeight. Nothing happens for an empty surface.
void DrawImage(HWND window, ImageSurface* surface);

// One drawing of `surface`, which holds a picture, into `target`: `client`
// is the area at 0, 0 to draw into (its right and bottom edges are its
// size), `displayMode` a DisplayModeValue, `lastDrawn` the size of the
// drawing before, which decides whether `client` is first filled black. The
// surface's palette, if any, is selected and realised in both device
// contexts for the copy and selected out again. Returns the plan it drew:
// the path, the fill and the size put into `target`. Reads and writes no
// global, so a test or a print can draw into a memory device context.
DrawPlan DrawSurface(HDC target, const RECT* client, const ImageSurface* surface,
                     int32_t displayMode, DrawSize lastDrawn);

/*
 * Draws a picture into a window with GDI and carries the drawn size from one drawing to the next.
 * PaintImage wraps DrawImage for WM_PAINT; DrawImage supplies the globals that DrawSurface takes
 * as parameters, then stores the size it returns. PlanDrawing settles path, size and fill before
 * any pixel is touched.
 */
#include "view/paint_win32.h"

void PaintImage(HWND window, ImageSurface* surface) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    // This draws through GetDC rather than paint.hdc, so the copy is not clipped to the update
    // region.
    DrawImage(window, surface);
    EndPaint(window, &paint);
}

void DrawImage(HWND window, ImageSurface* surface) {
    HDC windowDc = GetDC(window);
    if (surface->depth != 0) {
        RECT client;
        GetClientRect(window, &client);
        DrawPlan drawn =
            DrawSurface(windowDc, &client, surface, DisplayMode, {LastDrawnWidth, LastDrawnHeight});
        LastDrawnWidth = drawn.size.width;
        LastDrawnHeight = drawn.size.height;
    }
    ReleaseDC(window, windowDc);
}

DrawPlan DrawSurface(HDC target, const RECT* client, const ImageSurface* surface,
                     int32_t displayMode, DrawSize lastDrawn) {
    HPALETTE keptTarget = nullptr;
    HPALETTE keptMemory = nullptr;
    bool paletteSelected = surface->palette != nullptr;
    if (paletteSelected) {
        keptTarget = SelectPalette(target, surface->palette, FALSE);
        RealizePalette(target);
        keptMemory = SelectPalette(surface->memoryDc, surface->palette, FALSE);
        RealizePalette(surface->memoryDc);
    }

    DrawPlan plan = PlanDrawing(displayMode, surface->width, surface->height, client->right,
                                client->bottom, lastDrawn.width, lastDrawn.height);
    // The fill must precede the copy, or it would erase the picture. For example, 1000 x 500
    // scaled into a 500 x 500 client gives 500 x 250; after a 500 x 400 drawing, 250 < 400 clears
    // the leftover strip.
    if (plan.fillFirst) {
        FillRect(target, client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    if (plan.scaled) {
        // The default stretch mode (BLACKONWHITE) darkens a shrunk colour
        // picture: average the pixels when shrinking, repeat them when growing.
        if (plan.size.width < surface->width) {
            SetStretchBltMode(target, HALFTONE);
            // HALFTONE needs the brush origin set again after the mode is chosen, or brushes may
            // be misaligned.
            SetBrushOrgEx(target, 0, 0, nullptr);
        } else {
            SetStretchBltMode(target, COLORONCOLOR);
        }
        StretchBlt(target, 0, 0, plan.size.width, plan.size.height, surface->memoryDc, 0, 0,
                   surface->width, surface->height, SRCCOPY);
    } else {
        BitBlt(target, 0, 0, surface->width, surface->height, surface->memoryDc, 0, 0, SRCCOPY);
    }

    if (paletteSelected) {
        SelectPalette(target, keptTarget, FALSE);
        SelectPalette(surface->memoryDc, keptMemory, FALSE);
    }
    return plan;
}

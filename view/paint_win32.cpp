#include "view/paint_win32.h"

#include "app/shared_state.h"
#include "view/scale.h"

namespace {

// Wine's ntdll exports wine_get_version; Windows' does not.
bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace

void PaintImage(HWND window, ImageSurface* surface) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    DrawImage(window, surface);
    EndPaint(window, &paint);
}

void DrawImage(HWND window, ImageSurface* surface) {
    HDC windowDc = GetDC(window);
    if (surface->depth != 0) {
        DrawSurface(window, windowDc, surface);
    }
    ReleaseDC(window, windowDc);
}

void DrawSurface(HWND window, HDC target, ImageSurface* surface) {
    HPALETTE keptTarget = nullptr;
    HPALETTE keptMemory = nullptr;
    bool paletteSelected = surface->palette != nullptr;
    if (paletteSelected) {
        keptTarget = SelectPalette(target, surface->palette, FALSE);
        RealizePalette(target);
        keptMemory = SelectPalette(surface->memoryDc, surface->palette, FALSE);
        RealizePalette(surface->memoryDc);
    }

    RECT client;
    GetClientRect(window, &client);
    DrawPlan plan = PlanDrawing(DisplayMode, surface->width, surface->height, client.right,
                                client.bottom, LastDrawnWidth, LastDrawnHeight);
    if (plan.fillFirst) {
        FillRect(target, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    if (plan.scaled) {
        // The default stretch mode (BLACKONWHITE) darkens a shrunk colour
        // picture: average the pixels when shrinking, repeat them when growing.
        if (plan.size.width < surface->width) {
            SetStretchBltMode(target, HALFTONE);
            SetBrushOrgEx(target, 0, 0, nullptr);
        } else {
            SetStretchBltMode(target, COLORONCOLOR);
        }
        StretchBlt(target, 0, 0, plan.size.width, plan.size.height, surface->memoryDc, 0, 0,
                   surface->width, surface->height, SRCCOPY);
    } else {
        BitBlt(target, 0, 0, surface->width, surface->height, surface->memoryDc, 0, 0, SRCCOPY);
    }
    LastDrawnWidth = plan.size.width;
    LastDrawnHeight = plan.size.height;

    if (paletteSelected) {
        SelectPalette(target, keptTarget, FALSE);
        SelectPalette(surface->memoryDc, keptMemory, FALSE);
    }
}

bool CanDrawAtEveryScale(int32_t width, int32_t height) {
    if (!RunningUnderWine()) {
        return true;
    }
    // No client area is larger than the largest window, frame included.
    return StretchCopyFits(width, height, GetSystemMetrics(SM_CXMAXTRACK),
                           GetSystemMetrics(SM_CYMAXTRACK), WineStretchCopyLimit);
}

#include "image/surface_win32.h"

#include <cstddef>

#include "base/error_box_win32.h"
#include "base/program_texts_win32.h"
#include "image/surface_format.h"

ImageSurface CurrentImage;

// The BMP writer and CreateDIBSection both take header and colourTable as
// one BITMAPINFO, so the two must follow each other with no gap.
static_assert(sizeof(BITMAPINFOHEADER) == BitmapInfoHeaderSize, "BITMAPINFOHEADER is 40 bytes");
static_assert(offsetof(ImageSurface, colourTable) ==
                  offsetof(ImageSurface, header) + sizeof(BITMAPINFOHEADER),
              "colourTable follows header directly");
static_assert(offsetof(BITMAPINFO, bmiColors) == sizeof(BITMAPINFOHEADER),
              "a BITMAPINFO is its header followed by its colours");

namespace {

// A LOGPALETTE with room for 256 entries; the system's declaration has one.
struct PaletteRecord {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[256];
};

// Entry i takes the colour of colourTable entry i; PC_RESERVED keeps the
// system from matching other logical palettes' colours to these entries.
void FillPaletteEntries(const RGBQUAD* colours, int count, PALETTEENTRY* entries) {
    for (int i = 0; i < count; ++i) {
        entries[i].peRed = colours[i].rgbRed;
        entries[i].peGreen = colours[i].rgbGreen;
        entries[i].peBlue = colours[i].rgbBlue;
        entries[i].peFlags = PC_RESERVED;
    }
}

int ReportSurfaceFailure(HWND window, ProgramTextId text) {
    ShowInternalError(window, ProgramText(text));
    return 0;
}

} // namespace

int KVmake(HWND window, ImageSurface* surface, int32_t width, int32_t height, int32_t depth,
           int topDown) {
    surface->orientation = topDown ? -1 : 1;
    if (surface->depth != 0) {
        KVfree(surface);
        surface->depth = 0;
    }

    uint32_t colourCount = SurfaceColourCount(depth);
    surface->width = width;
    surface->height = height;
    // The caller's colour table stays where it is, right after the header.
    PutSurfaceBitmapInfo(reinterpret_cast<uint8_t*>(&surface->header), width, height, depth,
                         topDown != 0, nullptr);

    HDC windowDc = GetDC(window);
    surface->memoryDc = CreateCompatibleDC(windowDc);
    ReleaseDC(window, windowDc);
    if (!surface->memoryDc)
        return ReportSurfaceFailure(window, TextCreateCompatibleDcFailed);

    void* bits = nullptr;
    surface->section =
        CreateDIBSection(surface->memoryDc, reinterpret_cast<BITMAPINFO*>(&surface->header),
                         DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!surface->section) {
        DeleteDC(surface->memoryDc);
        surface->memoryDc = nullptr;
        return ReportSurfaceFailure(window, TextCreateDibSectionFailed);
    }
    surface->bits = static_cast<uint8_t*>(bits);

    surface->depth = depth;
    surface->previousBitmap = SelectObject(surface->memoryDc, surface->section);
    if (colourCount != 0)
        KVpalette(surface);
    return 1;
}

HPALETTE KVpalette(ImageSurface* surface) {
    if (surface->depth != 8 && surface->depth != 4)
        return nullptr;
    int count = 1 << surface->depth;

    PaletteRecord record;
    record.palVersion = 0x300;
    record.palNumEntries = static_cast<WORD>(count);
    FillPaletteEntries(surface->colourTable, count, record.palPalEntry);

    // Always the whole table: a 4-bit section takes the 16 entries it has.
    if (surface->memoryDc)
        SetDIBColorTable(surface->memoryDc, 0, 256, surface->colourTable);

    if (surface->palette) {
        DeleteObject(surface->palette);
        surface->palette = nullptr;
    }
    surface->palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&record));
    return surface->palette;
}

void KVfree(ImageSurface* surface) {
    if (surface->depth == 0)
        return;
    if (surface->palette) {
        DeleteObject(surface->palette);
        surface->palette = nullptr;
    }
    if (surface->previousBitmap) {
        // A bitmap selected into a device context cannot be deleted; putting
        // the old one back hands the section out.
        HGDIOBJ section = SelectObject(surface->memoryDc, surface->previousBitmap);
        DeleteObject(section);
        surface->section = nullptr;
        surface->previousBitmap = nullptr;
        // The pixel memory went with the section.
        surface->bits = nullptr;
    }
    if (surface->memoryDc) {
        DeleteDC(surface->memoryDc);
        surface->memoryDc = nullptr;
    }
}

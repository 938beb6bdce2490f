#pragma once
// The image surface: the one picture that the program shows and saves. Its
// pixels live in a DIB section selected into a memory device context; beside
// it lie the bitmap description that the BMP writer puts into its file, the
// logical palette of a 4- or 8-bit picture, and where the picture came from.

#include <windows.h>

#include <cstdint>

#include "base/buffer_sizes.h"

struct ImageSurface {
    int32_t depth;       // bits per pixel; 0: empty, no handle may be used
    int32_t orientation; // +1 rows bottom-up in memory, -1 top-down
    int32_t width;
    int32_t height;         // rows, always positive; the order is in orientation
    HDC memoryDc;           // owned; section is selected into it
    HBITMAP section;        // owned, with the memory at bits
    HGDIOBJ previousBitmap; // not owned: goes back into memoryDc
    HPALETTE palette;       // owned; 4- and 8-bit pictures only
    char sourcePath[PathBufferSize];
    int32_t imageCount;
    int32_t imageIndex;
    BITMAPINFOHEADER header;  // header and colourTable together form the
    RGBQUAD colourTable[256]; // BITMAPINFO of the section
    uint8_t* bits;
};

// The program's one surface; all zeros (empty) until a picture is made.
extern ImageSurface CurrentImage;

// Releases what `surface` holds and builds a new section of width x height
// pixels at `depth` bits, rows top-down when topDown is nonzero. For depth 4
// or 8 the caller has filled colourTable first. Returns 1 with the section's
// memory (header.biSizeImage bytes at bits) ready for the caller's pixels,
// or 0 after an "Error!" box owned by `window`, the surface then empty.
int KVmake(HWND window, ImageSurface* surface, int32_t width, int32_t height, int32_t depth,
           int topDown);

// Makes the logical palette from colourTable and loads colourTable into the
// section. Returns the new palette (also kept in surface->palette), or null
// for a depth other than 4 or 8 or when the platform refuses one.
HPALETTE KVpalette(ImageSurface* surface);

// Releases the surface's GDI objects; each handle is set to null, and so is
// bits, whose memory went with the section. Does nothing on an empty
// surface. Leaves depth as it is.
void KVfree(ImageSurface* surface);

#pragma once
// How the picture is put into the client area: at its own size or scaled by
// one factor for both axes, and whether the client area is cleared first.
// Plain arithmetic, so that every compiler draws the same sizes.

#include <cstdint>

// Display modes, the values of DisplayMode.
enum DisplayModeValue {
    ShrinkIfLarger = 0, // own size when it fits, else shrunk to fit
    AlwaysScale = 1,    // scaled up or down to just fit
    NoScaling = 2,      // own size, cut off by the client area
};

// A DisplayModeValue, ShrinkIfLarger at start; the Option menu's commands set
// it and every drawing of the window reads it.
extern int32_t DisplayMode;

// The size of the picture as last put on the screen (after scaling), -1 x -1
// before the first drawing. Written only by the drawing, after each blit.
extern int32_t LastDrawnWidth;
extern int32_t LastDrawnHeight;

struct DrawSize {
    int32_t width;
    int32_t height;
};

// One drawing, decided from the display mode, the picture's size, the client
// size and the last drawn size.
struct DrawPlan {
    bool scaled;    // StretchBlt the whole picture to `size`; else BitBlt at its own size
    bool fillFirst; // fill the client rectangle black before the copy
    DrawSize size;  // the size put on the screen: the new last drawn size
};

// The factor that just fits a picture of width x height (both positive) into
// the client area: the smaller of clientWidth / width and clientHeight /
// height, each a quotient of doubles.
double ScaleFactor(int32_t width, int32_t height, int32_t clientWidth, int32_t clientHeight);

// length x factor as the x87 extended format would form it: the exact
// product rounded to 64 significant bits (nearest, ties to even), then
// truncated toward zero. Computed on the double's significand in integers,
// so it does not depend on the width of long double. A result beyond the
// int32 range saturates.
int32_t ScaledLength(int32_t length, double factor);

// The drawn size of the scaled path: width and height times ScaleFactor.
DrawSize ScaledDrawSize(int32_t width, int32_t height, int32_t clientWidth, int32_t clientHeight);

// The whole decision for one drawing of a width x height picture (both
// positive) in `displayMode` (a DisplayModeValue).
//   ShrinkIfLarger: scaled when width > clientWidth or height > clientHeight,
//                   compared as unsigned 32-bit numbers;
//   AlwaysScale:    scaled; NoScaling (and any other value): own size.
// A scale factor of exactly 1.0 draws at the own size. The fill comes when
// the new size is narrower or lower than the last one: compared as signed
// numbers on the scaled path, as unsigned 32-bit numbers on the unscaled
// one (so a last size of -1 fills before the first unscaled drawing only).
DrawPlan PlanDrawing(int32_t displayMode, int32_t width, int32_t height, int32_t clientWidth,
                     int32_t clientHeight, int32_t lastWidth, int32_t lastHeight);

// Under Wine a stretched drawing first copies the visible part of the source
// into a picture of 4 bytes a pixel, whose byte size and row offsets Wine
// holds in signed 32-bit integers: a copy of more than INT32_MAX bytes wraps
// them and writes outside its memory. The limit is Wine's own.
constexpr int64_t WineStretchCopyLimit = 0x7FFFFFFF;

// True when every drawing of a width x height picture (both positive) stays
// within a platform whose stretched drawing copies the source at 4 bytes a
// pixel into at most `copyLimit` bytes: either that copy of the whole picture
// fits, or no scaled drawing into a client area of up to maxClientWidth x
// maxClientHeight is as much as one pixel wide and high (a drawing of zero
// width or height reads nothing of the source). Drawings at the own size
// copy only what the client area shows and are never limited.
bool StretchCopyFits(int32_t width, int32_t height, int32_t maxClientWidth, int32_t maxClientHeight,
                     int64_t copyLimit);

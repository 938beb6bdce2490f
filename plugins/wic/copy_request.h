#pragma once
// The checks of a CopyPixels call, before anything is decoded, and the
// sizes that the scaled copy offers. Platform-free.

#include <cstddef>
#include <cstdint>

enum CopyCheck {
    CopyOk,
    CopyBadRectangle,   // outside the picture, or of negative size
    CopyBadStride,      // shorter than a row of the rectangle
    CopyBufferTooSmall, // the rows do not fit into the buffer
};

// The rectangle that a call names (x, y, width, height as WICRect holds
// them; null for the whole picture) checked against a width x height
// picture, and the caller's buffer against the rectangle. On CopyOk the
// rectangle is in *left, *top, *columns, *rows (an empty one copies
// nothing).
CopyCheck CheckCopyRequest(uint32_t width, uint32_t height, const int32_t* rectangle,
                           size_t pixelBytes, uint32_t stride, uint32_t bufferSize, uint32_t* left,
                           uint32_t* top, uint32_t* columns, uint32_t* rows);

// The size closest to `*width` x `*height` that a scaled copy of a
// pictureWidth x pictureHeight picture makes: the library averages down to
// any size, so each side is only kept within 1 and the picture's own.
void ClosestScaledSize(uint32_t pictureWidth, uint32_t pictureHeight, uint32_t* width,
                       uint32_t* height);

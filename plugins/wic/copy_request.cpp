#include "plugins/wic/copy_request.h"

CopyCheck CheckCopyRequest(uint32_t width, uint32_t height, const int32_t* rectangle,
                           size_t pixelBytes, uint32_t stride, uint32_t bufferSize, uint32_t* left,
                           uint32_t* top, uint32_t* columns, uint32_t* rows) {
    int64_t x = 0, y = 0, w = width, h = height;
    if (rectangle) {
        x = rectangle[0];
        y = rectangle[1];
        w = rectangle[2];
        h = rectangle[3];
    }
    // 64 bits: no sum of two 32-bit fields wraps.
    if (x < 0 || y < 0 || w < 0 || h < 0 || x + w > width || y + h > height) {
        return CopyBadRectangle;
    }
    *left = static_cast<uint32_t>(x);
    *top = static_cast<uint32_t>(y);
    *columns = static_cast<uint32_t>(w);
    *rows = static_cast<uint32_t>(h);
    if (w == 0 || h == 0) {
        return CopyOk;
    }
    const uint64_t rowBytes = static_cast<uint64_t>(w) * pixelBytes;
    if (stride < rowBytes) {
        return CopyBadStride;
    }
    if (static_cast<uint64_t>(stride) * static_cast<uint64_t>(h - 1) + rowBytes > bufferSize) {
        return CopyBufferTooSmall;
    }
    return CopyOk;
}

void ClosestScaledSize(uint32_t pictureWidth, uint32_t pictureHeight, uint32_t* width,
                       uint32_t* height) {
    if (*width < 1) {
        *width = 1;
    }
    if (*width > pictureWidth) {
        *width = pictureWidth;
    }
    if (*height < 1) {
        *height = 1;
    }
    if (*height > pictureHeight) {
        *height = pictureHeight;
    }
}

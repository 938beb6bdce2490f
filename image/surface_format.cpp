// The surface's bitmap description; its layout is drawn in surface_format.h.

#include "image/surface_format.h"

#include <cstring>

#include "base/byte_order.h"

int64_t SurfaceRowSize(int32_t width, int32_t depth) {
    return (int64_t(width) * depth + 31) / 32 * 4;
}

uint32_t SurfaceColourCount(int32_t depth) {
    if (depth == 8)
        return 256;
    if (depth == 4)
        return 16;
    return 0;
}

size_t SurfaceBitmapInfoSize(int32_t depth) {
    return BitmapInfoHeaderSize + 4 * size_t(SurfaceColourCount(depth));
}

void PutSurfaceBitmapInfo(uint8_t* out, int32_t width, int32_t height, int32_t depth, bool topDown,
                          const uint8_t* colourTable) {
    const uint32_t colours = SurfaceColourCount(depth);
    PutLe32(out + InfoSizeAt, uint32_t(BitmapInfoHeaderSize));
    PutLe32(out + InfoWidthAt, uint32_t(width));
    PutLe32(out + InfoHeightAt, uint32_t(topDown ? -int64_t(height) : height));
    PutLe16(out + InfoPlanesAt, 1);
    PutLe16(out + InfoBitCountAt, uint32_t(depth));
    PutLe32(out + InfoCompressionAt, 0); // BI_RGB
    PutLe32(out + InfoSizeImageAt, uint32_t(SurfaceRowSize(width, depth) * height));
    PutLe32(out + InfoXPelsPerMeterAt, 0);
    PutLe32(out + InfoYPelsPerMeterAt, 0);
    PutLe32(out + InfoClrUsedAt, colours);
    PutLe32(out + InfoClrImportantAt, colours);
    if (colourTable != nullptr)
        std::memcpy(out + BitmapInfoHeaderSize, colourTable, 4 * size_t(colours));
}

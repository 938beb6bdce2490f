#include "plugin_size.h"

int QmgPluginReduces(const qmg_info* info, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || width > info->width || height > info->height)
        return 0;
    return width != info->width || height != info->height;
}

int QmgPluginFits(uint32_t width, uint32_t height, uint32_t bytes_per_pixel, uint64_t stride,
                  uint64_t limit) {
    /* Sides are below 2^32 and a pixel is at most 4 bytes, so each product
     * stays below 2^64. */
    const uint64_t row = stride != 0 ? stride : (uint64_t)width * bytes_per_pixel;
    if (row < (uint64_t)width * bytes_per_pixel)
        return 0;
    return height == 0 || row <= limit / height;
}

/* ceil(a * b / c) for sides below 2^32: the product fits in 64 bits. */
static uint32_t ScaleUp(uint32_t a, uint32_t b, uint32_t c) {
    return (uint32_t)(((uint64_t)a * b + c - 1) / c);
}

void QmgPluginCoverSize(const qmg_info* info, uint32_t width, uint32_t height, uint32_t* out_width,
                        uint32_t* out_height) {
    uint32_t w = info->width, h = info->height;
    if (width < info->width && height < info->height) {
        /* The side whose request is the larger share of the picture decides. */
        if ((uint64_t)width * info->height >= (uint64_t)height * info->width) {
            w = width;
            h = ScaleUp(info->height, width, info->width);
        } else {
            h = height;
            w = ScaleUp(info->width, height, info->height);
        }
        if (w < 1)
            w = 1;
        if (h < 1)
            h = 1;
        if (w > info->width)
            w = info->width;
        if (h > info->height)
            h = info->height;
    }
    *out_width = w;
    *out_height = h;
}

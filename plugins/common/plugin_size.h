/* The output of a plugin's decode: what size the client gets and whether
 * it may be made at all. Shared by the Qt, GdkPixbuf and Pillow plugins. */
#ifndef QMG_PLUGIN_SIZE_H
#define QMG_PLUGIN_SIZE_H

#include <stdint.h>

#include "libqmg/qmg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The most bytes a full-size decode may make for a client that sets no
 * limit of its own. A file of a few bytes can claim a picture of several
 * GiB; such a picture is refused at full size and still served reduced. */
#define QMG_PLUGIN_MAX_OUTPUT_BYTES (UINT64_C(1) << 30)

/* Whether a client's request for a width x height output can be served by
 * the library's reduced decode of `info`'s picture: both sides at least 1,
 * neither larger than the picture's, and not the picture's own size. A
 * request that is not (a larger size, or the own size) is served by a
 * full-size decode, which the client scales itself if it must. */
int QmgPluginReduces(const qmg_info* info, uint32_t width, uint32_t height);

/* Whether width x height pixels of `bytes_per_pixel` bytes, rows `stride`
 * bytes apart (0: packed rows), stay within `limit` bytes. */
int QmgPluginFits(uint32_t width, uint32_t height, uint32_t bytes_per_pixel, uint64_t stride,
                  uint64_t limit);

/* The smallest size of `info`'s proportion that covers width x height, no
 * larger than the picture: the size that a draft of at least width x
 * height asks for. Sets *out_width and *out_height to the picture's own
 * size when the request covers the picture. */
void QmgPluginCoverSize(const qmg_info* info, uint32_t width, uint32_t height, uint32_t* out_width,
                        uint32_t* out_height);

#ifdef __cplusplus
}
#endif

#endif /* QMG_PLUGIN_SIZE_H */

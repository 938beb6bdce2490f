#pragma once
// Inside libqmg: the header as the decoder and encoder hold it, and the small
// helpers every part uses. The layout of a file is drawn once, in qmg.h.
// Nothing here needs more than the C library.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "base/byte_order.h"
#include "libqmg/qmg.h"

namespace libqmg {

struct Header {
    int depth;              // 8 or 24
    uint32_t width, height; // pixels, multiples of 4, each at most Int32Max
    size_t bytesPerPixel;   // 1 or 3
    size_t recordSize;      // 2 or 4
    size_t rowBytes;        // width x bytesPerPixel
    size_t headerSize;      // where the records begin: 1036 or 12
    uint64_t pixelBytes;    // rowBytes x height, at most Int32Max
};

// Checks the first `size` bytes of a file in the viewer's order: length of
// the header, depth, length of the palette, sides. *needed gets the length
// of the header as far as it is known (12, or 1036 at depth 8). QMG_OK fills
// *header.
qmg_status CheckHeader(const uint8_t* data, size_t size, Header* header, size_t* needed);

template <typename T> inline T Min(T a, T b) {
    return b < a ? b : a;
}
template <typename T> inline T Max(T a, T b) {
    return a < b ? b : a;
}

// Structs that carry their own size: a caller built against an older, shorter
// struct passes its size, and only that much is read or written. Every
// caller has at least the fields of version 1.0 (`first` bytes).
template <typename T> inline bool SizedStructOk(const T* value, size_t first) {
    return value != nullptr && value->struct_size >= first;
}

// Copies `from` into the caller's `to`, no further than to->struct_size,
// keeping that size.
template <typename T> inline void PutSizedStruct(T* to, const T& from) {
    const size_t size = Min(to->struct_size, sizeof(T));
    const size_t callerSize = to->struct_size;
    memcpy(to, &from, size);
    to->struct_size = callerSize;
}

// The caller's `from`, as far as it goes, over the defaults in *to.
template <typename T> inline void GetSizedStruct(T* to, const T& from) {
    memcpy(to, &from, Min(from.struct_size, sizeof(T)));
    to->struct_size = sizeof(T);
}

} // namespace libqmg

#pragma once
// The integer fields of the file formats, read and written a byte at a time
// whatever the host, so that no field needs an aligned address: QMG and BMP
// are little-endian, PNG big-endian. The int32 limit that sizes read from
// them are checked against, and the host's own byte order, for the loops
// that read several fields in one word. Header-only and on the C library
// alone, so that libqmg uses it too.

#include <cstdint>

// The largest picture side, row size and count of pixel bytes the program
// takes, so that each fits the int32 that holds it (the surface's sizes, the
// info header's width and height).
constexpr int64_t Int32Max = 0x7FFFFFFF;

inline uint16_t GetLe16(const uint8_t* in) {
    return uint16_t(in[0] | in[1] << 8);
}

inline uint32_t GetLe32(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// The low 16 bits of `value`.
inline void PutLe16(uint8_t* out, uint32_t value) {
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
}

inline void PutLe32(uint8_t* out, uint32_t value) {
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
    out[3] = uint8_t(value >> 24);
}

inline uint16_t GetBe16(const uint8_t* in) {
    return uint16_t(in[0] << 8 | in[1]);
}

inline uint32_t GetBe32(const uint8_t* in) {
    return uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | uint32_t(in[3]);
}

// True on a little-endian host, where a word loaded from a little-endian
// file holds its fields in order.
inline bool HostIsLittleEndian() {
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#else
    // Every Windows target, and every compiler without the macro that this
    // program is built with, is little-endian.
    return true;
#endif
}

#pragma once
// The integer fields of the file formats (QMG, BMP): little-endian whatever
// the host, read and written a byte at a time so that no field needs an
// aligned address, and the int32 limit that sizes read from them are checked
// against.

#include <cstdint>

// The largest picture side, row size and pixel size the program takes: a
// picture must be describable by a BITMAPINFOHEADER, whose fields are int32.
constexpr int64_t Int32Max = 0x7FFFFFFF;

inline uint32_t GetLe16(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8;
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

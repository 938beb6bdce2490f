#pragma once
// Writing to a standard stream in one call whose shortfall is seen: a full
// disk, a closed pipe or a failing device makes fwrite take fewer bytes than
// it was given.

#include <cstddef>
#include <cstdio>

// True when `stream` took all `count` bytes at `bytes`.
inline bool WriteWhole(FILE* stream, const void* bytes, size_t count) {
    return std::fwrite(bytes, 1, count, stream) == count;
}

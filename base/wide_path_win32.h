#pragma once
// Paths for the W functions of the file system. The program's paths are
// ANSI text; they are converted with CP_ACP, as the A functions would
// convert them, because the A functions refuse paths beyond MAX_PATH under
// Wine while the program's own paths may be longer.

#include <cstddef>
#include <string>

// UTF-16 units that `text` takes, its terminating zero included; 0 when it
// cannot be converted.
size_t WideUnits(const char* text);

// Converts `path` into `out`, which holds `capacity` units. False when it
// cannot be converted or does not fit with its terminating zero.
bool WidePath(const char* path, wchar_t* out, size_t capacity);

// Converts `path` into *out, whatever its length. False when it cannot be
// converted.
bool WidePath(const char* path, std::wstring* out);

#pragma once
// The sizes of the program's fixed text buffers, for every folder that fills
// or reads one. Texts that do not fit are shortened in the middle
// (text_format.h), never cut at the end or written past.

#include <cstddef>

constexpr size_t PathBufferSize = 1040;    // OpenPath, SavePath, sourcePath
constexpr size_t MessageBufferSize = 1024; // the shared detail buffer
constexpr size_t TitleBufferSize = 256;    // window titles
constexpr size_t ErrorTextSize = 256;      // the box text's own buffer

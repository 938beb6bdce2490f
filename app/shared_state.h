#pragma once
// The handful of globals that several parts of the viewer share.

#include <cstdint>

#include "app/buffer_sizes.h"

// Display modes, the values of DisplayMode.
enum DisplayModeValue {
    ShrinkIfLarger = 0, // own size when it fits, else shrunk to fit
    AlwaysScale = 1,    // scaled up or down to just fit
    NoScaling = 2,      // own size, cut off by the client area
};

extern int32_t SyncWindowSize; // 0 off, 1 on: the window follows the picture's size
extern int32_t DisplayMode;    // a DisplayModeValue

// The last path chosen in the open dialog or dropped (the last of a drop);
// the first seed of the save folder.
extern char OpenPath[PathBufferSize];
// The last output path, proposed or chosen; its drive and directory are the
// folder of the next save.
extern char SavePath[PathBufferSize];

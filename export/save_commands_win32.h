#pragma once
// The two save commands, the path buffers they read and write, and the
// folder of the program's own executable.

#include <windows.h>

#include "base/buffer_sizes.h"

// The last path chosen in the open dialog or dropped (the last of a drop),
// which the open command and the drop write; the first seed of the save
// folder.
extern char OpenPath[PathBufferSize];
// The last output path, proposed or chosen; its drive and directory are the
// folder of the next save.
extern char SavePath[PathBufferSize];

// Writes into `out` (PathBufferSize bytes) the drive and directory of the
// running executable, the directory with its trailing '\'.
void GetExeDir(char* out);

// Command 300: proposes a name in the save dialog and writes the picture on
// screen as BMP; the title becomes "<source> is saved.". Nothing while no
// picture is held.
void SaveWithDialog(HWND window);

// Command 400: writes at once into the folder of the last save, without a
// dialog; the very first save goes through SaveWithDialog instead.
void QuickSave(HWND window);

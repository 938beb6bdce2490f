#pragma once
// Naming the output file of a save.

#include <cstddef>

#include "export/path_split.h"

// Rewrites `target` (targetSize bytes, zero-terminated) in place: its drive
// and directory stay, its name is replaced by the base name of `source`
// followed by `extension` (".BMP"). The image count only chooses how the
// index is written: count 1, no number; below 10 (0 and negative counts
// included) "_%d"; 10 to 99 "_%02d"; 100 to 999 "_%03d"; 1000 and more "_%d".
// A result too long for the buffer is shortened in the middle of the folder,
// so that the name stays whole.
void MakeSavePath(char* target, size_t targetSize, const char* source, const char* extension,
                  int imageCount, int imageIndex, const PathSyntax& syntax);

#pragma once
// Composing texts into fixed buffers. Every text that carries a path can be
// longer than its buffer (a path holds up to 1039 characters); such a text is
// shortened in the middle with "...", on whole characters, keeping the end
// of the path, where the file name stands.

#include <cstddef>

#include "base/charset.h"

// Writes prefix + text + suffix, zero-terminated, into out (outSize bytes,
// at least 1). When the whole does not fit, `text` is shortened in the middle
// to its head, "..." and its tail; the tail gets the larger share. A prefix or
// suffix that alone does not fit is cut at the end, also on whole characters.
void FormatShortened(char* out, size_t outSize, const char* prefix, const char* text,
                     const char* suffix, const CharSet& charSet);

// Copies text into out, shortened in the middle as above when it is too long.
void CopyShortened(char* out, size_t outSize, const char* text, const CharSet& charSet);

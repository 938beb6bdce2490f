#pragma once
// The program's message boxes: the common error box, and the image
// surface's internal-error box. Both are modal to `window`, with the error
// icon and one OK button, and return the box's result once the user has
// closed it.

#include <windows.h>

#include "base/error_text.h"

// Shows the text that ComposeErrorText makes of `code` and `detail`, caption
// "VOLKEP Load" (ProgramName).
int ShowError(HWND window, int code, const char* detail = nullptr);

// Shows `text` as it stands, caption "Error!": the surface's report of a
// GDI object that the system would not make.
int ShowInternalError(HWND window, const char* text);

// The shared detail buffer (MessageBufferSize bytes) in which callers
// format a detail text before handing it to ShowError, and in which the
// title after a save is formatted.
extern char MessageBuffer[];

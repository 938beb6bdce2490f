#pragma once
// The program's common error box.

#include <windows.h>

#include "app/error_text.h"

// Shows the text that ComposeErrorText makes of `code` and `detail` in a
// modal box owned by `window`, caption "VOLKEP Load", the error icon and one
// OK button. Returns the box's result once the user has closed it.
int ShowError(HWND window, int code, const char* detail = nullptr);

// The shared detail buffer (MessageBufferSize bytes) in which callers
// format a detail text before handing it to ShowError, and in which the
// title after a save is formatted.
extern char MessageBuffer[];

#include "app/error_box_win32.h"

#include "app/charset.h"
#include "app/error_text.h"

char MessageBuffer[MessageBufferSize];

int ShowError(HWND window, int code, const char* detail) {
    // The box text has a buffer of its own: the detail usually lives in
    // MessageBuffer, and composing must not overwrite what it reads.
    char text[ErrorTextSize];
    ComposeErrorText(text, sizeof text, code, detail, ProgramCharSet());
    return MessageBoxA(window, text, "VOLKEP Load", MB_OK | MB_ICONERROR);
}

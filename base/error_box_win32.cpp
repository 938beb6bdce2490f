#include "base/error_box_win32.h"

#include "base/charset.h"
#include "base/error_text.h"
#include "base/program_texts_win32.h"

char MessageBuffer[MessageBufferSize];

namespace {

int ShowErrorBox(HWND window, const char* text, const char* caption) {
    return MessageBoxA(window, text, caption, MB_OK | MB_ICONERROR);
}

} // namespace

int ShowError(HWND window, int code, const char* detail) {
    // The box text has a buffer of its own: the detail usually lives in
    // MessageBuffer, and composing must not overwrite what it reads.
    char text[ErrorTextSize];
    ComposeErrorText(text, sizeof text, code, detail, ProgramCharSet());
    return ShowErrorBox(window, text, ProgramName);
}

int ShowInternalError(HWND window, const char* text) {
    return ShowErrorBox(window, text, "Error!");
}

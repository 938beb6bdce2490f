#include "app/file_dialog_win32.h"

#include <cstring>

#include "app/error_box_win32.h"
#include "app/error_text.h"
#include "app/program_texts_win32.h"

FileDialogFunction FileDialogFunctions[2] = {GetOpenFileNameA, GetSaveFileNameA};

bool BuildDialogFilter(char* out, const char* typeName, const char* pattern) {
    // The all-files text comes in the ANSI code page in force, so the list
    // is built at run time.
    const char* texts[] = {typeName, pattern, ProgramText(TextAllFiles), "*.*"};
    size_t used = 0;
    for (const char* text : texts) {
        size_t bytes = std::strlen(text) + 1;
        // Room for this text, its zero and the closing zero.
        if (used + bytes + 1 > DialogFilterSize) {
            out[0] = '\0';
            out[1] = '\0';
            return false;
        }
        std::memcpy(out + used, text, bytes);
        used += bytes;
    }
    out[used] = '\0';
    return true;
}

void FillFileDialog(OPENFILENAMEA* dialog, HWND owner, const char* filter, char* path,
                    const char* title, DWORD flags, const char* defaultExtension) {
    dialog->lStructSize = FileDialogStructSize;
    dialog->hwndOwner = owner;
    dialog->hInstance = nullptr;
    dialog->lpstrFilter = filter;
    dialog->lpstrCustomFilter = nullptr;
    dialog->nMaxCustFilter = 0;
    dialog->nFilterIndex = 0;
    dialog->lpstrFile = path;
    dialog->nMaxFile = PathBufferSize;
    dialog->lpstrFileTitle = nullptr;
    dialog->nMaxFileTitle = 0;
    dialog->lpstrInitialDir = nullptr;
    dialog->lpstrTitle = title;
    dialog->Flags = flags;
    dialog->nFileOffset = 0;
    dialog->nFileExtension = 0;
    dialog->lpstrDefExt = defaultExtension;
    dialog->lCustData = 0;
    dialog->lpfnHook = nullptr;
    dialog->lpTemplateName = nullptr;
}

bool RunFileDialog(OPENFILENAMEA* dialog, FileDialogKind kind) {
    // A failing dialog may write into the path buffer (a name too long for
    // it leaves the size it needed in the first two bytes), while the path
    // must stay as it was for the next command.
    char kept[PathBufferSize];
    size_t keptSize = dialog->nMaxFile < sizeof kept ? dialog->nMaxFile : sizeof kept;
    std::memcpy(kept, dialog->lpstrFile, keptSize);
    if (FileDialogFunctions[kind](dialog) != 0)
        return true;
    // A cancel leaves the extended error at 0; anything else is a dialog
    // that never let the user choose.
    DWORD error = CommDlgExtendedError();
    if (error == 0)
        return false;
    std::memcpy(dialog->lpstrFile, kept, keptSize);
    FormatDialogErrorDetail(MessageBuffer, kind == FileDialogOpen ? "open" : "save", error);
    ShowError(dialog->hwndOwner, ErrGeneral, MessageBuffer);
    return false;
}

#include "base/file_dialog_win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/charset.h"
#include "base/error_box_win32.h"
#include "base/error_text.h"
#include "base/platform_win32.h"
#include "base/program_texts_win32.h"
#include "base/wide_path_win32.h"

FileDialogFunction FileDialogFunctions[2] = {GetOpenFileNameA, GetSaveFileNameA};

namespace {

// The characters, terminating zero included, of the buffer in which Wine's
// dialog forms the chosen path.
constexpr size_t WineDialogPathRoom = MAX_PATH;

// A text of the dialog read whole: into `small` when it fits, else into a
// heap block of its size.
struct DialogText {
    char small[PathBufferSize];
    char* text;  // small or large
    char* large; // owned; null when the text fits `small`
};

// Reads CDM_GETSPEC or CDM_GETFOLDERPATH of `dialog` into `out`. False, with
// an empty text, when the dialog gives none.
bool ReadDialogText(HWND dialog, UINT message, DialogText* out) {
    out->text = out->small;
    out->large = nullptr;
    out->small[0] = '\0';
    LRESULT needed =
        SendMessageA(dialog, message, sizeof out->small, reinterpret_cast<LPARAM>(out->small));
    if (needed <= 0) {
        out->small[0] = '\0';
        return false;
    }
    if (static_cast<size_t>(needed) <= sizeof out->small)
        return true;
    // The dialog says how much it needs when the buffer is too small.
    out->large = static_cast<char*>(std::malloc(static_cast<size_t>(needed)));
    if (out->large == nullptr) {
        out->small[sizeof out->small - 1] = '\0';
        return true;
    }
    out->large[0] = '\0';
    SendMessageA(dialog, message, static_cast<WPARAM>(needed),
                 reinterpret_cast<LPARAM>(out->large));
    out->large[needed - 1] = '\0';
    out->text = out->large;
    return true;
}

void ReleaseDialogText(DialogText* text) {
    std::free(text->large);
    text->large = nullptr;
}

// UTF-16 units of an ANSI text, as Wine's dialog holds it.
size_t WideLength(const char* text) {
    const size_t units = WideUnits(text);
    return units > 0 ? units - 1 : std::strlen(text);
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// A name with a drive ("C:...") or from the root ("\...") does not follow
// the dialog's folder.
bool NameHasDrive(const char* name) {
    return name[0] != '\0' && name[1] == ':';
}

// The extension that the dialog adds to `name`: the default extension
// when the name's last part has no '.'; null when it adds none.
const char* AddedExtension(const char* name, const char* defaultExtension) {
    if (defaultExtension == nullptr || defaultExtension[0] == '\0')
        return nullptr;
    const CharSet& charSet = ProgramCharSet();
    size_t length = std::strlen(name);
    bool dot = false;
    for (size_t at = 0; at < length;) {
        size_t charLength = CharLengthAt(charSet, name + at, length - at);
        if (charLength == 1 && IsSeparator(name[at]))
            dot = false;
        else if (charLength == 1 && name[at] == '.')
            dot = true;
        at += charLength;
    }
    return dot ? nullptr : defaultExtension;
}

// The length of the path that Wine's dialog forms on OK, in UTF-16 units
// without the zero: a name with a drive stands alone, a name from the root
// takes the folder's drive, any other name follows the folder and a
// separator; the default extension follows a name without one.
size_t FormedPathLength(const char* folder, const char* name, const char* defaultExtension) {
    size_t length = WideLength(name);
    if (IsSeparator(name[0]))
        length += 2;
    else if (!NameHasDrive(name))
        length += WideLength(folder) + 1;
    if (const char* extension = AddedExtension(name, defaultExtension))
        length += 1 + WideLength(extension);
    return length;
}

// Shows the box for the path that the dialog would form of `folder`,
// `name` and the default extension, over the dialog.
void ShowPathTooLong(HWND dialog, const char* folder, const char* name,
                     const char* defaultExtension) {
    bool standsAlone = IsSeparator(name[0]) || NameHasDrive(name);
    size_t folderLength = standsAlone ? 0 : std::strlen(folder);
    const char* separator = folderLength == 0 || IsSeparator(folder[folderLength - 1]) ? "" : "\\";
    const char* extension = AddedExtension(name, defaultExtension);
    size_t size = folderLength + 1 + std::strlen(name) + 1 +
                  (extension != nullptr ? std::strlen(extension) : 0) + 1;
    char* formed = static_cast<char*>(std::malloc(size));
    if (formed != nullptr) {
        std::memcpy(formed, folder, folderLength);
        std::snprintf(formed + folderLength, size - folderLength, "%s%s%s%s", separator, name,
                      extension != nullptr ? "." : "", extension != nullptr ? extension : "");
    }
    FormatPathTooLongDetail(MessageBuffer, formed != nullptr ? formed : name, ProgramCharSet());
    std::free(formed);
    ShowError(dialog, ErrGeneral, MessageBuffer);
}

// The dialog's own procedure and its default extension, while a hooked
// dialog runs: one at a time, since the dialogs are modal and the program
// opens no dialog from within another.
WNDPROC WineDialogProcedure = nullptr;
const char* WineDialogExtension = nullptr;

// True when OK may go on; otherwise the box has been shown.
bool FormedPathFits(HWND dialog) {
    DialogText name;
    DialogText folder;
    ReadDialogText(dialog, CDM_GETSPEC, &name);
    if (!ReadDialogText(dialog, CDM_GETFOLDERPATH, &folder)) {
        // Wine's own choice for a folder outside the file system.
        DWORD got = GetCurrentDirectoryA(sizeof folder.small, folder.small);
        if (got == 0 || got >= sizeof folder.small)
            folder.small[0] = '\0';
    }
    // An empty name field is Wine's to answer (it does nothing).
    bool fits = name.text[0] == '\0' ||
                FormedPathLength(folder.text, name.text, WineDialogExtension) < WineDialogPathRoom;
    if (!fits)
        ShowPathTooLong(dialog, folder.text, name.text, WineDialogExtension);
    ReleaseDialogText(&name);
    ReleaseDialogText(&folder);
    return fits;
}

LRESULT CALLBACK CheckedDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC own = WineDialogProcedure;
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK && !FormedPathFits(dialog))
        return 0;
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
        WineDialogProcedure = nullptr;
    }
    return CallWindowProcW(own, dialog, message, wParam, lParam);
}

// The hook's dialog is a child of the file dialog, whose OK is checked. The
// file dialog is a Unicode window and stays one.
UINT_PTR CALLBACK WineDialogHook(HWND child, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        WineDialogProcedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            GetParent(child), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CheckedDialogProcedure)));
    }
    return 0;
}

} // namespace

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
                    const char* initialFolder, const char* title, DWORD flags,
                    const char* defaultExtension) {
    LPOFNHOOKPROC hook = nullptr;
    if (RunningUnderWine()) {
        flags |= OFN_EXPLORER | OFN_ENABLEHOOK;
        hook = WineDialogHook;
    }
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
    dialog->lpstrInitialDir = initialFolder;
    dialog->lpstrTitle = title;
    dialog->Flags = flags;
    dialog->nFileOffset = 0;
    dialog->nFileExtension = 0;
    dialog->lpstrDefExt = defaultExtension;
    dialog->lCustData = 0;
    dialog->lpfnHook = hook;
    dialog->lpTemplateName = nullptr;
}

bool RunFileDialog(OPENFILENAMEA* dialog, FileDialogKind kind) {
    // A failing dialog may write into the path buffer (a name too long for
    // it leaves the size it needed in the first two bytes), while the path
    // must stay as it was for the next command.
    char kept[PathBufferSize];
    size_t keptSize = dialog->nMaxFile < sizeof kept ? dialog->nMaxFile : sizeof kept;
    std::memcpy(kept, dialog->lpstrFile, keptSize);
    WineDialogExtension = dialog->lpstrDefExt;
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

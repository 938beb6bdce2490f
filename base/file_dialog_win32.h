#pragma once
// What the open and the save dialog share: the structure size, the filter
// list, the filling of OPENFILENAMEA and the running of the dialog.

#include <windows.h>

#include <commdlg.h>

#include <cstddef>

// The structure without the fields added after Windows 2000: 76 bytes in a
// 32-bit build, 136 in x86-64, where 76 makes both dialogs refuse it.
// (OPENFILENAME_SIZE_VERSION_400A, written so that it is a constant.)
constexpr DWORD FileDialogStructSize =
    static_cast<DWORD>(offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR));
static_assert(sizeof(void*) != 4 || FileDialogStructSize == 76,
              "the 32-bit dialog structure is 76 bytes");

// Room for a filter list of BuildDialogFilter.
constexpr size_t DialogFilterSize = 128;

// Writes the filter list of either dialog into `out` (DialogFilterSize
// bytes): `typeName` and `pattern`, then the all-files text in the ANSI code
// page in force and "*.*", each text with its zero, then the closing empty
// text. Returns false, with `out` an empty list, when they do not fit.
bool BuildDialogFilter(char* out, const char* typeName, const char* pattern);

// Fills every field of `dialog` afresh: the owner, the filter list, the
// path buffer (PathBufferSize bytes; its contents are the initial name),
// the initial folder (null: the folder of the initial name), the title, the
// flags and the default extension; every other field is zero or null.
//
// Under Wine the dialog also gets a hook (OFN_EXPLORER | OFN_ENABLEHOOK)
// that checks, before OK goes through, the path that the dialog forms from
// its folder and its name field: Wine's dialogs (8.0) copy that path, with
// the default extension added to a name without one, into a buffer of
// MAX_PATH characters without checking its length, and crash inside the
// program on a longer one. Such a path gets the box "Error : path too long
// [path]" over the dialog, which stays open for another name or folder.
void FillFileDialog(OPENFILENAMEA* dialog, HWND owner, const char* filter, char* path,
                    const char* initialFolder, const char* title, DWORD flags,
                    const char* defaultExtension);

enum FileDialogKind {
    FileDialogOpen, // GetOpenFileNameA
    FileDialogSave, // GetSaveFileNameA
};

// The platform's call for each kind, indexed by FileDialogKind. With the
// structure filled as here, no input is known that makes Wine's dialogs fail
// (every name they return fits the buffer), so tests put in a function that
// spoils one field and passes the structure on to the real call, to see the
// box that a failing dialog gives.
using FileDialogFunction = BOOL(WINAPI*)(OPENFILENAMEA*);
extern FileDialogFunction FileDialogFunctions[2];

// Shows the dialog that `dialog` describes, modal to its owner. True when
// the user chose a file: its path is in dialog->lpstrFile. False when the
// user cancelled, with no word, or when the dialog could not be shown: then
// after the box "Error : open dialog error [0x3003]" ("save" for the save
// dialog, and the platform's code), owned by dialog->hwndOwner, and with the
// path buffer as it was before the call.
bool RunFileDialog(OPENFILENAMEA* dialog, FileDialogKind kind);

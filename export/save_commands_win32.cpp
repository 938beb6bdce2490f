#include "export/save_commands_win32.h"

#include <commdlg.h>

#include <cstdio>
#include <cstring>

#include "app/error_box_win32.h"
#include "app/program_texts_win32.h"
#include "app/shared_state.h"
#include "app/text_format.h"
#include "export/bmp_save_win32.h"
#include "export/path_split.h"
#include "export/save_name.h"
#include "image/surface_win32.h"

namespace {

// The save dialog's structure lives for the whole run, zero until the first
// save, and is filled afresh before each use.
OPENFILENAMEA SaveDialog;

// "BMP file", "*.BMP", the all-files text, "*.*", then the closing empty
// string. The all-files text comes in the ANSI code page in force, so the
// list is built at run time.
char SaveFilter[128];

const char* SaveFilterList() {
    if (SaveFilter[0] == '\0') {
        const char* pairs[] = {"BMP file", "*.BMP", ProgramText(TextAllFiles), "*.*"};
        size_t used = 0;
        for (const char* text : pairs) {
            size_t length = strlen(text);
            // Room for this string, its zero and the closing zero.
            if (used + length + 2 > sizeof SaveFilter) {
                break;
            }
            memcpy(SaveFilter + used, text, length + 1);
            used += length + 1;
        }
        SaveFilter[used] = '\0';
    }
    return SaveFilter;
}

// Replaces the name in SavePath by the current picture's base name and
// ".BMP"; the folder stays.
void ProposeSavePath() {
    MakeSavePath(SavePath, sizeof SavePath, CurrentImage.sourcePath, ".BMP",
                 CurrentImage.imageCount, CurrentImage.imageIndex, ProgramPathSyntax());
}

// Writes the picture to SavePath; only a complete file changes the title.
void WriteAndReport(HWND window) {
    if (SaveBmp(window, SavePath, &CurrentImage) != 1) {
        return;
    }
    // A source path near 1039 characters does not fit with the suffix into
    // MessageBuffer; it is shortened in its middle, keeping the file name.
    FormatShortened(MessageBuffer, MessageBufferSize, "", CurrentImage.sourcePath, " is saved.",
                    ProgramCharSet());
    SetWindowTextA(window, MessageBuffer);
}

} // namespace

void GetExeDir(char* out) {
    char exePath[PathBufferSize];
    DWORD length = GetModuleFileNameA(nullptr, exePath, sizeof exePath);
    // A path cut at the buffer's end may come back without its zero.
    if (length >= sizeof exePath) {
        length = sizeof exePath - 1;
    }
    exePath[length] = '\0';
    PathParts parts;
    SplitPath(exePath, ProgramPathSyntax(), &parts);
    snprintf(out, PathBufferSize, "%s%s", parts.drive, parts.directory);
}

void SaveWithDialog(HWND window) {
    if (CurrentImage.depth == 0) {
        return;
    }
    if (SavePath[0] == '\0') {
        if (OpenPath[0] != '\0') {
            memcpy(SavePath, OpenPath, sizeof SavePath);
            SavePath[sizeof SavePath - 1] = '\0';
        } else {
            // Only the folder of this seed counts: the name is replaced next.
            GetExeDir(SavePath);
            size_t used = strlen(SavePath);
            snprintf(SavePath + used, sizeof SavePath - used, "%s", "dummy.bmp");
        }
    }
    ProposeSavePath();

    SaveDialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    SaveDialog.hwndOwner = window;
    SaveDialog.hInstance = nullptr;
    SaveDialog.lpstrFilter = SaveFilterList();
    SaveDialog.lpstrCustomFilter = nullptr;
    SaveDialog.nMaxCustFilter = 0;
    SaveDialog.nFilterIndex = 0;
    SaveDialog.lpstrFile = SavePath;
    SaveDialog.nMaxFile = sizeof SavePath;
    SaveDialog.lpstrFileTitle = nullptr;
    SaveDialog.nMaxFileTitle = 0;
    SaveDialog.lpstrInitialDir = nullptr;
    SaveDialog.lpstrTitle = ProgramText(TextSaveDialogTitle);
    SaveDialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    SaveDialog.nFileOffset = 0;
    SaveDialog.nFileExtension = 0;
    SaveDialog.lpstrDefExt = "BMP";
    SaveDialog.lCustData = 0;
    SaveDialog.lpfnHook = nullptr;
    SaveDialog.lpTemplateName = nullptr;

    // Cancelled or failed: nothing is written, and SavePath keeps the
    // proposed path for a following QuickSave.
    if (!GetSaveFileNameA(&SaveDialog)) {
        return;
    }
    WriteAndReport(window);
}

void QuickSave(HWND window) {
    if (CurrentImage.depth == 0) {
        return;
    }
    if (SavePath[0] == '\0') {
        SaveWithDialog(window);
        return;
    }
    ProposeSavePath();
    WriteAndReport(window);
}

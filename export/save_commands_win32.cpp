#include "export/save_commands_win32.h"

#include <cstdio>
#include <cstring>

#include "base/error_box_win32.h"
#include "base/file_dialog_win32.h"
#include "base/program_texts_win32.h"
#include "base/text_format.h"
#include "export/bmp_save_win32.h"
#include "export/path_split.h"
#include "export/save_name.h"
#include "image/surface_win32.h"

static_assert((OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST) == 0x806,
              "ask before replacing, no read-only box, the folder must exist");

char OpenPath[PathBufferSize];
char SavePath[PathBufferSize];

namespace {

// The save dialog's structure lives for the whole run, zero until the first
// save, and is filled afresh before each use.
OPENFILENAMEA SaveDialog;

// Splits the proposed SavePath into its folder and its name, each into a
// buffer of PathBufferSize bytes.
void SplitProposal(char* folder, char* name) {
    PathParts parts;
    SplitPath(SavePath, ProgramPathSyntax(), &parts);
    snprintf(folder, PathBufferSize, "%s%s", parts.drive, parts.directory);
    snprintf(name, PathBufferSize, "%s%s", parts.baseName, parts.extension);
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

    // The structure points at the buffers below only while the dialog runs.
    char filter[DialogFilterSize];
    BuildDialogFilter(filter, "BMP file", "*.BMP");
    // The dialog shows the proposed name alone in its name field and opens
    // on its folder: shown a whole path longer than it takes, a dialog
    // leaves the name field empty. It writes the chosen path back whole.
    char folder[PathBufferSize];
    char chosen[PathBufferSize];
    SplitProposal(folder, chosen);
    FillFileDialog(&SaveDialog, window, filter, chosen, folder[0] != '\0' ? folder : nullptr,
                   ProgramText(TextSaveDialogTitle),
                   OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, "BMP");

    // Cancelled or failed (a failure has shown its box): nothing is written,
    // and SavePath keeps the proposed path for a following QuickSave.
    if (!RunFileDialog(&SaveDialog, FileDialogSave)) {
        return;
    }
    memcpy(SavePath, chosen, sizeof SavePath);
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

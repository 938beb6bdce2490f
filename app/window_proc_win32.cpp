#include "app/window_proc_win32.h"

#include <shellapi.h>

#include <cstring>

#include "app/file_dialog_win32.h"
#include "app/main_window_win32.h"
#include "app/program_texts_win32.h"
#include "export/save_commands_win32.h"
#include "image/file_stack_win32.h"
#include "res/resource_ids.h"
#include "view/paint_win32.h"
#include "view/scale.h"

namespace {

constexpr DWORD OpenDialogFlags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST; // 0x804
constexpr int OptionMenuPosition = 1;

// After a new picture, or an option change while one is held.
void Refresh(HWND window) {
    FitWindowToImage(window, &CurrentImage);
    DrawImage(window, &CurrentImage);
}

void ShowNextAndRefresh(HWND window, int skip) {
    if (ShowNext(window, &CurrentImage, skip) == 1) {
        Refresh(window);
    }
}

void OptionCommand(HWND window) {
    UpdateOptionMenu(window);
    if (CurrentImage.depth != 0) {
        Refresh(window);
    }
}

void Command(HWND window, WORD number) {
    switch (number) {
    case CmdLoadFile:
        OpenFileCommand(window);
        break;
    case CmdSyncWindowSize:
        SyncWindowSize = SyncWindowSize == 0 ? 1 : 0;
        OptionCommand(window);
        break;
    case CmdShrinkIfLarger:
    case CmdAlwaysScale:
    case CmdNoScaling:
        DisplayMode = number - CmdShrinkIfLarger;
        OptionCommand(window);
        break;
    case CmdSave:
        SaveWithDialog(window);
        break;
    case CmdQuickSave:
        QuickSave(window);
        break;
    case CmdQuit:
        // Exactly as the close box: the default handling of WM_CLOSE destroys
        // the window, and WM_DESTROY releases everything and ends the loop.
        SendMessageA(window, WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

} // namespace

KeyAction ActionForKey(WPARAM virtualKey) {
    switch (virtualKey) {
    case VK_SPACE:
        return {true, WM_LBUTTONDOWN, 0};
    case VK_RETURN:
        return {true, WM_RBUTTONDOWN, 0};
    case 'S':
        return {true, WM_COMMAND, CmdSave};
    case 'E':
        return {true, WM_COMMAND, CmdQuickSave};
    default:
        return {false, 0, 0};
    }
}

void UpdateOptionMenu(HWND window) {
    HMENU options = GetSubMenu(GetMenu(window), OptionMenuPosition);
    CheckMenuItem(options, CmdSyncWindowSize,
                  MF_BYCOMMAND | (SyncWindowSize != 0 ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(options, CmdShrinkIfLarger, MF_BYCOMMAND | MF_UNCHECKED);
    CheckMenuItem(options, CmdAlwaysScale, MF_BYCOMMAND | MF_UNCHECKED);
    CheckMenuItem(options, CmdNoScaling, MF_BYCOMMAND | MF_UNCHECKED);
    CheckMenuItem(options, CmdShrinkIfLarger + DisplayMode, MF_BYCOMMAND | MF_CHECKED);
}

void CleanupAll(HWND) {
    KVfree(&CurrentImage);
    FreeFiles();
}

void OpenFileCommand(HWND window) {
    // The open dialog's structure is made afresh for each use.
    char filter[DialogFilterSize];
    BuildDialogFilter(filter, "QMG file (*.QMG)", "*.QMG");
    OPENFILENAMEA dialog = {};
    FillFileDialog(&dialog, window, filter, OpenPath, ProgramText(TextOpenDialogTitle),
                   OpenDialogFlags, "QMG");
    if (!RunFileDialog(&dialog, FileDialogOpen)) {
        return;
    }
    PushFile(window, OpenPath);
    ShowNextAndRefresh(window, 1);
}

void DropFiles(HWND window, HDROP drop) {
    UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT index = 0; index < count; ++index) {
        DragQueryFileA(drop, index, OpenPath, PathBufferSize);
        PushFile(window, OpenPath); // a failed push has shown its box; the others go on
    }
    DragFinish(drop);
    ShowNextAndRefresh(window, 1);
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        UpdateOptionMenu(window);
        std::memset(&CurrentImage, 0, sizeof CurrentImage);
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_DESTROY:
        CleanupAll(window);
        PostQuitMessage(0);
        return 0;
    case WM_PAINT:
        if (CurrentImage.depth == 0) {
            return DefWindowProcA(window, message, wParam, lParam);
        }
        PaintImage(window, &CurrentImage);
        return 0;
    case WM_LBUTTONDOWN:
        ShowNextAndRefresh(window, 0);
        return 0;
    case WM_RBUTTONDOWN:
        ShowNextAndRefresh(window, 1);
        return 0;
    case WM_KEYDOWN: {
        KeyAction action = ActionForKey(wParam);
        if (action.sends) {
            SendMessageA(window, action.message, action.wParam, 0);
        }
        return 0;
    }
    case WM_DROPFILES:
        DropFiles(window, reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_COMMAND:
        Command(window, LOWORD(wParam));
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

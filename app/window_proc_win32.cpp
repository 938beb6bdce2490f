#include "app/window_proc_win32.h"

#include <shellapi.h>

#include <cstdlib>
#include <cstring>

#include "base/error_box_win32.h"
#include "base/file_dialog_win32.h"
#include "app/main_window_win32.h"
#include "base/program_texts_win32.h"
#include "export/save_commands_win32.h"
#include "image/file_stack_win32.h"
#include "res/resource_ids.h"
#include "view/paint_win32.h"
#include "view/scale.h"

namespace {

constexpr DWORD OpenDialogFlags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST; // 0x804
constexpr int OptionMenuPosition = 1;

// A step is the handling of one user action: a click, a command, a drop.
// It may wait in an error box or a file dialog, whose own message loop
// dispatches this window's messages meanwhile. So that nothing changes
// under the step: a drop meanwhile only queues its files, which are shown
// once the step is done; clicks, keys and commands meanwhile were meant for
// the box and do nothing here; and a window destroyed meanwhile releases
// the picture and the pending files only when the step has ended.
struct StepState {
    int depth;         // steps running; 0 between steps
    bool filesArrived; // files were queued during a step, and no ShowNext has taken the top since
    bool destroyed;    // WM_DESTROY came during a step
};
StepState Steps;

// After a new picture, or an option change while one is held.
void Refresh(HWND window) {
    FitWindowToImage(window, &CurrentImage);
    DrawImage(window, &CurrentImage);
}

void ShowNextAndRefresh(HWND window, int skip) {
    // This shows the top of the stack, so files queued before it are taken
    // care of: the file opened after a drop during the open dialog is shown,
    // and the dropped ones wait below it.
    Steps.filesArrived = false;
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
    FillFileDialog(&dialog, window, filter, OpenPath, nullptr, ProgramText(TextOpenDialogTitle),
                   OpenDialogFlags, "QMG");
    if (!RunFileDialog(&dialog, FileDialogOpen)) {
        return;
    }
    PushFile(window, OpenPath);
    ShowNextAndRefresh(window, 1);
}

namespace {

// Queues the path of file `index` of `drop`. A path that fits OpenPath goes
// through it, as every dropped path does; a longer one is queued whole and
// refused with its own box when its turn comes, rather than cut.
void QueueDroppedPath(HWND window, HDROP drop, UINT index) {
    UINT length = DragQueryFileA(drop, index, nullptr, 0);
    if (length < PathBufferSize) {
        DragQueryFileA(drop, index, OpenPath, PathBufferSize);
        PushFile(window, OpenPath);
        return;
    }
    char* path = static_cast<char*>(std::malloc(size_t{length} + 1));
    if (path == nullptr) {
        ShowError(window, ErrMemory);
        return;
    }
    DragQueryFileA(drop, index, path, length + 1);
    PushFile(window, path);
    std::free(path);
}

// Queues every dropped file in the shell's order and releases the drop.
void QueueDroppedFiles(HWND window, HDROP drop) {
    UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT index = 0; index < count; ++index) {
        QueueDroppedPath(window, drop, index); // a failed push has shown its box; the others go on
    }
    DragFinish(drop);
}

void HandleStep(HWND window, UINT message, WPARAM wParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
        ShowNextAndRefresh(window, 0);
        break;
    case WM_RBUTTONDOWN:
        ShowNextAndRefresh(window, 1);
        break;
    case WM_DROPFILES:
        DropFiles(window, reinterpret_cast<HDROP>(wParam));
        break;
    case WM_COMMAND:
        Command(window, LOWORD(wParam));
        break;
    default:
        break;
    }
}

void RunStep(HWND window, UINT message, WPARAM wParam) {
    ++Steps.depth;
    HandleStep(window, message, wParam);
    // Files dropped while the step waited, newest first; their own boxes may
    // bring more.
    while (Steps.filesArrived && !Steps.destroyed) {
        ShowNextAndRefresh(window, 1);
    }
    --Steps.depth;
    if (Steps.depth == 0 && Steps.destroyed) {
        Steps.destroyed = false;
        CleanupAll(window);
    }
}

} // namespace

void DropFiles(HWND window, HDROP drop) {
    QueueDroppedFiles(window, drop);
    ShowNextAndRefresh(window, 1);
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        UpdateOptionMenu(window);
        std::memset(&CurrentImage, 0, sizeof CurrentImage);
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_DESTROY:
        if (Steps.depth > 0) {
            Steps.destroyed = true; // the step still uses the picture and its entry
        } else {
            CleanupAll(window);
        }
        PostQuitMessage(0);
        return 0;
    case WM_PAINT:
        if (CurrentImage.depth == 0) {
            return DefWindowProcA(window, message, wParam, lParam);
        }
        PaintImage(window, &CurrentImage);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_COMMAND:
        if (Steps.depth == 0) {
            RunStep(window, message, wParam);
        }
        return 0;
    case WM_KEYDOWN: {
        KeyAction action = ActionForKey(wParam);
        if (action.sends && Steps.depth == 0) {
            SendMessageA(window, action.message, action.wParam, 0);
        }
        return 0;
    }
    case WM_DROPFILES:
        if (Steps.depth == 0) {
            RunStep(window, message, wParam);
        } else {
            QueueDroppedFiles(window, reinterpret_cast<HDROP>(wParam));
            Steps.filesArrived = true;
        }
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

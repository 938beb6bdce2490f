#pragma once
// The main window's procedure: mouse, keys, drops, the menu commands and
// the two options.

#include <windows.h>

// The window procedure of the main window's class.
LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Sets the Option menu's check marks from SyncWindowSize and DisplayMode.
void UpdateOptionMenu(HWND window);

// Releases CurrentImage's GDI objects and frees the pending files.
void CleanupAll(HWND window);

// What a key-down sends to the window, if anything: Space a left click,
// Enter a right click, S command 300, E command 400.
struct KeyAction {
    bool sends;
    UINT message;
    WPARAM wParam;
};
KeyAction ActionForKey(WPARAM virtualKey);

// The open command (104): the open dialog on OpenPath, then the chosen file
// is queued and shown.
void OpenFileCommand(HWND window);

// A drop: every dropped path is queued in the shell's order, then the last
// one is shown. Releases the drop handle.
void DropFiles(HWND window, HDROP drop);

#pragma once
// The program's one top-level window: its class, its creation, its sizing
// and the message loop.

#include <windows.h>

#include <cstdint>

#include "image/surface_win32.h"

// 0 off, 1 on: the window follows the size of each picture. 0 at start; the
// Option menu's command 200 flips it.
extern int32_t SyncWindowSize;

// The program's instance, kept by StartMainWindow before anything else.
extern HINSTANCE ProgramInstance;

// Registers the main window's class (style 0x200B, MainWndProc, icon
// "FirstIco", arrow cursor, stock black brush, menu "FirstMenu") for
// `instance`. Returns the class atom, 0 on failure.
ATOM RegisterMainClass(HINSTANCE instance);

// Creates the main window: WS_OVERLAPPEDWINDOW at 0, 0, 640 x 480 for the
// whole window. MainWndProc handles WM_CREATE during the call. Returns null on
// failure.
HWND CreateMainWindow(HINSTANCE instance);

// The program's start: keeps `instance`, registers the class unless this
// instance already has it (a test program registers once and starts many
// windows; the program itself always registers), creates the window, shows
// it with `showCommand`, accepts dropped files and makes the client area
// 640 x 480. Returns the window, or null (nothing shown) when registration or
// creation failed.
HWND StartMainWindow(HINSTANCE instance, int showCommand);

// Runs the message loop until WM_QUIT; returns its exit code.
int RunMessageLoop();

// Makes the client area of `window` exactly width x height pixels; the
// window's position and z-order stay. Where the platform keeps the window
// wider (its minimum width) or smaller (its largest size), the client area
// is as near as it allows: as high as asked and wider, for a narrow size.
void SetClientSize(HWND window, int width, int height);

// Makes the client area the size of the picture while SyncWindowSize is 1
// and `surface` holds a picture; does nothing otherwise.
void FitWindowToImage(HWND window, const ImageSurface* surface);

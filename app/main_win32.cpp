// The program's entry: the main window and its message loop. Files reach
// the program only through the open dialog and by drag and drop; the command
// line is not read.
#include <windows.h>

#include "app/main_window_win32.h"

// A failed registration or creation ends the program at once with exit
// code 0, without a message.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    if (StartMainWindow(instance, showCommand) == nullptr) {
        return 0;
    }
    return RunMessageLoop();
}

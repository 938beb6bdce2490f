// Windows reads its files: the window stays empty. The POSIX twin is
// file_window_posix.cpp.

#include "tools/qmgtool/file_window.h"

bool MapInputFileWindow(InputFile*, uint64_t, size_t, InputFileWindow* window) {
    UnmapInputFileWindow(window);
    return false;
}

void UnmapInputFileWindow(InputFileWindow* window) {
    window->bytes = nullptr;
    window->size = 0;
    window->mapping = nullptr;
    window->mappingSize = 0;
}

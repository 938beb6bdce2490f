# Cross-compiles for Windows x86-64 with Debian's MinGW-w64 "-posix" compilers.
# The posix threading model is needed: the win32 one has no std::mutex, and
# GoogleTest does not build without it.
# toolchain-mingw32.cmake sets the two first for 32-bit x86 and includes this.
if(NOT DEFINED MINGW_PREFIX)
    set(CMAKE_SYSTEM_PROCESSOR x86_64)
    set(MINGW_PREFIX x86_64-w64-mingw32)
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Every .exe runs on its own: libgcc, libstdc++ and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run under Wine: 64-bit programs under wine64 itself. Once Wine's
# 32-bit side is installed, `wine` starts every program through the 32-bit
# loader, and a signal sent to that process no longer reaches a 64-bit
# console program as Ctrl-C.
if(NOT DEFINED WINE_LOADER_NAMES)
    set(WINE_LOADER_NAMES wine64 wine)
endif()
find_program(WINE_EMULATOR NAMES ${WINE_LOADER_NAMES} HINTS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_EMULATOR})

# Cross-compiles for Windows x86 (32-bit) with Debian's MinGW-w64 "-posix"
# compilers, as toolchain-mingw64.cmake does for x86-64: the 32-bit WIC
# codec, for 32-bit programs.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_PREFIX i686-w64-mingw32)
set(WINE_LOADER_NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw64.cmake)

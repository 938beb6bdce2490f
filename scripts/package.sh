#!/bin/bash
# Builds the packages: the .deb of qmgtool for Linux (with its manual page,
# the QMG file type and the thumbnailer entry), the .zip of qmgview.exe
# and qmgtool.exe for Windows (with the README and the samples), and the
# Windows installer (.msi: both programs and the WIC codec at both widths,
# registered), each from an optimised build of its own without tests.
#
#   scripts/package.sh [OUT_DIR]    the packages into OUT_DIR (build/packages)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$(mkdir -p "${1:-$ROOT/build/packages}" && cd "${1:-$ROOT/build/packages}" && pwd)
JOBS=${JOBS:-$(nproc)}

"$ROOT/scripts/setup.sh"

build_package() {
    local dir=$1
    shift
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQMG_BUILD_TESTS=OFF "$@" >/dev/null
    cmake --build "$dir" -j"$JOBS" >/dev/null
    (cd "$dir" && cpack -B "$OUT" >/dev/null)
}

echo "package: Linux .deb"
build_package "$ROOT/build/package-linux" -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
echo "package: Windows .zip"
build_package "$ROOT/build/package-windows" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw64.cmake"
echo "package: Windows .msi"
cmake --build "$ROOT/build/package-windows" --target msi -j"$JOBS" >/dev/null
cp "$ROOT"/build/package-windows/qmgview-*-win64.msi "$OUT/"
rm -rf "$OUT/_CPack_Packages"
ls -1 "$OUT"/*.deb "$OUT"/*.zip "$OUT"/*.msi

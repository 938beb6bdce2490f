#!/bin/bash
# Builds the packages: for Linux the .deb of qmgtool (with its manual page,
# the QMG file type and the thumbnailer entry) and those of libqmg, libqmg1
# and libqmg-dev; for Windows the .zip of qmgview.exe, qmgtool.exe and
# qmg.dll (with the README, the samples, the header and the import
# library) and the installer (.msi: both programs and the WIC codec at both
# widths, registered); each from an optimised build of its own without
# tests.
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

# CPack gives a package with a shared library in /usr/lib maintainer scripts
# that run ldconfig; libqmg1 has its trigger for that instead, so they go.
drop_ldconfig_scripts() {
    local deb=$1 tree
    tree=$(mktemp -d)
    dpkg-deb -R "$deb" "$tree/root"
    rm -f "$tree/root/DEBIAN/postinst" "$tree/root/DEBIAN/postrm"
    dpkg-deb -b "$tree/root" "$deb" >/dev/null
    rm -rf "$tree"
}

echo "package: Linux .deb"
build_package "$ROOT/build/package-linux" -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_INSTALL_PREFIX=/usr
for deb in "$OUT"/libqmg1_*.deb; do
    drop_ldconfig_scripts "$deb"
done
echo "package: Windows .zip"
build_package "$ROOT/build/package-windows" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw64.cmake"
echo "package: Windows .msi"
cmake --build "$ROOT/build/package-windows" --target msi -j"$JOBS" >/dev/null
cp "$ROOT"/build/package-windows/qmgview-*-win64.msi "$OUT/"
rm -rf "$OUT/_CPack_Packages"
ls -1 "$OUT"/*.deb "$OUT"/*.zip "$OUT"/*.msi

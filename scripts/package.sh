#!/bin/bash
# Builds the packages: for Linux the .deb of qmgtool (with its manual page)
# and those of libqmg, libqmg1 and libqmg-dev, qmg-common (the QMG file type
# and the thumbnailer entry) and one for each plugin (Qt 5, Qt 6,
# GdkPixbuf, Pillow); for Windows the .zip of qmgview.exe, qmgtool.exe and
# qmg.dll (with the README, the samples, the header and the import
# library); Linux and Windows each from an optimised build of its own
# without tests.
#
#   scripts/package.sh [OUT_DIR]          the packages into OUT_DIR (build/packages)
#   scripts/package.sh --linux [OUT_DIR]  the Linux packages only
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
WINDOWS=1
if [ "${1:-}" = "--linux" ]; then
    WINDOWS=0
    shift
fi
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
# Debian's python3, for which the Pillow plugin is built and packaged.
build_package "$ROOT/build/package-linux" -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_INSTALL_PREFIX=/usr -DPython3_EXECUTABLE=/usr/bin/python3
for deb in "$OUT"/libqmg1_*.deb; do
    drop_ldconfig_scripts "$deb"
done
echo "package: Linux .deb of qmg-common and the plugins"
/usr/bin/python3 "$ROOT/packaging/plugins/make_debs.py" --build "$ROOT/build/package-linux" \
    --out "$OUT" >/dev/null
if [ "$WINDOWS" = 1 ]; then
    echo "package: Windows .zip"
    build_package "$ROOT/build/package-windows" \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw64.cmake"
fi
rm -rf "$OUT/_CPack_Packages"
ls -1 "$OUT"/*.deb
if [ "$WINDOWS" = 1 ]; then
    ls -1 "$OUT"/*.zip
fi

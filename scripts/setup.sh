#!/bin/bash
# Installs from Debian's packages what building and testing need, and the
# Japanese locale that the viewer's menus and some tests use. Does nothing
# when everything is present.
#
#   scripts/setup.sh          everything: builds, tests, benchmarks, packages
#   scripts/setup.sh viewer   only what building the viewer and showing it
#                             under Wine need (scripts/run.sh)
set -euo pipefail

# The viewer's build and Wine on a virtual display, with the Japanese font;
# ImageMagick takes the screenshot.
VIEWER_PACKAGES=(
    cmake make
    gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev
    wine wine64 xvfb xauth xdotool x11-utils imagemagick
    fonts-ipafont-gothic fonts-wine locales
)
# The native build, the tests, fuzzing, the benchmarks and the packages,
# with the desktop services that the package test makes thumbnails with
# (XFCE's tumbler on a D-Bus session bus, GNOME's thumbnail factory
# through PyGObject).
TEST_PACKAGES=(
    gcc g++ git python3 python3-pil
    googletest libbenchmark-dev clang libclang-rt-14-dev
    graphicsmagick netpbm time
    pkg-config libspng-dev zlib1g-dev libz-mingw-w64-dev libvips-tools
    dpkg-dev lintian zip unzip shared-mime-info man-db pngcheck parallel
    dbus tumbler python3-gi gir1.2-gnomedesktop-4.0
    qtbase5-dev qt6-base-dev libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin
    python3-dev gir1.2-gdkpixbuf-2.0 gir1.2-gnomedesktop-3.0
    eog gwenview dbus-x11 at-spi2-core
    gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686
    mingw-w64-i686-dev msitools wixl
    # Wine's 32-bit side, for the 32-bit WIC codec: from Debian's i386
    # architecture, which is enabled for it.
    wine32:i386
)

case "${1:-all}" in
viewer) PACKAGES=("${VIEWER_PACKAGES[@]}") ;;
all) PACKAGES=("${VIEWER_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
*)
    echo "usage: $0 [viewer]" >&2
    exit 2
    ;;
esac

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        echo "setup: '$*' needs root; run this script as root or install sudo" >&2
        exit 1
    fi
}

missing=()
for package in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    if [ "$status" != "install ok installed" ]; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        as_root dpkg --add-architecture i386
    fi
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
    echo "setup: generating the ja_JP.UTF-8 locale"
    as_root sed -i 's/^# *\(ja_JP\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    if ! grep -q '^ja_JP\.UTF-8 UTF-8' /etc/locale.gen; then
        echo 'ja_JP.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
    fi
    as_root locale-gen >/dev/null
fi

#!/bin/bash
# Installs what building and testing need, from Debian's packages, and the
# Japanese locale that the viewer's menus and some tests use. Does nothing
# when everything is present.
set -euo pipefail

PACKAGES=(
    cmake make gcc g++ git python3 python3-pil
    gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev
    wine wine64 xvfb xauth xdotool x11-utils
    googletest libbenchmark-dev clang libclang-rt-14-dev
    imagemagick graphicsmagick netpbm
    fonts-ipafont-gothic fonts-wine locales time
    pkg-config libspng-dev zlib1g-dev libvips-tools
    dpkg-dev lintian zip unzip shared-mime-info man-db
    gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686
    mingw-w64-i686-dev msitools wixl
    # Wine's 32-bit side, for the 32-bit WIC codec: from Debian's i386
    # architecture, which is enabled for it.
    wine32:i386
)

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

#!/bin/bash
# The installer under Wine: msiexec installs it and removes it again, with
# the test's WIC clients of both widths before, during and after:
#
#   msi_session.sh --msi X.msi --work DIR --client64 Y --client32 Z
#
# Installed: the programs, the README and both codecs under Program Files,
# the Start menu entry, QMG files opening in 64-bit and 32-bit programs,
# qmgtool working from its folder. Removed: not a file, not a shortcut, not
# a key of the codec left, and no QMG file opens. HKEY_LOCAL_MACHINE\Software
# is exported before and after and must come back unchanged but for what
# Wine's Windows Installer keeps of every product it has seen.
#
# Runs in the Wine prefix of the environment (WINEPREFIX, its server kept
# alive by the caller).
set -uo pipefail

msi="" work="" client64="" client32=""
while [ $# -gt 0 ]; do
    case $1 in
    --msi) msi=$2 ;;
    --work) work=$2 ;;
    --client64) client64=$2 ;;
    --client32) client32=$2 ;;
    *) echo "msi_session: unknown argument $1" >&2; exit 2 ;;
    esac
    shift 2
done
: "${WINEPREFIX:?msi_session: needs WINEPREFIX}"
mkdir -p "$work"
cd "$work" || exit 2
failures=0

winpath() { echo "Z:${1//\//\\}"; }
step() { echo "--- $*"; }
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

install_dir="$WINEPREFIX/drive_c/Program Files/QMG Viewer"
installed_dll64='C:\Program Files\QMG Viewer\qmgwic.dll'
installed_dll32='C:\Program Files\QMG Viewer\x86\qmgwic.dll'
# A per-machine package puts its Start menu entry under ProgramData; Wine 8's
# msi resolves ProgramMenuFolder to the user's own menu even then.
shortcuts=("$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/QMG Viewer.lnk"
    "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/QMG Viewer.lnk")
shortcuts_present() {
    local link
    for link in "${shortcuts[@]}"; do
        [ -f "$link" ] && echo "$link"
    done
}

# client WIDTH SHELL_KEYS DLL FILTER (SHELL_KEYS "-": not checked)
client() {
    local width=$1 shell=$2 dll=$3 filter=$4 program
    program=$([ "$width" = 64 ] && echo "$client64" || echo "$client32")
    step "$width-bit client: $filter"
    if [ "$shell" = - ]; then
        QMG_WIC_DLL=$dll wine "$program" --gtest_filter="$filter" --gtest_brief=1
    else
        QMG_WIC_SHELL_KEYS=$shell QMG_WIC_DLL=$dll \
            wine "$program" --gtest_filter="$filter" --gtest_brief=1
    fi </dev/null 2>&1 | tee client.log
    # GoogleTest's word: a crash under Wine may end with exit code 0.
    if ! grep -q '^\[  PASSED  \]' client.log || grep -q '^\[  FAILED  \]' client.log; then
        fail "$width-bit client, $filter"
    fi
}

export_software() {
    rm -f "$1"
    wine regedit /E "$(winpath "$PWD/$1")" 'HKEY_LOCAL_MACHINE\Software' </dev/null
    [ -s "$1" ] || fail "regedit wrote no $1"
}

# The registry as text, without Windows Installer's own bookkeeping (its
# emptied Classes\Installer keys stay), the font list that Wine writes
# when a program first asks for fonts, and the network cards that Wine
# lists as the machine's interfaces come and go.
registry_text() {
    iconv -f UTF-16LE -t UTF-8 "$1" | tr -d '\r' |
        awk '/^\[/ { skip = ($0 ~ /\\Classes\\Installer(\\|\])|\\CurrentVersion\\Installer(\\|\])|\\CurrentVersion\\Fonts\]|\\CurrentVersion\\NetworkCards(\\|\])/) }
             !skip'
}

export WINEDEBUG=-all
# No menu entries on the Linux desktop from the Start menu entry: the test
# writes nothing outside its prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"
# What an interrupted earlier run may have left.
wine msiexec /x "$(winpath "$msi")" /qn </dev/null >/dev/null 2>&1
export_software before.reg
client 64 0 "" 'Unregistered.*'
client 32 0 "" 'Unregistered.*'

step "msiexec /i $(basename "$msi")"
wine msiexec /i "$(winpath "$msi")" /qn </dev/null || fail "msiexec /i"
for file in qmgview.exe qmgtool.exe qmgwic.dll README.md x86/qmgwic.dll; do
    [ -f "$install_dir/$file" ] || fail "not installed: $file"
done
[ -n "$(shortcuts_present)" ] || fail "no Start menu entry"
step "the installed qmgtool"
version=$(wine "$install_dir/qmgtool.exe" --version </dev/null | tr -d '\r')
case $version in
qmgtool\ *) echo "$version" ;;
*) fail "the installed qmgtool.exe says '$version'" ;;
esac
client 64 1 "$installed_dll64" 'Registered.*'
client 32 - "$installed_dll32" 'Registered.*'

step "msiexec /x $(basename "$msi")"
wine msiexec /x "$(winpath "$msi")" /qn </dev/null || fail "msiexec /x"
[ -e "$install_dir" ] && fail "left behind: $(cd "$install_dir" && find . | tr '\n' ' ')"
[ -n "$(shortcuts_present)" ] && fail "the Start menu entry is left: $(shortcuts_present)"
client 64 0 "" 'Unregistered.*'
client 32 0 "" 'Unregistered.*'

export_software after.reg
step "HKEY_LOCAL_MACHINE\\Software before and after"
if ! diff <(registry_text before.reg) <(registry_text after.reg) >registry.diff; then
    head -40 registry.diff
    fail "the registry differs after removal"
fi

if [ "$failures" -gt 0 ]; then
    echo "msi_session: $failures step(s) failed"
    exit 1
fi
echo "msi_session: every step passed"

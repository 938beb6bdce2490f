#!/bin/bash
# The codec registered and unregistered with regsvr32 under Wine, at each
# width, with the test's WIC client before, during and after:
#
#   wic_session.sh --work DIR --dll64 X --client64 Y [--dll32 X --client32 Y]
#
# For each width: the client finds no trace of the codec; regsvr32
# registers it; the client opens the corpus and the other formats through
# it; regsvr32 /u removes it; the client finds no trace again. Around it
# all, HKEY_LOCAL_MACHINE\Software is exported before and after, and must
# come back unchanged: the codec removes exactly what it wrote.
#
# Runs in the Wine prefix of the environment (WINEPREFIX, with its server
# kept alive by the caller, as scripts/test.sh does).
set -uo pipefail

work="" dll64="" client64="" dll32="" client32=""
while [ $# -gt 0 ]; do
    case $1 in
    --work) work=$2 ;;
    --dll64) dll64=$2 ;;
    --client64) client64=$2 ;;
    --dll32) dll32=$2 ;;
    --client32) client32=$2 ;;
    *) echo "wic_session: unknown argument $1" >&2; exit 2 ;;
    esac
    shift 2
done
: "${WINEPREFIX:?wic_session: needs WINEPREFIX (run through ctest under scripts/test.sh)}"
mkdir -p "$work"
cd "$work" || exit 2
failures=0

# A Linux path as Wine names it.
winpath() { echo "Z:${1//\//\\}"; }

regsvr32_of() {
    case $1 in
    64) echo 'C:\windows\system32\regsvr32.exe' ;;
    32) echo 'C:\windows\syswow64\regsvr32.exe' ;;
    esac
}

step() { echo "--- $*"; }
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
# A client passed when GoogleTest said so: a crash under Wine may end with
# exit code 0 once the debugger has printed its report.
passed() {
    if ! grep -q '^\[  PASSED  \]' client.log || grep -q '^\[  FAILED  \]' client.log; then
        fail "$1"
    fi
}

# client WIDTH SHELL_KEYS FILTER: the WIC client of that width.
client() {
    local width=$1 shell=$2 filter=$3 program dll
    program=$([ "$width" = 64 ] && echo "$client64" || echo "$client32")
    dll=$([ "$width" = 64 ] && echo "$dll64" || echo "$dll32")
    step "$width-bit client: $filter"
    QMG_WIC_SHELL_KEYS=$shell QMG_WIC_DLL=$(winpath "$dll") WINEDEBUG=-all \
        wine "$program" --gtest_filter="$filter" --gtest_brief=1 </dev/null 2>&1 | tee client.log
    passed "$width-bit client, $filter"
}

regsvr32() {
    local width=$1 dll=$2
    shift 2
    step "$width-bit regsvr32 $* $(basename "$dll")"
    WINEDEBUG=-all wine "$(regsvr32_of "$width")" /s "$@" "$(winpath "$dll")" </dev/null
}

export_software() {
    rm -f "$1"
    WINEDEBUG=-all wine regedit /E "$(winpath "$PWD/$1")" 'HKEY_LOCAL_MACHINE\Software' </dev/null
    [ -s "$1" ] || fail "regedit wrote no $1"
}

# The registry as text, without what Wine itself writes while other
# programs of the prefix run, which no codec writes: the font list that it
# writes when a program first asks for fonts, and the network cards that it
# lists as the machine's interfaces come and go.
registry_text() {
    iconv -f UTF-16LE -t UTF-8 "$1" | tr -d '\r' |
        awk '/^\[/ { skip = ($0 ~ /\\CurrentVersion\\Fonts\]|\\CurrentVersion\\NetworkCards(\\|\])/) }
             !skip'
}

widths="64"
[ -n "$dll32" ] && widths="64 32"

# What an interrupted earlier run may have left.
for width in $widths; do
    dll=$([ "$width" = 64 ] && echo "$dll64" || echo "$dll32")
    regsvr32 "$width" "$dll" /u >/dev/null 2>&1
done
export_software before.reg

for width in $widths; do
    dll=$([ "$width" = 64 ] && echo "$dll64" || echo "$dll32")
    # Explorer's keys come from the codec of the system's width only.
    shell=$([ "$width" = 64 ] && echo 1 || echo 0)
    client "$width" 0 'Unregistered.*'
    regsvr32 "$width" "$dll" || fail "$width-bit regsvr32"
    client "$width" "$shell" 'Registered.*'
    regsvr32 "$width" "$dll" /u || fail "$width-bit regsvr32 /u"
    client "$width" 0 'Unregistered.*'
done

export_software after.reg
step "HKEY_LOCAL_MACHINE\\Software before and after"
if ! diff <(registry_text before.reg) <(registry_text after.reg) >registry.diff; then
    head -40 registry.diff
    fail "the registry differs after unregistering"
fi

if [ "$failures" -gt 0 ]; then
    echo "wic_session: $failures step(s) failed"
    exit 1
fi
echo "wic_session: every step passed"

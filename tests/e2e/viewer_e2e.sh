#!/bin/bash
# Drives the built viewer from outside, as a person would: keys into its
# menu and its dialogs on the X display, the title read back, the saved file
# compared with a BMP that the sample generator writes on its own.
#
#   viewer_e2e.sh QMGVIEW_EXE SAMPLES_DIR WORK_DIR
#
# Needs DISPLAY and WINEPREFIX (scripts/test.sh sets both, with a wineserver
# running); exits 77 (skipped) without them.
set -uo pipefail

EXE=$1
SAMPLES=$2
WORK=$3
SAMPLE=tiles

if [ -z "${DISPLAY:-}" ] || [ -z "${WINEPREFIX:-}" ]; then
    echo "e2e: skipped, no DISPLAY or WINEPREFIX (scripts/test.sh sets them)"
    exit 77
fi
for tool in xdotool import python3 cmp; do
    if ! command -v "$tool" >/dev/null; then
        echo "e2e: $tool is missing" >&2
        exit 1
    fi
done

rm -rf "$WORK"
mkdir -p "$WORK/in" "$WORK/ref"
WORK=$(cd "$WORK" && pwd)
cp "$SAMPLES/$SAMPLE.QMG" "$WORK/in/"
python3 "$SAMPLES/make_samples.py" --bmp "$WORK/ref" || exit 1

# A Linux path as Wine names it.
winpath() { echo "Z:$1" | tr / '\\'; }
QMG_WIN=$(winpath "$WORK/in/$SAMPLE.QMG")

VIEWER_PID=""
fail() {
    echo "e2e: FAILED: $*" >&2
    import -window root -depth 8 "$WORK/failure.png" 2>/dev/null &&
        echo "e2e: the screen at the failure: $WORK/failure.png" >&2
    if [ -n "$VIEWER_PID" ]; then
        kill "$VIEWER_PID" 2>/dev/null
        wait "$VIEWER_PID" 2>/dev/null
    fi
    exit 1
}

# wait_for SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds.
wait_for() {
    local tries=$(($1 * 10))
    shift
    for _ in $(seq "$tries"); do
        if "$@" >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

title_is() { [ "$(xdotool getwindowname "$MAIN" 2>/dev/null)" = "$1" ]; }
visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | wc -l; }
more_windows_than() { [ "$(visible_windows)" -gt "$1" ]; }
# The top-level window of a dialog, by its title.
find_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
window_exists() { [ -n "$(find_window "$1")" ]; }

# A menu item's key goes out only once the menu's popup is on screen.
open_menu() {
    local before
    before=$(visible_windows)
    xdotool windowfocus --sync "$MAIN" 2>/dev/null
    xdotool key "$1"
    wait_for 10 more_windows_than "$before" || fail "the menu did not open after $1"
}

cd "$WORK" || exit 1
wine "$EXE" >"$WORK/viewer.log" 2>&1 </dev/null &
VIEWER_PID=$!

wait_for 30 window_exists "VOLKEP Load" || fail "no window titled VOLKEP Load"
MAIN=$(find_window "VOLKEP Load")
echo "e2e: the viewer's window is up, titled VOLKEP Load"

# File, Load File(&L), then the open dialog: the path typed, Enter.
open_menu alt+f
xdotool key l
wait_for 20 window_exists "ファイルを読み込む" || fail "no open dialog"
DIALOG=$(find_window "ファイルを読み込む")
xdotool windowfocus --sync "$DIALOG" 2>/dev/null
xdotool type --delay 20 "$QMG_WIN"
xdotool key Return
wait_for 20 title_is "(1):[1/1]|$QMG_WIN" ||
    fail "title after the load: '$(xdotool getwindowname "$MAIN")'"
echo "e2e: loaded, title (1):[1/1]|$QMG_WIN"

import -window root -depth 8 "$WORK/loaded.png" || fail "no screenshot"
corner=$(python3 "$(dirname "$0")/find_picture.py" "$WORK/loaded.png" "$WORK/ref/$SAMPLE.BMP") ||
    fail "the picture is not on the screen (see $WORK/loaded.png)"
echo "e2e: the picture is on the screen at $corner"

# E: the first save goes through the save dialog, which proposes the
# sample's folder and name; Enter confirms.
xdotool windowfocus --sync "$MAIN" 2>/dev/null
xdotool key e
wait_for 20 window_exists "ファイルにセーブ" || fail "no save dialog"
DIALOG=$(find_window "ファイルにセーブ")
xdotool windowfocus --sync "$DIALOG" 2>/dev/null
xdotool key Return
wait_for 20 title_is "$QMG_WIN is saved." ||
    fail "title after the save: '$(xdotool getwindowname "$MAIN")'"
cmp "$WORK/in/$SAMPLE.BMP" "$WORK/ref/$SAMPLE.BMP" || fail "the saved BMP differs from the reference"
echo "e2e: saved $SAMPLE.BMP, byte for byte the reference"

# Alt+F4 closes the window; the program ends with exit code 0.
xdotool windowfocus --sync "$MAIN" 2>/dev/null
xdotool key alt+F4
for _ in $(seq 100); do
    kill -0 "$VIEWER_PID" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$VIEWER_PID" 2>/dev/null; then
    fail "the viewer is still running after Alt+F4"
fi
wait "$VIEWER_PID"
status=$?
VIEWER_PID=""
[ "$status" -eq 0 ] || fail "exit code $status"
echo "e2e: closed, exit code 0"

#!/bin/bash
# Drives the built viewer from outside, as a person would: keys into its
# menu and its dialogs on the X display, the title read back, the screen
# looked at, the saved file compared with a BMP that the sample generator
# writes on its own.
#
#   viewer_e2e.sh QMGVIEW_EXE SOURCE_DIR WORK_DIR
#
# Needs DISPLAY and WINEPREFIX (scripts/test.sh sets both, with a wineserver
# running); exits 77 (skipped) without them. Stops the viewer by its id; when
# no wineserver of the prefix ran before it started, the Wine processes that
# the viewer brought up are this test's too, and it stops them as well.
set -uo pipefail

EXE=$1
SOURCE=$2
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
# shellcheck source=scripts/viewer_drive.sh
source "$SOURCE/scripts/viewer_drive.sh"
# shellcheck source=scripts/wine_env.sh
source "$SOURCE/scripts/wine_env.sh"

rm -rf "$WORK"
mkdir -p "$WORK/in" "$WORK/ref"
WORK=$(cd "$WORK" && pwd)
cp "$SOURCE/samples/$SAMPLE.QMG" "$WORK/in/"
python3 "$SOURCE/samples/make_samples.py" --bmp "$WORK/ref" || exit 1
QMG_WIN=$(drive_winpath "$WORK/in/$SAMPLE.QMG")

# A server kept for the whole run (scripts/test.sh's) with its services: the
# run stops those. No server: whatever Wine starts now is this test's, and
# carries this test's mark.
SHARED_WINE=""
if wine_env_server_running "$WINEPREFIX"; then
    SHARED_WINE=yes
else
    wine_env_new_run
fi

VIEWER_PID=""
stop_viewer() {
    if [ -n "$VIEWER_PID" ]; then
        kill "$VIEWER_PID" 2>/dev/null
        wait "$VIEWER_PID" 2>/dev/null
        VIEWER_PID=""
    fi
    if [ -z "$SHARED_WINE" ]; then
        wine_env_stop_prefix "$WINEPREFIX" "$WINE_ENV_RUN"
    fi
}
trap stop_viewer EXIT

fail() {
    echo "e2e: FAILED: $*" >&2
    import -window root -depth 8 "$WORK/failure.png" 2>/dev/null &&
        echo "e2e: the screen at the failure: $WORK/failure.png" >&2
    exit 1
}

cd "$WORK" || exit 1
(wine_env_close_fds && exec wine "$EXE") >"$WORK/viewer.log" 2>&1 </dev/null &
VIEWER_PID=$!

drive_wait 30 drive_window_exists "VOLKEP Load" || fail "no window titled VOLKEP Load"
VIEWER_MAIN=$(drive_find_window "VOLKEP Load")
echo "e2e: the viewer's window is up, titled VOLKEP Load"

drive_open_file "$QMG_WIN" || fail "opening through File, Load File(&L) and the open dialog"
drive_wait 20 drive_title_is "(1):[1/1]|$QMG_WIN" || fail "title after the load: '$(drive_title)'"
echo "e2e: loaded, title (1):[1/1]|$QMG_WIN"

import -window root -depth 8 "$WORK/loaded.png" || fail "no screenshot"
corner=$(python3 "$SOURCE/tests/e2e/find_picture.py" "$WORK/loaded.png" "$WORK/ref/$SAMPLE.BMP") ||
    fail "the picture is not on the screen (see $WORK/loaded.png)"
echo "e2e: the picture is on the screen, pixel for pixel, at $corner"

# E: the first save goes through the save dialog, which proposes the
# sample's folder and name; Enter takes the proposal.
drive_keys_to "$VIEWER_MAIN" e
drive_wait 20 drive_window_exists "ファイルにセーブ" || fail "no save dialog"
drive_keys_to "$(drive_find_window "ファイルにセーブ")" Return
drive_wait 20 drive_title_is "$QMG_WIN is saved." || fail "title after the save: '$(drive_title)'"
cmp "$WORK/in/$SAMPLE.BMP" "$WORK/ref/$SAMPLE.BMP" || fail "the saved BMP differs from the reference"
echo "e2e: saved $SAMPLE.BMP, byte for byte the reference"

# Alt+F4 closes the window; the program ends with exit code 0.
drive_keys_to "$VIEWER_MAIN" alt+F4
drive_wait 10 drive_process_ended "$VIEWER_PID" || fail "the viewer is still running after Alt+F4"
wait "$VIEWER_PID"
status=$?
VIEWER_PID=""
[ "$status" -eq 0 ] || fail "exit code $status"
echo "e2e: closed, exit code 0"

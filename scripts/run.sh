#!/bin/bash
# Builds the viewer and starts it under Wine, with Japanese menus and
# dialogs (the ja_JP.UTF-8 locale and a Japanese font).
#
#   scripts/run.sh
#
# On a desktop (DISPLAY set) the viewer runs there until its window is
# closed. Without a display the script starts a virtual one of its own,
# opens a sample through the viewer's open dialog, writes a screenshot to
# build/run/screenshot.png, and then stops everything it started.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

if [ -x "$ROOT/scripts/setup.sh" ]; then
    "$ROOT/scripts/setup.sh"
fi

cmake --preset mingw >/dev/null
cmake --build build/mingw --target qmgview -j"$(nproc)"
EXE="$ROOT/build/mingw/qmgview.exe"
RUN_DIR="$ROOT/build/run"
mkdir -p "$RUN_DIR"

export LC_ALL=ja_JP.UTF-8
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

if [ -n "${DISPLAY:-}" ]; then
    export WINEPREFIX=${WINEPREFIX:-$RUN_DIR/wineprefix}
    mkdir -p "$WINEPREFIX"
    echo "run: starting the viewer on $DISPLAY (Wine prefix $WINEPREFIX)"
    exec wine "$EXE"
fi

# No display: everything below is started here and stopped here, by its
# process id.
# shellcheck source=scripts/wine_env.sh
source "$ROOT/scripts/wine_env.sh"
# shellcheck source=scripts/viewer_drive.sh
source "$ROOT/scripts/viewer_drive.sh"

VIEWER_PID=""
stop_all() {
    if [ -n "$VIEWER_PID" ]; then
        kill "$VIEWER_PID" 2>/dev/null || true
        wait "$VIEWER_PID" 2>/dev/null || true
        VIEWER_PID=""
    fi
    if [ -n "${WINEPREFIX:-}" ]; then
        wineserver -k 2>/dev/null || true
    fi
    wine_env_stop
}

echo "run: no DISPLAY; starting a virtual display and a Wine prefix in build/run"
wine_env_start "$RUN_DIR/wineprefix"
trap stop_all EXIT
echo "run: display $DISPLAY"

# Without a window manager Wine draws the caption itself only when told to.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1

SAMPLE="$ROOT/samples/sunset.QMG"
(cd "$RUN_DIR" && exec wine "$EXE" >"$RUN_DIR/viewer.log" 2>&1 </dev/null) &
VIEWER_PID=$!

if ! drive_wait 30 drive_window_exists "VOLKEP Load"; then
    echo "run: the viewer's window did not appear (see $RUN_DIR/viewer.log)" >&2
    exit 1
fi
VIEWER_MAIN=$(drive_find_window "VOLKEP Load")
echo "run: the viewer is up; opening $SAMPLE through its open dialog"
QMG_WIN=$(drive_winpath "$SAMPLE")
if ! drive_open_file "$QMG_WIN" || ! drive_wait 20 drive_title_is "(1):[1/1]|$QMG_WIN"; then
    echo "run: the sample did not open; the title is '$(drive_title)'" >&2
    import -window root -depth 8 "$RUN_DIR/failure.png" 2>/dev/null || true
    exit 1
fi
# Let the last paint reach the screen.
sleep 1

eval "$(xdotool getwindowgeometry --shell "$VIEWER_MAIN")"
SHOT="$RUN_DIR/screenshot.png"
import -window root -depth 8 -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$SHOT"
echo "run: screenshot of the viewer showing $(basename "$SAMPLE"): $SHOT"

drive_keys_to "$VIEWER_MAIN" alt+F4
if drive_wait 10 drive_process_ended "$VIEWER_PID"; then
    wait "$VIEWER_PID" || true
    VIEWER_PID=""
fi

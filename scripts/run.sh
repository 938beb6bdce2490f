#!/bin/bash
# Builds the viewer and starts it under Wine, with Japanese menus and
# dialogs (the ja_JP.UTF-8 locale and a Japanese font).
#
#   scripts/run.sh
#
# It installs only what building the viewer and Wine need (scripts/setup.sh
# viewer) and builds the viewer alone, without the tests, in build/run/build.
# On a desktop (DISPLAY set) the viewer runs there until its window is
# closed. Without a display the script starts a virtual one of its own,
# opens a sample (copied to C:\pictures in its Wine prefix) through the
# viewer's open dialog, writes a screenshot to build/run/screenshot.png
# (docs/screenshot.png is one). Either way it stops everything it started, by
# process id: the wineserver and every process of its Wine prefix (Wine's
# services outlive the viewer), and the virtual display.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

if [ -x "$ROOT/scripts/setup.sh" ]; then
    "$ROOT/scripts/setup.sh" viewer
fi

# A build of the viewer alone, without the tests and what they need.
RUN_DIR="$ROOT/build/run"
cmake -S "$ROOT" -B "$RUN_DIR/build" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQMG_BUILD_TESTS=OFF >/dev/null
cmake --build "$RUN_DIR/build" --target qmgview -j"${JOBS:-$(nproc)}"
EXE="$RUN_DIR/build/qmgview.exe"
mkdir -p "$RUN_DIR"

export LC_ALL=ja_JP.UTF-8
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# shellcheck source=scripts/wine_env.sh
source "$ROOT/scripts/wine_env.sh"

if [ -n "${DISPLAY:-}" ]; then
    # A prefix of the caller's own is used as it is; processes of it that
    # were running before are not this script's, and are left alone.
    wine_env_start_server "${WINEPREFIX:-$RUN_DIR/wineprefix}"
    echo "run: starting the viewer on $DISPLAY (Wine prefix $WINEPREFIX)"
    status=0
    wine_env_only_stdio wine "$EXE" || status=$?
    wine_env_stop
    exit $status
fi

# No display: everything below is started here and stopped here, by its
# process id.
# shellcheck source=scripts/viewer_drive.sh
source "$ROOT/scripts/viewer_drive.sh"

VIEWER_PID=""
stop_all() {
    if [ -n "$VIEWER_PID" ]; then
        kill "$VIEWER_PID" 2>/dev/null || true
        wait "$VIEWER_PID" 2>/dev/null || true
        VIEWER_PID=""
    fi
    wine_env_stop
}

echo "run: no DISPLAY; starting a virtual display and a Wine prefix in build/run"
wine_env_start "$RUN_DIR/wineprefix"
trap stop_all EXIT
echo "run: display $DISPLAY"

# Without a window manager Wine draws the caption itself only when told to,
# and its caption buttons need Wine's Marlett font (Debian's fonts-wine),
# which this Wine looks for in the prefix.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
if [ -f /usr/share/wine/fonts/marlett.ttf ]; then
    cp -n /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
fi

# The sample is opened from a folder of the Wine prefix's own drive, so that
# the title (and the screenshot) shows C:\pictures, not where the sources lie.
SAMPLE="$WINEPREFIX/drive_c/pictures/sunset.QMG"
mkdir -p "$(dirname "$SAMPLE")"
cp "$ROOT/samples/sunset.QMG" "$SAMPLE"
(cd "$RUN_DIR" && wine_env_close_fds && exec wine "$EXE" >"$RUN_DIR/viewer.log" 2>&1 </dev/null) &
VIEWER_PID=$!

if ! drive_wait 30 drive_window_exists "VOLKEP Load"; then
    echo "run: the viewer's window did not appear (see $RUN_DIR/viewer.log)" >&2
    exit 1
fi
VIEWER_MAIN=$(drive_find_window "VOLKEP Load")
echo "run: the viewer is up; opening $SAMPLE through its open dialog"
QMG_WIN='C:\pictures\sunset.QMG'
if ! drive_open_file "$QMG_WIN" || ! drive_wait 20 drive_title_is "(1):[1/1]|$QMG_WIN"; then
    echo "run: the sample did not open; the title is '$(drive_title)'" >&2
    import -window root -depth 8 "$RUN_DIR/failure.png" 2>/dev/null || true
    exit 1
fi
# The Option menu open over the picture shows the Japanese texts too.
before=$(drive_visible_windows)
drive_keys_to "$VIEWER_MAIN" alt+o
drive_wait 10 drive_more_windows_than "$before" || true
# Let the last paint reach the screen.
sleep 1

eval "$(xdotool getwindowgeometry --shell "$VIEWER_MAIN")"
SHOT="$RUN_DIR/screenshot.png"
import -window root -depth 8 -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$SHOT"
echo "run: screenshot of the viewer showing $(basename "$SAMPLE"): $SHOT"

xdotool key Escape Escape
drive_keys_to "$VIEWER_MAIN" alt+F4
if drive_wait 10 drive_process_ended "$VIEWER_PID"; then
    wait "$VIEWER_PID" || true
    VIEWER_PID=""
fi

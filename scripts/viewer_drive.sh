# Sourced by the scripts that drive the viewer from outside on an X display
# (scripts/run.sh, tests/e2e): keys go in through xdotool, titles are read
# back from the X windows. Needs DISPLAY; the caller sets VIEWER_MAIN to the
# main window once it is up.

VIEWER_MAIN=""

# drive_wait SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds.
drive_wait() {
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

# The visible top-level window with exactly this title (first of them).
drive_find_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
drive_window_exists() { [ -n "$(drive_find_window "$1")" ]; }
drive_title() { xdotool getwindowname "$VIEWER_MAIN" 2>/dev/null; }
drive_title_is() { [ "$(drive_title)" = "$1" ]; }
drive_visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | wc -l; }
drive_more_windows_than() { [ "$(drive_visible_windows)" -gt "$1" ]; }

# Keys to a window: it gets the input focus first (there may be no window
# manager to give it).
drive_keys_to() {
    local window=$1
    shift
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key "$@"
}

# drive_menu KEY ITEM_KEY: opens a menu of the main window with KEY
# (alt+f) and, once Wine's popup is on screen, chooses ITEM_KEY. A key sent
# before the popup appears is lost.
drive_menu() {
    local before
    before=$(drive_visible_windows)
    drive_keys_to "$VIEWER_MAIN" "$1"
    drive_wait 10 drive_more_windows_than "$before" || return 1
    xdotool key "$2"
}

# drive_open_file WINDOWS_PATH: File, Load File(&L), the path typed into the
# open dialog, Enter. Returns once the dialog is gone.
drive_open_file() {
    local dialog
    drive_menu alt+f l || return 1
    drive_wait 20 drive_window_exists "ファイルを読み込む" || return 1
    dialog=$(drive_find_window "ファイルを読み込む")
    xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    xdotool type --delay 20 "$1"
    xdotool key Return
    drive_wait 20 sh -c "! xdotool search --onlyvisible --name '^ファイルを読み込む\$'" || return 1
}

# A Linux path as Wine names it.
drive_winpath() { echo "Z:$1" | tr / '\\'; }

# True once the process has ended (a child that has ended but is not yet
# waited for still answers kill -0).
drive_process_ended() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null)
    [ -z "$state" ] || [ "${state#Z}" != "$state" ]
}

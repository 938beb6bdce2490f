# Sourced by the scripts that run Windows programs: a virtual X display and
# a private Wine prefix with one wineserver kept alive for the whole run,
# both stopped by process id when the calling script exits.
#
#   wine_env_start PREFIX_DIR   starts both; sets DISPLAY, WINEPREFIX, WINEDEBUG
#   wine_env_stop               stops what wine_env_start started (also on exit)

WINE_ENV_XVFB_PID=""
WINE_ENV_SERVER_PID=""

wine_env_stop() {
    if [ -n "$WINE_ENV_SERVER_PID" ]; then
        kill "$WINE_ENV_SERVER_PID" 2>/dev/null || true
        wait "$WINE_ENV_SERVER_PID" 2>/dev/null || true
        WINE_ENV_SERVER_PID=""
    fi
    if [ -n "$WINE_ENV_XVFB_PID" ]; then
        kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
        wait "$WINE_ENV_XVFB_PID" 2>/dev/null || true
        WINE_ENV_XVFB_PID=""
    fi
}

wine_env_start() {
    local prefix_dir=$1
    trap wine_env_stop EXIT

    local display=90
    while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
        display=$((display + 1))
    done
    Xvfb ":${display}" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 </dev/null &
    WINE_ENV_XVFB_PID=$!
    for _ in $(seq 100); do
        [ -e "/tmp/.X11-unix/X${display}" ] && break
        sleep 0.1
    done
    if ! [ -e "/tmp/.X11-unix/X${display}" ]; then
        echo "wine_env: Xvfb did not start on :${display}" >&2
        return 1
    fi
    export DISPLAY=":${display}"

    mkdir -p "$prefix_dir"
    export WINEPREFIX
    WINEPREFIX=$(cd "$prefix_dir" && pwd)
    export WINEDEBUG=-all
    # No Mono or Gecko installers: nothing here needs .NET or HTML.
    export WINEDLLOVERRIDES="mscoree,mshtml="

    # One server for the whole run, in the foreground of its own process so
    # that its id is known and it is stopped by that id.
    wineserver -f -p >/dev/null 2>&1 </dev/null &
    WINE_ENV_SERVER_PID=$!
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "wine_env: creating the Wine prefix $WINEPREFIX"
    fi
    wineboot -i >/dev/null 2>&1 </dev/null || true
    wine cmd /c exit >/dev/null 2>&1 </dev/null || true
}

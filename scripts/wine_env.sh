# shellcheck shell=bash
# Sourced by the scripts that run Windows programs: a virtual X display and
# a private Wine prefix with one wineserver kept alive for the whole run,
# all stopped by process id when the calling script exits.
#
#   wine_env_start PREFIX_DIR   starts both; sets DISPLAY, WINEPREFIX, WINEDEBUG
#   wine_env_start_server PREFIX_DIR
#                               the prefix and its server only, on the DISPLAY
#                               that is already set
#   wine_env_stop               stops what wine_env_start started (also on exit)
#   wine_env_new_run            marks what this shell starts from now on
#   wine_env_prefix_pids PREFIX [RUN]
#                               the processes running with WINEPREFIX=PREFIX
#                               (and, with RUN, marked by that run)
#   wine_env_stop_prefix PREFIX [RUN]
#                               stops them, by their ids
#   wine_env_server_running PREFIX  true while a wineserver of PREFIX runs
#   wine_env_only_stdio CMD...  runs CMD with none of the caller's descriptors
#                               open but its standard streams
#   wine_env_close_fds          the same for a subshell (keeps $! the program's)
#   wine_env_unmanaged_windows EXE...
#                               Wine maps the windows of these programs
#                               unmanaged (closing each then costs no 2 s
#                               wait for a window manager)
#
# Wine's service processes (services.exe, explorer.exe, winedevice.exe,
# plugplay.exe, svchost.exe) outlive the wineserver, and they inherit every
# descriptor that the process which started them had open. So the server
# and the first Wine programs start with nothing of the caller's open, and
# the stop ends every process whose environment names this prefix, exactly,
# and this run: WINE_ENV_RUN, exported at the start, reaches every process
# that Wine starts from then on, but no process that was running before
# (another run with the same prefix, a command that the caller piped this
# script into). Nothing is ever stopped by name.

WINE_ENV_XVFB_PID=""
WINE_ENV_SERVER_PID=""
WINE_ENV_PREFIX=""

# wine_env_close_fds: closes every descriptor of this shell but the
# standard streams. Only for a subshell that then runs a Wine program:
#   ( wine_env_close_fds && exec wine X.exe ) >log 2>&1 </dev/null &
# keeps the program's id in $!.
wine_env_close_fds() {
    local fd
    for fd in "/proc/$BASHPID/fd/"*; do
        fd=${fd##*/}
        if [ "$fd" -gt 2 ] 2>/dev/null; then
            eval "exec $fd>&-" 2>/dev/null || true
        fi
    done
}

# wine_env_only_stdio COMMAND...: runs COMMAND in the foreground with no
# descriptor of the caller's open but its standard streams (redirect those
# at the call).
wine_env_only_stdio() {
    (
        wine_env_close_fds
        exec "$@"
    )
}

# wine_env_proc_state PID: the process's state letter and its parent's id,
# read after the name in /proc/PID/stat (the name may hold spaces).
wine_env_proc_state() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    echo "${stat%% *}" "$(echo "$stat" | cut -d' ' -f2)"
}

# The ids of this shell and of every process above it: never stopped, even
# when one of them was itself started with this prefix in its environment.
wine_env_ancestors() {
    local pid=$BASHPID state
    while [ -n "$pid" ] && [ "$pid" -gt 1 ] 2>/dev/null; do
        echo "$pid"
        state=$(wine_env_proc_state "$pid") || break
        pid=${state#* }
    done
}

# wine_env_prefix_pids PREFIX [RUN]: one id a line, of the processes whose
# starting environment holds WINEPREFIX=PREFIX exactly (and, with RUN,
# WINE_ENV_RUN=RUN), leaving out this shell and its ancestors. The list of
# processes is taken before grep starts, so that grep, whose environment may
# hold the prefix too, does not find itself.
wine_env_prefix_pids() {
    local prefix=$1 run=${2:-} file pid skip
    local environs=(/proc/[0-9]*/environ) matches=()
    skip=" $(wine_env_ancestors | tr '\n' ' ') "
    # grep finds nothing: no error, also for callers under set -e.
    mapfile -t matches < <(grep -lsxzF "WINEPREFIX=$prefix" "${environs[@]}" 2>/dev/null)
    if [ -n "$run" ] && [ ${#matches[@]} -gt 0 ]; then
        mapfile -t matches < <(grep -lsxzF "WINE_ENV_RUN=$run" "${matches[@]}" 2>/dev/null)
    fi
    for file in "${matches[@]}"; do
        pid=${file#/proc/}
        pid=${pid%/environ}
        case $skip in
        *" $pid "*) ;;
        *) if wine_env_alive "$pid"; then echo "$pid"; fi ;;
        esac
    done
}

# wine_env_new_run: a mark of its own for everything that this shell starts
# from now on (exported as WINE_ENV_RUN).
wine_env_new_run() {
    export WINE_ENV_RUN
    WINE_ENV_RUN="$$-$(date +%s%N)-$RANDOM"
}

# wine_env_server_running PREFIX: true when a wineserver of the prefix runs
# (a run that keeps one for all its tests, and stops it and its services).
wine_env_server_running() {
    local pid pids
    pids=$(wine_env_prefix_pids "$1")
    for pid in $pids; do
        case $(readlink "/proc/$pid/exe" 2>/dev/null) in
        */wineserver*) return 0 ;;
        esac
    done
    return 1
}

# True while one of the processes runs (a zombie has ended).
wine_env_alive() {
    local pid state
    for pid in "$@"; do
        state=$(wine_env_proc_state "$pid") || continue
        [ "${state%% *}" != Z ] && return 0
    done
    return 1
}

# wine_env_stop_prefix PREFIX [RUN]: ends every process of the prefix and
# the run (as listed by wine_env_prefix_pids; without RUN, of any run),
# politely first, then for good; each by its id. Returns 1 when one is left.
wine_env_stop_prefix() {
    local prefix=$1 run=${2:-} pids _
    pids=$(wine_env_prefix_pids "$prefix" "$run")
    [ -z "$pids" ] && return 0
    # shellcheck disable=SC2086
    kill -TERM $pids 2>/dev/null || true
    for _ in $(seq 50); do
        # shellcheck disable=SC2086
        wine_env_alive $pids || break
        sleep 0.1
    done
    pids=$(wine_env_prefix_pids "$prefix" "$run")
    if [ -n "$pids" ]; then
        # shellcheck disable=SC2086
        kill -KILL $pids 2>/dev/null || true
        for _ in $(seq 20); do
            # shellcheck disable=SC2086
            wine_env_alive $pids || break
            sleep 0.1
        done
    fi
    [ -z "$(wine_env_prefix_pids "$prefix" "$run")" ]
}

# wine_env_unmanaged_windows EXE...: for each program name (x.exe), Wine's
# X11 driver maps its windows unmanaged (HKCU\Software\Wine\AppDefaults\
# EXE\X11 Driver, Managed = N), in the prefix of WINEPREFIX with its server
# running. Without a window manager, every managed window that closes (each
# message box) waits 2 s for one. A program can write the setting itself,
# but Wine reads it as the program's libraries load, before any of its code
# runs: written by the program, it holds only from its next run on.
wine_env_unmanaged_windows() {
    local reg name status=0
    [ $# -eq 0 ] && return 0
    reg=$(mktemp /tmp/wine-env-unmanaged.XXXXXX.reg)
    {
        printf 'REGEDIT4\r\n\r\n'
        for name in "$@"; do
            printf '[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\%s\\X11 Driver]\r\n' "$name"
            printf '"Managed"="N"\r\n\r\n'
        done
    } >"$reg"
    wine_env_only_stdio wine regedit /S "Z:${reg//\//\\}" </dev/null >/dev/null 2>&1 || status=1
    rm -f "$reg"
    return $status
}

wine_env_stop() {
    local status=0
    if [ -n "$WINE_ENV_SERVER_PID" ]; then
        kill "$WINE_ENV_SERVER_PID" 2>/dev/null || true
        wait "$WINE_ENV_SERVER_PID" 2>/dev/null || true
        WINE_ENV_SERVER_PID=""
    fi
    if [ -n "$WINE_ENV_PREFIX" ]; then
        if ! wine_env_stop_prefix "$WINE_ENV_PREFIX" "$WINE_ENV_RUN"; then
            local left
            left=$(wine_env_prefix_pids "$WINE_ENV_PREFIX" "$WINE_ENV_RUN")
            echo "wine_env: processes of $WINE_ENV_PREFIX would not stop: ${left//$'\n'/ }" >&2
            status=1
        fi
        WINE_ENV_PREFIX=""
    fi
    if [ -n "$WINE_ENV_XVFB_PID" ]; then
        kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
        wait "$WINE_ENV_XVFB_PID" 2>/dev/null || true
        WINE_ENV_XVFB_PID=""
    fi
    return $status
}

wine_env_start_server() {
    local prefix_dir=$1
    trap wine_env_stop EXIT

    mkdir -p "$prefix_dir"
    export WINEPREFIX
    WINEPREFIX=$(cd "$prefix_dir" && pwd)
    export WINEDEBUG=-all
    # No Mono or Gecko installers: nothing here needs .NET or HTML.
    export WINEDLLOVERRIDES="mscoree,mshtml="

    if [ -n "$(wine_env_prefix_pids "$WINEPREFIX")" ]; then
        echo "wine_env: processes of $WINEPREFIX were already running;" \
            "they are not this run's and are left alone" >&2
    fi
    wine_env_new_run
    WINE_ENV_PREFIX=$WINEPREFIX

    # One server for the whole run, in the foreground of its own process so
    # that its id is known and it is stopped by that id.
    (wine_env_close_fds && exec wineserver -f -p) </dev/null >/dev/null 2>&1 &
    WINE_ENV_SERVER_PID=$!
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "wine_env: creating the Wine prefix $WINEPREFIX"
    fi
    # The services start here, with nothing of the caller's open.
    wine_env_only_stdio wineboot -i </dev/null >/dev/null 2>&1 || true
    wine_env_only_stdio wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

wine_env_start() {
    local prefix_dir=$1
    trap wine_env_stop EXIT

    local display=90
    while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
        display=$((display + 1))
    done
    (wine_env_close_fds && exec Xvfb ":${display}" -screen 0 1280x1024x24 -nolisten tcp) \
        </dev/null >/dev/null 2>&1 &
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
    wine_env_start_server "$prefix_dir"
}

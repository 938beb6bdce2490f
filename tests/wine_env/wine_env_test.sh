#!/bin/bash
# wine_env.sh's stop of a prefix, on stand-in processes: sleeps started
# with one WINEPREFIX or another in their environment, as Wine's services
# carry theirs. The stop must end every process of its own prefix, also one
# that ignores SIGTERM and one whose parent has gone, and nothing else: not
# a prefix that only begins like it, not a process that was running before
# the start, not the shell that asks. And the programs it starts see none of
# the caller's descriptors.
#
#   wine_env_test.sh SOURCE_DIR
set -u
SOURCE=$1
# shellcheck source=scripts/wine_env.sh
source "$SOURCE/scripts/wine_env.sh"

WORK=$(mktemp -d)
PREFIX="$WORK/prefix"
mkdir -p "$PREFIX/inner" "$PREFIX-other"
failures=0
started=()

check() {
    if eval "$2"; then
        echo "ok: $1"
    else
        echo "FAILED: $1" >&2
        failures=$((failures + 1))
    fi
}

# stand_in PREFIX [sh script]: a process with WINEPREFIX=PREFIX, detached
# from this shell as Wine's services are; prints its id.
stand_in() {
    local script=${2:-exec sleep 300}
    WINEPREFIX=$1 setsid sh -c "$script" </dev/null >/dev/null 2>&1 &
    echo $!
}

alive() { wine_env_alive "$1"; }

cleanup() {
    local pid
    for pid in "${started[@]}"; do
        kill -KILL "$pid" 2>/dev/null
    done
    rm -rf "$WORK"
}
trap cleanup EXIT

before=$(stand_in "$PREFIX")
started+=("$before")
sleep 0.2
WINE_ENV_FOREIGN_PIDS=$(wine_env_prefix_pids "$PREFIX")
check "a process running before the start is listed as there before" \
    '[ "$WINE_ENV_FOREIGN_PIDS" = "$before" ]'

ours=$(stand_in "$PREFIX")
# An ignored signal stays ignored across exec.
stubborn=$(stand_in "$PREFIX" 'trap "" TERM; exec sleep 300')
# The child goes on with the prefix after its parent has ended.
orphan_parent=$(stand_in "$PREFIX" 'sleep 300 & echo $! >"$WINEPREFIX/../orphan"')
sleep 0.3
orphan=$(cat "$WORK/orphan")
similar=$(stand_in "$PREFIX-other")
inner=$(stand_in "$PREFIX/inner")
none=$(stand_in "")
started+=("$ours" "$stubborn" "$orphan_parent" "$orphan" "$similar" "$inner" "$none")
sleep 0.2

listed=$(wine_env_prefix_pids "$PREFIX")
listed=$(echo "$listed" | sort -n | tr "\n" " ")
want=$(printf '%s\n' "$ours" "$stubborn" "$orphan" | sort -n | tr '\n' ' ')
check "the prefix's processes are listed, exactly those ($listed)" '[ "$listed" = "$want" ]'

"$SOURCE/scripts/wine_leftovers.sh" "$PREFIX" >/dev/null 2>&1
check "the leftover check fails while they run" '[ $? -eq 1 ]'

# The asking shell itself carries the prefix: it must not stop itself.
WINEPREFIX=$PREFIX bash -c 'source "$1/scripts/wine_env.sh"
        WINE_ENV_FOREIGN_PIDS=$2
        wine_env_stop_prefix "$WINEPREFIX" && echo survived' \
    _ "$SOURCE" "$before" >"$WORK/asker.out" 2>&1
check "the shell that stops the prefix survives, and the stop succeeds" \
    '[ "$(cat "$WORK/asker.out")" = survived ]'
for pid in "$ours" "$stubborn" "$orphan"; do
    check "process $pid of the prefix has ended" '! alive "$pid"'
done
for pid in "$before" "$similar" "$inner" "$none"; do
    check "process $pid, not of the run's prefix, still runs" 'alive "$pid"'
done

WINE_ENV_FOREIGN_PIDS=""
wine_env_stop_prefix "$PREFIX"
"$SOURCE/scripts/wine_leftovers.sh" "$PREFIX" >/dev/null 2>&1
check "the leftover check passes once none is left" '[ $? -eq 0 ]'

exec 9>"$WORK/held"
wine_env_only_stdio sh -c 'ls /proc/$$/fd' >"$WORK/fds" 2>/dev/null </dev/null
(wine_env_close_fds && exec sh -c 'ls /proc/$$/fd') >"$WORK/fds-bg" 2>/dev/null </dev/null &
wait $!
exec 9>&-
check "a program started through wine_env_only_stdio has only its standard streams" \
    '[ "$(sort "$WORK/fds" | tr "\n" " ")" = "0 1 2 " ]'
check "and through wine_env_close_fds in a subshell" \
    '[ "$(sort "$WORK/fds-bg" | tr "\n" " ")" = "0 1 2 " ]'

# The scripts that source it run under set -e: an empty list is no error.
bash -c 'set -euo pipefail; source "$1/scripts/wine_env.sh"
    none=$(wine_env_prefix_pids "$2/no-such-prefix"); wine_env_stop_prefix "$2/no-such-prefix"
    echo "nothing: [$none]"' _ "$SOURCE" "$WORK" >"$WORK/strict.out" 2>&1
check "under set -e, a prefix with no process lists nothing and stops nothing" \
    '[ "$(cat "$WORK/strict.out")" = "nothing: []" ]'

[ "$failures" -eq 0 ]

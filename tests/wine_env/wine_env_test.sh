#!/bin/bash
# wine_env.sh's stop of a prefix, on stand-in processes: sleeps started
# with one WINEPREFIX or another (and one run's mark or none) in their
# environment, as Wine's services carry theirs. The stop must end every
# process of its prefix and run, also one that ignores SIGTERM and one whose
# parent has gone, and nothing else: not a prefix that only begins like it,
# not a process of the prefix from before the run (or from the caller's own
# pipeline), not the shell that asks. And the programs it starts see none of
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

# stand_in PREFIX RUN [sh script]: a process with WINEPREFIX=PREFIX and
# WINE_ENV_RUN=RUN, detached from this shell as Wine's services are; prints
# its id.
stand_in() {
    local script=${3:-exec sleep 300}
    WINEPREFIX=$1 WINE_ENV_RUN=$2 setsid sh -c "$script" </dev/null >/dev/null 2>&1 &
    echo $!
}

alive() { wine_env_alive "$1"; }
sorted() { echo "$1" | sort -n | tr '\n' ' '; }

cleanup() {
    local pid
    for pid in "${started[@]}"; do
        kill -KILL "$pid" 2>/dev/null
    done
    rm -rf "$WORK"
}
trap cleanup EXIT

RUN=the-run
before=$(stand_in "$PREFIX" "")
earlier=$(stand_in "$PREFIX" an-earlier-run)
ours=$(stand_in "$PREFIX" "$RUN")
# An ignored signal stays ignored across exec.
stubborn=$(stand_in "$PREFIX" "$RUN" 'trap "" TERM; exec sleep 300')
# The child goes on with the prefix after its parent has ended.
orphan_parent=$(stand_in "$PREFIX" "$RUN" 'sleep 300 & echo $! >"$WINEPREFIX/../orphan"')
sleep 0.3
orphan=$(cat "$WORK/orphan")
similar=$(stand_in "$PREFIX-other" "$RUN")
inner=$(stand_in "$PREFIX/inner" "$RUN")
none=$(stand_in "" "$RUN")
started+=("$before" "$earlier" "$ours" "$stubborn" "$orphan_parent" "$orphan" "$similar"
    "$inner" "$none")
sleep 0.2

listed=$(wine_env_prefix_pids "$PREFIX" "$RUN")
listed=$(sorted "$listed")
want=$(sorted "$(printf '%s\n' "$ours" "$stubborn" "$orphan")")
check "the run's processes of the prefix are listed, exactly those" '[ "$listed" = "$want" ]'
listed=$(wine_env_prefix_pids "$PREFIX")
listed=$(sorted "$listed")
want=$(sorted "$(printf '%s\n' "$before" "$earlier" "$ours" "$stubborn" "$orphan")")
check "without a run, every process of the prefix is listed" '[ "$listed" = "$want" ]'

"$SOURCE/scripts/wine_leftovers.sh" "$PREFIX" >/dev/null 2>&1
check "the leftover check fails while they run" '[ $? -eq 1 ]'

# The asking shell itself carries the prefix and the run: it must not stop
# itself.
WINEPREFIX=$PREFIX WINE_ENV_RUN=$RUN bash -c 'source "$1/scripts/wine_env.sh"
        wine_env_stop_prefix "$WINEPREFIX" "$WINE_ENV_RUN" && echo survived' \
    _ "$SOURCE" >"$WORK/asker.out" 2>&1
check "the shell that stops the prefix survives, and the stop succeeds" \
    '[ "$(cat "$WORK/asker.out")" = survived ]'
for pid in "$ours" "$stubborn" "$orphan"; do
    check "process $pid of the prefix and the run has ended" '! alive "$pid"'
done
for pid in "$before" "$earlier" "$similar" "$inner" "$none"; do
    check "process $pid, not of both the prefix and the run, still runs" 'alive "$pid"'
done

"$SOURCE/scripts/wine_leftovers.sh" --stop "$PREFIX" >/dev/null 2>&1
check "the leftover check with --stop ends what earlier runs left" '[ $? -eq 0 ]'
check "and so the prefix is clear" '! alive "$before" && ! alive "$earlier"'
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
    none=$(wine_env_prefix_pids "$2/no-such-prefix" x); wine_env_stop_prefix "$2/no-such-prefix" x
    echo "nothing: [$none]"' _ "$SOURCE" "$WORK" >"$WORK/strict.out" 2>&1
check "under set -e, a prefix with no process lists nothing and stops nothing" \
    '[ "$(cat "$WORK/strict.out")" = "nothing: []" ]'

[ "$failures" -eq 0 ]

#!/bin/bash
# Runs every libFuzzer target of build/fuzz for a bounded time, side by
# side: each target gets its own run of SECONDS, so the whole run takes
# about SECONDS however many targets there are (one core each, or the
# -jobs/-workers given). Each target starts from its seeds (see seed_folders)
# and keeps what it finds in build/fuzz/corpus-TARGET. Fails on any crash,
# leak or sanitizer report.
# Build first with: cmake --preset fuzz && cmake --build build/fuzz
#
#   scripts/fuzz.sh [SECONDS] [extra libFuzzer flags...]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_PER_TARGET=${1:-45}
shift || true

targets=$(find "$ROOT/build/fuzz" -maxdepth 3 -type f -name '*_fuzz' -perm -u+x | sort)
if [ -z "$targets" ]; then
    echo "fuzz: no targets in build/fuzz" >&2
    exit 1
fi

# The seed folders of a target NAME (without _fuzz): the decoders start from
# the test corpus itself, so that the tests, the replay and the fuzzing share
# one set of files; every other target from fuzz/corpus/NAME. The replay
# tests take the same folders (fuzz/CMakeLists.txt).
seed_folders() {
    case $1 in
    qmg_decode | qmg_library) echo "$ROOT/tests/data/good $ROOT/tests/data/bad" ;;
    *) echo "$ROOT/fuzz/corpus/$1" ;;
    esac
}

# The runs started here, stopped by their ids if this script is cut short.
declare -A run_pid=()
stop_runs() {
    local name
    for name in "${!run_pid[@]}"; do
        kill "${run_pid[$name]}" 2>/dev/null || true
        wait "${run_pid[$name]}" 2>/dev/null || true
    done
}
trap stop_runs EXIT

mkdir -p "$ROOT/build/fuzz/artifacts"
for target in $targets; do
    name=$(basename "$target")
    read -r -a seeds <<<"$(seed_folders "${name%_fuzz}")"
    for folder in "${seeds[@]}"; do
        if [ ! -d "$folder" ]; then
            echo "fuzz: $name has no seed folder $folder" >&2
            exit 1
        fi
    done
    work="$ROOT/build/fuzz/corpus-$name"
    # With -jobs, libFuzzer writes fuzz-N.log into the current folder: one
    # folder a target, so that the targets' logs stay apart.
    jobs_dir="$ROOT/build/fuzz/jobs-$name"
    mkdir -p "$work" "$jobs_dir"
    echo "fuzz: $name for ${SECONDS_PER_TARGET} s"
    (cd "$jobs_dir" && exec "$target" "$work" "${seeds[@]}" -max_total_time="$SECONDS_PER_TARGET" \
        -artifact_prefix="$ROOT/build/fuzz/artifacts/$name-" -print_final_stats=1 "$@" \
        >"$ROOT/build/fuzz/$name.log" 2>&1 </dev/null) &
    run_pid[$name]=$!
done

status=0
for name in $(printf '%s\n' "${!run_pid[@]}" | sort); do
    if ! wait "${run_pid[$name]}"; then
        echo "fuzz: $name FAILED, see build/fuzz/$name.log" >&2
        tail -40 "$ROOT/build/fuzz/$name.log" >&2
        status=1
    else
        echo "fuzz: $name: $(grep -E '^stat::number_of_executed_units' "$ROOT/build/fuzz/$name.log" |
            tail -1 | sed 's/.*: //') executions, no fault"
    fi
    unset "run_pid[$name]"
done
exit $status

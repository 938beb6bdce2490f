#!/bin/bash
# Runs every libFuzzer target of build/fuzz for a bounded time, starting from
# the seed corpus in fuzz/corpus/. Fails on any crash, leak or sanitizer
# report. Build first with: cmake --preset fuzz && cmake --build build/fuzz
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

status=0
for target in $targets; do
    name=$(basename "$target")
    work="$ROOT/build/fuzz/corpus-$name"
    mkdir -p "$work" "$ROOT/build/fuzz/artifacts"
    echo "fuzz: $name for ${SECONDS_PER_TARGET} s"
    if ! "$target" "$work" "$ROOT/fuzz/corpus" -max_total_time="$SECONDS_PER_TARGET" \
        -artifact_prefix="$ROOT/build/fuzz/artifacts/" -print_final_stats=1 "$@" \
        >"$ROOT/build/fuzz/$name.log" 2>&1; then
        echo "fuzz: $name FAILED, see build/fuzz/$name.log" >&2
        tail -40 "$ROOT/build/fuzz/$name.log" >&2
        status=1
    else
        grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$ROOT/build/fuzz/$name.log" || true
    fi
done
exit $status

#!/bin/bash
# Builds the optimised qmgtool (preset bench) and runs its benchmarks:
#   bench/qmgtool/run.sh [--runs N] [--work DIR] [--small-count N] [--list-count N]
#   QMG to BMP, the floors of writing, every command's peak memory, many
#   small files (run.py), then QMG to PNG and thumbnails (png_bench.py, with
#   --runs and --work); each target printed beside what the machine allows,
#   measured in the same run.
# Needs Debian's imagemagick, graphicsmagick, netpbm, libvips-tools,
# python3-pil, time and util-linux's taskset (scripts/setup.sh installs
# them); installs nothing itself. Exits 1 when any target was missed.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
cmake --preset bench >/dev/null
cmake --build build/bench -j8 --target qmgtool qmgtool_write_floor >/dev/null
TOOL="$ROOT/build/bench/tools/qmgtool/qmgtool"
FLOOR="$ROOT/build/bench/bench/qmgtool/qmgtool_write_floor"
status=0
/usr/bin/python3 "$ROOT/bench/qmgtool/run.py" --tool "$TOOL" --floor "$FLOOR" "$@" || status=1
shared=()
while [ $# -gt 0 ]; do
    if { [ "$1" = "--runs" ] || [ "$1" = "--work" ]; } && [ $# -gt 1 ]; then
        shared+=("$1" "$2")
        shift
    fi
    shift
done
/usr/bin/python3 "$ROOT/bench/qmgtool/png_bench.py" --tool "$TOOL" "${shared[@]}" || status=1
exit $status

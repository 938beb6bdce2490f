#!/bin/bash
# Builds the optimised qmgtool (preset bench) and runs its benchmarks:
#   bench/qmgtool/run.sh [--runs N] [--small-count N]   QMG to BMP (run.py)
#   then QMG to PNG and thumbnails (png_bench.py, --runs N only)
# Needs Debian's imagemagick, graphicsmagick, netpbm, libvips-tools,
# python3-pil and time (scripts/setup.sh installs them); installs nothing
# itself. Exits 1 when any target was missed.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
cmake --preset bench >/dev/null
cmake --build build/bench -j8 --target qmgtool >/dev/null
TOOL="$ROOT/build/bench/tools/qmgtool/qmgtool"
status=0
/usr/bin/python3 "$ROOT/bench/qmgtool/run.py" --tool "$TOOL" "$@" || status=1
runs=()
while [ $# -gt 0 ]; do
    if [ "$1" = "--runs" ] && [ $# -gt 1 ]; then
        runs=(--runs "$2")
        shift
    fi
    shift
done
/usr/bin/python3 "$ROOT/bench/qmgtool/png_bench.py" --tool "$TOOL" "${runs[@]}" || status=1
exit $status

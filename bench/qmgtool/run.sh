#!/bin/bash
# Builds the optimised qmgtool (preset bench) and runs its benchmark:
#   bench/qmgtool/run.sh [--runs N] [--small-count N]
# Needs Debian's imagemagick, graphicsmagick, netpbm, python3-pil and time
# (scripts/setup.sh installs them); installs nothing itself.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
cmake --preset bench >/dev/null
cmake --build build/bench -j"$(nproc)" --target qmgtool >/dev/null
exec /usr/bin/python3 "$ROOT/bench/qmgtool/run.py" --tool "$ROOT/build/bench/tools/qmgtool/qmgtool" "$@"

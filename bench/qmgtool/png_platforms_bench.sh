#!/bin/bash
# Builds the optimised qmgtool (preset bench) and qmgtool.exe (preset
# mingw), starts Wine (scripts/wine_env.sh, stopped again at the end) and
# runs png_platforms_bench.py: PNG output time per pixel under Wine, and the
# peak memory of PNG inputs natively and under Wine.
#   bench/qmgtool/png_platforms_bench.sh [--runs N]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
cmake --preset bench >/dev/null
cmake --build build/bench -j4 --target qmgtool >/dev/null
cmake --preset mingw >/dev/null
cmake --build build/mingw -j4 --target qmgtool >/dev/null
# shellcheck source=scripts/wine_env.sh
source "$ROOT/scripts/wine_env.sh"
wine_env_start "$ROOT/build/mingw/wineprefix"
export LC_ALL=C.UTF-8
loader=$(sed -n 's/^WINE64_LOADER:FILEPATH=//p' build/mingw/CMakeCache.txt)
/usr/bin/python3 "$ROOT/bench/qmgtool/png_platforms_bench.py" \
    --tool "$ROOT/build/bench/tools/qmgtool/qmgtool" \
    --wine-tool "$ROOT/build/mingw/tools/qmgtool/qmgtool.exe" --emulator "$loader" "$@"

#!/bin/bash
# Builds everything and runs every test: the core natively with
# AddressSanitizer and UBSan, the Windows build under Wine on a virtual
# display, and a bounded fuzzing run (every target at once, each for
# FUZZ_SECONDS). Ends by checking that no process of its Wine prefix is
# left running.
#
#   scripts/test.sh             everything
#   FUZZ_SECONDS=600 scripts/test.sh   a longer fuzzing run
#   JOBS=8 scripts/test.sh      at most 8 builds and tests at once (all cores by default)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-45}
failures=()

"$ROOT/scripts/setup.sh"

step() { echo; echo "=== $*"; }

step "native build (AddressSanitizer, UBSan)"
cmake --preset native >/dev/null
cmake --build build/native -j"$JOBS"
step "native tests"
ctest --test-dir build/native -j"$JOBS" --output-on-failure --timeout 600 || failures+=("native tests")

step "Windows build (MinGW-w64)"
cmake --preset mingw >/dev/null
cmake --build build/mingw -j"$JOBS"

step "Windows tests under Wine"
# shellcheck source=scripts/wine_env.sh
source "$ROOT/scripts/wine_env.sh"
wine_env_start "$ROOT/build/mingw/wineprefix"
# Before any test program runs: on a fresh prefix, each program's first runs
# would otherwise wait 2 s for every box that closes (wine_env.sh says why).
mapfile -t test_programs < <(find build/mingw/tests build/mingw/bench -name '*.exe' -printf '%f\n' 2>/dev/null | sort -u)
wine_env_unmanaged_windows "${test_programs[@]}" || failures+=("Wine settings")
# A UTF-8 locale, so that Linux file names map to Windows names.
export LC_ALL=C.UTF-8
ctest --test-dir build/mingw -j"$JOBS" --output-on-failure --timeout 600 || failures+=("Windows tests")
wine_env_stop || failures+=("stopping Wine")
unset LC_ALL WINEPREFIX WINE_ENV_RUN DISPLAY

step "fuzzing (${FUZZ_SECONDS} s)"
if [ -f fuzz/CMakeLists.txt ]; then
    cmake --preset fuzz >/dev/null
    cmake --build build/fuzz -j"$JOBS"
    "$ROOT/scripts/fuzz.sh" "$FUZZ_SECONDS" || failures+=("fuzzing")
else
    echo "no fuzz targets"
fi

step "no Wine process left"
"$ROOT/scripts/wine_leftovers.sh" "$ROOT/build/mingw/wineprefix" || failures+=("Wine processes left running")

echo
if [ ${#failures[@]} -gt 0 ]; then
    echo "FAILED: ${failures[*]}"
    exit 1
fi
echo "all tests passed"

#!/bin/bash
# Lists the processes still running with a Wine prefix (WINEPREFIX exactly
# PREFIX in the environment they started with) and fails when there is one.
# scripts/test.sh ends with this check on its own prefix.
#
#   scripts/wine_leftovers.sh PREFIX_DIR          lists them; exit 1 if any
#   scripts/wine_leftovers.sh --stop PREFIX_DIR   stops them by their ids
#                                                 first (what an earlier,
#                                                 interrupted run left)
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
stop=false
if [ "${1:-}" = --stop ]; then
    stop=true
    shift
fi
if [ $# -ne 1 ]; then
    echo "usage: $0 [--stop] PREFIX_DIR" >&2
    exit 2
fi
# shellcheck source=scripts/wine_env.sh
source "$ROOT/scripts/wine_env.sh"
if [ ! -d "$1" ]; then
    exit 0
fi
# The spelling that wine_env_start exports.
prefix=$(cd "$1" && pwd)

if $stop; then
    wine_env_stop_prefix "$prefix" || true
fi
left=$(wine_env_prefix_pids "$prefix")
if [ -z "$left" ]; then
    echo "wine_leftovers: no process of $prefix is running"
    exit 0
fi
echo "wine_leftovers: still running with WINEPREFIX=$prefix:" >&2
for pid in $left; do
    echo "  $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
done
$stop || echo "  (scripts/wine_leftovers.sh --stop $1 stops them)" >&2
exit 1

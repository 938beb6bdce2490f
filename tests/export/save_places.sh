#!/bin/sh
# The places where saving must fail, made before the tests that need them
# and removed after them (CTest fixture SavePlaces):
#
#   save_places.sh setup BASE     BASE/readonly  read-only bind mount of BASE/readonly-source
#                                 BASE/full      a 64 KB tmpfs: a disk that fills at once
#   save_places.sh cleanup BASE   unmounts both and removes BASE
#
# Mounting needs root. Where it is refused, setup still succeeds and writes
# the reason into BASE/readonly.status or BASE/full.status (otherwise "ok"),
# and the tests that need the place skip with that reason.
set -u
action=${1:-}
base=${2:-}
if [ -z "$action" ] || [ -z "$base" ]; then
    echo "usage: $0 setup|cleanup BASE" >&2
    exit 2
fi

unmount() {
    if mountpoint -q "$1" 2>/dev/null; then
        umount "$1" 2>/dev/null || umount -l "$1"
    fi
}

remove_all() {
    unmount "$base/readonly"
    unmount "$base/full"
    # Never into a mount that refused to go.
    rm -rf --one-file-system "$base"
}

case $action in
cleanup)
    remove_all
    ;;
setup)
    remove_all
    mkdir -p "$base/readonly-source" "$base/readonly" "$base/full" || exit 1
    printf 'a picture saved earlier\n' >"$base/readonly-source/existing.BMP"
    if [ "$(id -u)" -ne 0 ]; then
        echo "mounting needs root; these tests ran as user $(id -un)" >"$base/readonly.status"
        cp "$base/readonly.status" "$base/full.status"
        exit 0
    fi
    if mount --bind "$base/readonly-source" "$base/readonly" 2>"$base/mount.err" &&
        mount -o remount,bind,ro "$base/readonly" 2>>"$base/mount.err"; then
        echo ok >"$base/readonly.status"
    else
        echo "read-only bind mount refused: $(cat "$base/mount.err")" >"$base/readonly.status"
        unmount "$base/readonly"
    fi
    if mount -t tmpfs -o size=64k tmpfs "$base/full" 2>"$base/mount.err"; then
        echo ok >"$base/full.status"
    else
        echo "tmpfs mount refused: $(cat "$base/mount.err")" >"$base/full.status"
    fi
    rm -f "$base/mount.err"
    ;;
*)
    echo "usage: $0 setup|cleanup BASE" >&2
    exit 2
    ;;
esac
exit 0

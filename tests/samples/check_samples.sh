#!/bin/bash
# The sample pictures are what their generator makes, and the project's
# decoder turns each into the BMP that the generator writes on its own.
#
#   check_samples.sh QMGTOOL SOURCE_DIR WORK_DIR
set -euo pipefail

QMGTOOL=$1
SOURCE=$2
WORK=$3
rm -rf "$WORK"
mkdir -p "$WORK/qmg" "$WORK/ref" "$WORK/decoded"

python3 "$SOURCE/samples/make_samples.py" --qmg "$WORK/qmg"
python3 "$SOURCE/samples/make_samples.py" --bmp "$WORK/ref"
status=0
count=0
for made in "$WORK"/qmg/*.QMG; do
    name=$(basename "$made" .QMG)
    count=$((count + 1))
    if ! cmp -s "$made" "$SOURCE/samples/$name.QMG"; then
        echo "samples: $name.QMG is not what make_samples.py makes; run it again" >&2
        status=1
    fi
    "$QMGTOOL" decode -d "$WORK/decoded" "$SOURCE/samples/$name.QMG"
    if ! cmp "$WORK/decoded/$name.BMP" "$WORK/ref/$name.BMP"; then
        echo "samples: $name decodes to a BMP other than the generator's" >&2
        status=1
    fi
done
[ "$count" -gt 0 ] || { echo "samples: none made" >&2; exit 1; }
echo "samples: $count pictures checked"
exit $status

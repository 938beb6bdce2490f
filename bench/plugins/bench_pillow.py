#!/usr/bin/python3
"""The Pillow plugin's speed against Pillow's own PNG reading of the same
pixels, and its reduced load.

    bench_pillow.py time QMG PNG RUNS   medians of RUNS loads
    bench_pillow.py peak QMG SIDE       one thumbnail of SIDE x SIDE

`time` first checks that the QMG picture's pixels are the PNG's."""

import statistics
import sys
import time

from PIL import Image

import pillow_qmg  # noqa: F401  (registers QMG)
from pillow_qmg import _qmg

Image.MAX_IMAGE_PIXELS = None


def timed(load, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        load()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def load(path):
    with Image.open(path) as image:
        image.load()
        return image.mode, image.size


def library_decode(path, size):
    """The library's own decode into fresh memory of Pillow's RGB layout,
    4 bytes a pixel."""
    with open(path, "rb") as f:
        rows = bytearray(size[0] * size[1] * 4)
        _qmg.decode(f, rows, size[0], size[1], _qmg.LAYOUT_RGBA)


def thumbnail(path, side):
    with Image.open(path) as image:
        image.thumbnail((side, side))
        return image.size


def main():
    if sys.argv[1] == "peak":
        with Image.open(sys.argv[2]) as image:
            image.thumbnail((int(sys.argv[3]), int(sys.argv[3])))
            print("result_bytes", len(image.tobytes()))
        return
    qmg, png, runs = sys.argv[2], sys.argv[3], int(sys.argv[4])
    with Image.open(qmg) as a, Image.open(png) as b:
        if a.convert("RGB").tobytes() != b.convert("RGB").tobytes():
            sys.exit("bench_pillow: the QMG picture's pixels are not the PNG's")
    print("load_s %.6f" % timed(lambda: load(qmg), runs))
    size = load(qmg)[1]
    print("library_s %.6f" % timed(lambda: library_decode(qmg, size), runs))
    print("png_s %.6f" % timed(lambda: load(png), runs))
    print("thumb_s %.6f" % timed(lambda: thumbnail(qmg, 256), runs))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Makes the sample QMG pictures in this folder, and on request the BMP
files that the viewer must save them as.

    samples/make_samples.py             rewrite the .QMG files here
    samples/make_samples.py --qmg DIR   write the .QMG files into DIR instead
    samples/make_samples.py --bmp DIR   write DIR/<name>.BMP for each instead

The pictures are drawn here pixel by pixel; the QMG encoder below and the
BMP writer of the tests' support are the tests' own, so that a BMP written
here is a reference that owes nothing to the program.
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from qmg_testing import bmp_row_size, qmg_header, viewer_bmp  # noqa: E402


def clamp(value):
    return max(0, min(255, int(round(value))))


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


# A picture: depth 8 or 24, width and height multiples of 4, `pixels` a list
# of rows top row first, each row a list of palette indices (8) or (b, g, r)
# tuples (24), and at depth 8 `palette` 256 (b, g, r, fourth) tuples.
class Picture:
    def __init__(self, depth, width, height, pixels, palette=None):
        assert width % 4 == 0 and height % 4 == 0
        self.depth, self.width, self.height = depth, width, height
        self.pixels, self.palette = pixels, palette


def encode_qmg(picture):
    out = bytearray(qmg_header(picture.depth, picture.width, picture.height))
    if picture.depth == 8:
        for entry in picture.palette:
            out += bytes(entry)
    stream = [p for row in picture.pixels for p in row]
    i = 0
    while i < len(stream):
        run = 1
        while i + run < len(stream) and run < 255 and stream[i + run] == stream[i]:
            run += 1
        if picture.depth == 8:
            out += bytes((stream[i], run))
        else:
            out += bytes(stream[i]) + bytes((run,))
        i += run
    return bytes(out)


def encode_bmp(picture):
    row_size = bmp_row_size(picture.width, picture.depth)
    rows = []
    for row in picture.pixels:
        if picture.depth == 8:
            data = bytes(row)
        else:
            data = b"".join(bytes(p) for p in row)
        rows.append(data + bytes(row_size - len(data)))
    palette = b"".join(bytes(entry) for entry in picture.palette) if picture.depth == 8 else b""
    return viewer_bmp(picture.depth, picture.width, picture.height, rows, palette)


def sunset():
    """640 x 480, 24 bits: an evening sky over two ridges and a lake."""
    width, height, horizon = 640, 480, 320
    sun_x, sun_y, sun_r = 430, 232, 40
    top, glow = (96, 24, 40), (40, 120, 250)  # blue, green, red
    far = [horizon - 60 - 25 * math.sin(x / 53.0) - 14 * math.sin(x / 17.0 + 1.3)
           for x in range(width)]
    near = [horizon - 18 - 30 * math.sin(x / 91.0 + 2.0) - 9 * math.sin(x / 23.0)
            for x in range(width)]
    rows = []
    for y in range(height):
        if y < horizon:
            t = (y / horizon) ** 1.6
            # Bands of four rows keep the file small and give the sky a
            # painted look.
            t = math.floor(t * 48) / 48
            sky = tuple(clamp(c) for c in mix(top, glow, t))
        row = []
        for x in range(width):
            if y < horizon:
                d = math.hypot(x - sun_x, y - sun_y)
                if y >= near[x]:
                    pixel = (40, 18, 30)
                elif y >= far[x]:
                    pixel = (70, 36, 60)
                elif d <= sun_r:
                    pixel = (120, 230, 255)
                elif d <= sun_r + 10:
                    pixel = tuple(clamp(c) for c in mix((120, 230, 255), sky, (d - sun_r) / 10))
                else:
                    pixel = sky
            else:
                depth_t = (y - horizon) / (height - horizon)
                water = tuple(clamp(c) for c in mix((110, 60, 70), (60, 20, 20), depth_t))
                # The sun's path on the water: broken strokes that widen
                # towards the viewer.
                half = 12 + 60 * depth_t
                stroke = (y // 3) % 2 == 0 and abs(x - sun_x) < half * (0.6 + 0.4 * math.sin(y * 0.7))
                pixel = (100, 190, 250) if stroke else water
            row.append(pixel)
        rows.append(row)
    return Picture(24, width, height, rows)


def hsv_palette():
    palette = []
    for i in range(256):
        h = i / 256.0 * 6
        k = int(h) % 6
        f = h - int(h)
        r, g, b = [(1, f, 0), (1 - f, 1, 0), (0, 1, f), (0, 1 - f, 1), (f, 0, 1), (1, 0, 1 - f)][k]
        palette.append((clamp(b * 230 + 20), clamp(g * 230 + 20), clamp(r * 230 + 20), 0))
    return palette


def rings():
    """256 x 256, 8 bits: rainbow rings from two centres that interfere."""
    size = 256
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            a = math.hypot(x - 88, y - 100)
            b = math.hypot(x - 176, y - 160)
            row.append(int((a + b) * 1.5) % 256)
        rows.append(row)
    return Picture(8, size, size, rows, hsv_palette())


def tiles():
    """320 x 240, 8 bits: a quilt of round and square tiles."""
    width, height, cell = 320, 240, 40
    palette = [(30, 24, 20, 0)]
    base = [(200, 120, 60), (60, 170, 230), (90, 200, 120), (180, 80, 200), (70, 90, 220),
            (230, 200, 90)]
    for b, g, r in base:
        for shade in range(4):
            f = 0.55 + 0.15 * shade
            palette.append((clamp(b * f), clamp(g * f), clamp(r * f), 0))
    while len(palette) < 256:
        palette.append((0, 0, 0, 0))
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            cx, cy = x // cell, y // cell
            u, v = x % cell - cell / 2 + 0.5, y % cell - cell / 2 + 0.5
            colour = (cx * 5 + cy * 3) % len(base)
            round_tile = (cx + cy) % 2 == 0
            if round_tile:
                d = math.hypot(u, v)
                inside = d < 17
                shade = 3 if d < 7 else 2 if d < 12 else 1
            else:
                m = max(abs(u), abs(v))
                inside = m < 16
                shade = 3 if m < 5 else 2 if m < 11 else 1
            row.append(1 + colour * 4 + shade if inside else 1 + ((colour + 3) % len(base)) * 4)
        rows.append(row)
    return Picture(8, width, height, rows, palette)


def dusk_bars():
    """160 x 120, 24 bits: soft diagonal colour bars."""
    width, height = 160, 120
    stops = [(200, 80, 40), (120, 200, 80), (60, 120, 230), (180, 60, 200)]
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            t = ((x + y) // 8) / ((width + height) / 8) * (len(stops) - 1)
            k = min(int(t), len(stops) - 2)
            row.append(tuple(clamp(c) for c in mix(stops[k], stops[k + 1], t - k)))
        rows.append(row)
    return Picture(24, width, height, rows)


SAMPLES = {
    "sunset": sunset,
    "rings": rings,
    "tiles": tiles,
    "dusk_bars": dusk_bars,
}


def main(argv):
    qmg_dir, bmp_dir = HERE, None
    if len(argv) == 3 and argv[1] in ("--qmg", "--bmp"):
        os.makedirs(argv[2], exist_ok=True)
        if argv[1] == "--qmg":
            qmg_dir = argv[2]
        else:
            qmg_dir, bmp_dir = None, argv[2]
    elif len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    for name, draw in SAMPLES.items():
        picture = draw()
        if qmg_dir is not None:
            with open(os.path.join(qmg_dir, name + ".QMG"), "wb") as f:
                f.write(encode_qmg(picture))
        if bmp_dir is not None:
            with open(os.path.join(bmp_dir, name + ".BMP"), "wb") as f:
                f.write(encode_bmp(picture))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

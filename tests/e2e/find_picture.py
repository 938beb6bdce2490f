#!/usr/bin/env python3
"""Tells whether a picture is on a screenshot at its own size.

    find_picture.py SCREENSHOT PICTURE

Exits 0 and prints the top-left corner where the whole of PICTURE (any file
that ImageMagick reads, here the reference BMP) stands pixel for pixel in
SCREENSHOT; exits 1 when it is nowhere.
"""

import subprocess
import sys


def read_rows(path):
    """The picture's rows as RGB bytes, through ImageMagick's binary PPM."""
    data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                          stdout=subprocess.PIPE).stdout
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1  # the one blank after the maximum value
    if fields[0] != b"P6" or fields[3] != b"255":
        raise SystemExit(f"{path}: not an 8-bit PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, [data[at + 3 * width * y:at + 3 * width * (y + 1)] for y in range(height)]


def main(argv):
    sw, screen_rows = read_rows(argv[1])
    pw, picture_rows = read_rows(argv[2])
    sh, ph = len(screen_rows), len(picture_rows)
    first = picture_rows[0]
    for y in range(sh - ph + 1):
        start = screen_rows[y].find(first)
        while start != -1:
            if start % 3 == 0:
                x = start // 3
                if all(screen_rows[y + r][start:start + 3 * pw] == picture_rows[r]
                       for r in range(ph)):
                    print(f"{x} {y}")
                    return 0
            start = screen_rows[y].find(first, start + 1)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))

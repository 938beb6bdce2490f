#!/usr/bin/env python3
"""Tells whether a picture is on a screenshot at its own size.

    find_picture.py SCREENSHOT PICTURE

Exits 0 and prints the top-left corner where the whole of PICTURE (any file
that PIL reads, here the reference BMP) stands pixel for pixel in
SCREENSHOT; exits 1 when it is nowhere.
"""

import sys

from PIL import Image


def main(argv):
    screen = Image.open(argv[1]).convert("RGB")
    picture = Image.open(argv[2]).convert("RGB")
    sw, sh = screen.size
    pw, ph = picture.size
    screen_rows = [screen.crop((0, y, sw, y + 1)).tobytes() for y in range(sh)]
    picture_rows = [picture.crop((0, y, pw, y + 1)).tobytes() for y in range(ph)]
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

#!/usr/bin/python3
"""Writes the seed corpus of fuzz/bmp_encode_fuzz.cpp into
fuzz/corpus/bmp_encode/: a few small BMP files, one for each way that the
reader takes a file (both depths, both row orders, short and absent colour
tables, the longer info headers, a gap before the rows) and pictures whose
runs cross row ends and reach 255 pixels.

Run from anywhere: /usr/bin/python3 fuzz/make_bmp_seeds.py
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from qmg_testing import bmp_file  # noqa: E402

OUT = os.path.join(HERE, "corpus", "bmp_encode")


def bmp(depth, width, height, rows, table=b"", clr_used=0, info_size=40, gap=b""):
    """rows: the pixel rows top row first; a negative height stores them
    top-down, a positive one bottom-up."""
    return bmp_file(depth, width, abs(height), rows, table, gap, top_down=height < 0,
                    clr_used=clr_used, clr_important=0, info_size=info_size,
                    pixels_per_metre=2835)


def grey_table(entries):
    return b"".join(bytes((i * 255 // max(entries - 1, 1),) * 3 + (0,)) for i in range(entries))


def seeds():
    yield "ramp_8x4_8bit_bottom_up.bmp", bmp(
        8, 8, 4, [bytes((y * 8 + x) % 5 for x in range(8)) for y in range(4)], grey_table(256)
    )
    # Sixteen colours, and one stretch that runs on from row to row.
    yield "table16_12x8_8bit_top_down.bmp", bmp(
        8,
        12,
        -8,
        [bytes(3 if y in (2, 3) else (x + y) % 16 for x in range(12)) for y in range(8)],
        grey_table(16),
        clr_used=16,
    )
    # 320 pixels of one colour: a full run of 255, then 65.
    yield "flat_20x16_24bit_bottom_up.bmp", bmp(24, 20, 16, [b"\x10\x80\xf0" * 20] * 16)
    # The 124-byte info header, every pixel its own colour.
    yield "v5_header_8x8_24bit_top_down.bmp", bmp(
        24,
        8,
        -8,
        [b"".join(bytes((x * 31, y * 29, (x ^ y) * 17)) for x in range(8)) for y in range(8)],
        info_size=124,
    )
    # Two colours, and bytes between the table and the rows.
    yield "gap_before_rows_4x4_8bit.bmp", bmp(
        8, 4, 4, [b"\x00\x01\x01\x00"] * 4, b"\x00\x00\x00\x00\xff\xff\xff\x00", 2, gap=bytes(6)
    )
    # A 24-bit file with a colour table, which the reader passes over.
    yield "table_ignored_4x4_24bit.bmp", bmp(
        24, 4, 4, [b"\x00\x00\xff" * 2 + b"\x00\xff\x00" * 2] * 4, grey_table(4), clr_used=4
    )


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(OUT, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()

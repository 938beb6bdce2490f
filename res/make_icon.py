#!/usr/bin/python3
"""Writes the program's icon, first.ico: one 32 x 32 image at 4 bits per
pixel in the standard 16-colour palette, fully opaque (AND mask all zero),
a few black brush strokes on white.

Usage: make_icon.py [output]   (default: first.ico beside this script)
The output depends on nothing but this script, so it can be regenerated and
compared with the committed file.
"""
import math
import os
import struct
import sys

SIZE = 32
BLACK, WHITE = 0, 15

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]

# Brush strokes: quadratic curves (start, control, end) in pixel coordinates,
# each with the brush radius at its start and at its end, so that a stroke
# presses in and lifts off like a brush.
STROKES = [
    ((5.0, 9.0), (16.0, 5.0), (27.0, 8.0), 2.4, 1.0),    # a sweep across the top
    ((16.0, 4.0), (17.5, 16.0), (14.0, 28.0), 2.8, 1.2),  # the stem, leaning left
    ((15.0, 15.0), (9.0, 21.0), (4.0, 26.0), 2.2, 0.8),   # a falling stroke to the left
    ((17.0, 15.0), (22.0, 21.0), (28.0, 25.0), 1.2, 2.6), # to the right, pressed at its end
]


def curve_point(stroke, t):
    (x0, y0), (x1, y1), (x2, y2), _, _ = stroke
    u = 1.0 - t
    return (u * u * x0 + 2 * u * t * x1 + t * t * x2, u * u * y0 + 2 * u * t * y1 + t * t * y2)


def draw():
    pixels = [[WHITE] * SIZE for _ in range(SIZE)]
    for stroke in STROKES:
        start_radius, end_radius = stroke[3], stroke[4]
        steps = 200
        for step in range(steps + 1):
            t = step / steps
            cx, cy = curve_point(stroke, t)
            radius = start_radius + (end_radius - start_radius) * t
            for y in range(max(0, int(cy - radius) - 1), min(SIZE, int(cy + radius) + 2)):
                for x in range(max(0, int(cx - radius) - 1), min(SIZE, int(cx + radius) + 2)):
                    if math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius:
                        pixels[y][x] = BLACK
    return pixels


def icon_bytes(pixels):
    row_bytes = SIZE // 2           # 4 bits per pixel, 16 bytes: already a whole number of words
    mask_row_bytes = 4              # 1 bit per pixel, 32 bits per row
    xor_size = row_bytes * SIZE
    and_size = mask_row_bytes * SIZE
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 4, 0, xor_size + and_size,
                         0, 0, 16, 0)
    palette = b''.join(struct.pack('BBBB', b, g, r, 0) for r, g, b in PALETTE)
    xor = bytearray()
    for y in reversed(range(SIZE)):  # bottom-up rows
        row = pixels[y]
        for x in range(0, SIZE, 2):
            xor.append((row[x] << 4) | row[x + 1])
    image = header + palette + bytes(xor) + bytes(and_size)
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), 'first.ico')
    with open(output, 'wb') as f:
        f.write(icon_bytes(draw()))


if __name__ == '__main__':
    main()

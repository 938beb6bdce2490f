#!/usr/bin/python3
"""Writes the seed corpus of fuzz/png_read_fuzz.cpp into
fuzz/corpus/png_read/: small PNG files, one for each way that the reader
takes a file (indexed of 1 to 8 bits with a short palette and tRNS, grey
with a colour key, grey with alpha, RGB and RGBA, interlaced and not),
each row under another filter type, with ancillary chunks before and after
the image data and the image data over several IDAT chunks. Files that fuzzing found stay
beside them as regressions, named after what they hold
(interlaced_translucent_then_cut.png).

Run from anywhere: /usr/bin/python3 fuzz/make_png_seeds.py
"""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "png_read")
PASSES = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
          (0, 1, 1, 2)]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def pack(samples, bits):
    if bits == 8:
        return bytes(samples)
    out, value, count = bytearray(), 0, 0
    for sample in samples:
        value, count = (value << bits) | sample, count + bits
        if count == 8:
            out.append(value)
            value, count = 0, 0
    if count:
        out.append(value << (8 - count))
    return bytes(out)


def png(width, height, bits, colour_type, sample, extra=(), interlace=False, filters=True):
    """sample(x, y) gives the samples of a pixel. With `filters`, each
    scanline names the filter type after the last one's, over bytes left
    as they are: any bytes are valid under any filter, and the pixels are
    what undoing it makes (an alpha channel then not all opaque)."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    raw = bytearray()
    kind = 0
    for x0, y0, dx, dy in (PASSES if interlace else [(0, 0, 1, 1)]):
        for y in range(y0, height, dy):
            row = pack([s for x in range(x0, width, dx) for s in sample(x, y)], bits)
            if row:
                raw += bytes([kind % 5 if filters else 0]) + row
                kind += 1
    packed = zlib.compress(bytes(raw))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bits,
                                                              colour_type, 0, 0, int(interlace)))
    for kind, data in extra:
        out += chunk(kind, data)
    out += chunk(b"tEXt", b"Comment\0seed")
    half = len(packed) // 2
    out += chunk(b"IDAT", packed[:half]) + chunk(b"IDAT", packed[half:])
    return out + chunk(b"zTXt", b"c\0\0" + zlib.compress(b"text" * 8)) + chunk(b"IEND", b"")


def main():
    os.makedirs(OUT, exist_ok=True)
    palette = bytes(v for i in range(6) for v in (i * 40, 255 - i * 40, i))
    seeds = {
        "indexed_8bit.png": png(8, 4, 8, 3, lambda x, y: [(x + y) % 6],
                                [(b"PLTE", palette), (b"tRNS", bytes([255, 255]))]),
        "indexed_2bit_interlaced.png": png(12, 8, 2, 3, lambda x, y: [(x * y) % 4],
                                           [(b"PLTE", palette[:12])], interlace=True),
        "indexed_1bit.png": png(8, 4, 1, 3, lambda x, y: [(x ^ y) & 1], [(b"PLTE", palette[:6])]),
        "grey_4bit_key.png": png(8, 4, 4, 0, lambda x, y: [(x + 3 * y) % 16],
                                 [(b"tRNS", bytes([0, 15]))]),
        "grey_alpha.png": png(8, 8, 8, 4, lambda x, y: [x * 30, 255], interlace=True,
                              filters=False),
        "rgb.png": png(12, 8, 8, 2, lambda x, y: [x * 20, y * 30, (x * y) % 256],
                       [(b"tRNS", bytes([0, 1, 0, 2, 0, 3]))]),
        "rgba_interlaced.png": png(8, 8, 8, 6, lambda x, y: [x, y, x ^ y, 255], interlace=True),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

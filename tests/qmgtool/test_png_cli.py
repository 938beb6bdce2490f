#!/usr/bin/python3
"""qmgtool and PNG, driven from outside: decode to PNG (names, -t, the
palette, pixels equal to the BMP's through Pillow), encode from a table of
PNG inputs with the outcome of each, round trips QMG -> PNG -> QMG, and
thumbnails against a box-filter reference written here, over the picture
that `decode` writes as BMP, read back through Pillow.

Run by CTest:  test_png_cli.py --tool PATH --samples DIR [-k GROUP]
Under Wine:    test_png_cli.py ... --emulator /usr/bin/wine
"""

import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from qmg_testing import box_filter, qmg_parts, qmg_pixels  # noqa: E402,F401

ARGS = None


def run(args, cwd, measure=()):
    command = list(measure) + ([ARGS.emulator] if ARGS.emulator else []) + [ARGS.tool] + list(args)
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=300)
    err = result.stderr.replace(b"\r\n", b"\n").decode("utf-8", "replace")
    return result.returncode, err


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png_bytes(width, height, bit_depth, colour_type, rows, palette=None, trns=None,
              interlace=False):
    """A PNG written here, for the forms Pillow does not write. `rows` are
    lists of samples, one list per row, top row first; each sample a number
    of bit_depth bits (several per pixel for colour types 2, 4 and 6)."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]

    def pack(samples):
        if bit_depth == 16:
            return b"".join(struct.pack(">H", s) for s in samples)
        if bit_depth == 8:
            return bytes(samples)
        out, bits, count = bytearray(), 0, 0
        for sample in samples:
            bits = (bits << bit_depth) | sample
            count += bit_depth
            if count == 8:
                out.append(bits)
                bits, count = 0, 0
        if count:
            out.append(bits << (8 - count))
        return bytes(out)

    def scanlines(x0, y0, dx, dy):
        data = b""
        for y in range(y0, height, dy):
            samples = []
            for x in range(x0, width, dx):
                samples += rows[y][channels * x:channels * (x + 1)]
            if samples:
                data += b"\0" + pack(samples)
        return data

    if interlace:
        passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4),
                  (1, 0, 2, 2), (0, 1, 1, 2)]
        raw = b"".join(scanlines(*p) for p in passes)
    else:
        raw = scanlines(0, 0, 1, 1)
    out = b"\x89PNG\r\n\x1a\n"
    out += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, colour_type,
                                          0, 0, 1 if interlace else 0))
    if palette is not None:
        out += png_chunk(b"PLTE", bytes(palette))
    if trns is not None:
        out += png_chunk(b"tRNS", bytes(trns))
    out += png_chunk(b"IDAT", zlib.compress(raw))
    return out + png_chunk(b"IEND", b"")


def chunk_at(data, kind, nth=0):
    """Where the nth chunk of that type begins (its length field)."""
    at = 8
    while at < len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        if data[at + 4:at + 8] == kind:
            if nth == 0:
                return at
            nth -= 1
        at += 12 + length
    raise ValueError(kind)


def with_chunk_byte(data, kind, offset, value):
    """The file with one byte of a chunk's data changed and its CRC made to
    fit again."""
    at = chunk_at(data, kind)
    length = struct.unpack(">I", data[at:at + 4])[0]
    out = bytearray(data)
    out[at + 8 + offset] = value
    out[at + 8 + length:at + 12 + length] = struct.pack(">I", zlib.crc32(out[at + 4:at + 8 + length]))
    return bytes(out)


def chunks_of(data):
    """The chunks of a PNG file as [type, data] pairs."""
    chunks, at = [], 8
    while at < len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        chunks.append([data[at + 4:at + 8], data[at + 8:at + 8 + length]])
        at += 12 + length
    return chunks


def png_of(chunks, bad_crc=None):
    """A PNG file of these chunks; the one of type `bad_crc` (the first such)
    with a CRC that does not match."""
    out = b"\x89PNG\r\n\x1a\n"
    for kind, data in chunks:
        chunk = png_chunk(kind, data)
        if kind == bad_crc:
            chunk = chunk[:-1] + bytes([chunk[-1] ^ 0x40])
            bad_crc = None
        out += chunk
    return out


def idat_pieces(chunks, size):
    """The chunks with the image data cut into IDAT chunks of `size` bytes."""
    out = []
    for kind, data in chunks:
        if kind == b"IDAT":
            out += [[b"IDAT", data[at:at + size]] for at in range(0, len(data), size)]
        else:
            out.append([kind, data])
    return out


def with_image_data(chunks, raw):
    """The chunks with the image data replaced by `raw` compressed."""
    return [[kind, zlib.compress(raw) if kind == b"IDAT" else data] for kind, data in chunks]


def zeros_png(width, height, colour_type, palette=None, interlace=False):
    """A PNG of zero pixels at 8 bits, compressed here a band at a time: a
    large picture in a small file."""
    channels = {2: 3, 3: 1}[colour_type]
    if interlace:
        passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4),
                  (1, 0, 2, 2), (0, 1, 1, 2)]
        rows = [((width - x0 + dx - 1) // dx, (height - y0 + dy - 1) // dy)
                for x0, y0, dx, dy in passes]
    else:
        rows = [(width, height)]
    packer = zlib.compressobj(1, zlib.DEFLATED, 15, 9, zlib.Z_RLE)
    idat = []
    for pass_width, pass_height in rows:
        band = bytes(1 + channels * pass_width) * 64
        for _ in range(pass_height // 64):
            idat.append(packer.compress(band))
        idat.append(packer.compress(band[:(pass_height % 64) * (1 + channels * pass_width)]))
    idat.append(packer.flush())
    chunks = [[b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0,
                                    1 if interlace else 0)]]
    if palette is not None:
        chunks.append([b"PLTE", palette])
    return png_of(chunks + [[b"IDAT", b"".join(idat)], [b"IEND", b""]])


def pillow_png(image, **options):
    path = tempfile.mktemp(suffix=".png")
    try:
        image.save(path, **options)
        with open(path, "rb") as f:
            return f.read()
    finally:
        os.remove(path)


def rgb_pixels(path):
    with Image.open(path) as image:
        return image.size, list(image.convert("RGB").getdata())


def partly_covered_qmg(depth, width, height, seed):
    """A QMG file whose runs of 1 to 40 pixels stop a third of a row past
    the middle of the picture; at 8 bits with a random palette whose entry
    0, the colour of every pixel left zero, is far from black."""
    rand = random.Random(seed)
    data = struct.pack("<BBBBII", depth, 0, 0, 0, width // 4, height // 4)
    if depth == 8:
        palette = bytearray(rand.randrange(256) for _ in range(1024))
        palette[0:4] = bytes([200, 100, 40, 0])
        data += bytes(palette)
    left = width * height // 2 + width // 3
    while left > 0:
        count = min(left, rand.randrange(1, 41))
        value = [rand.randrange(1, 256)] if depth == 8 else [rand.randrange(256)
                                                              for _ in range(3)]
        data += bytes(value + [count])
        left -= count
    return data


def random_image(mode, width, height, seed, flat=False):
    rand = random.Random(seed)
    image = Image.new(mode, (width, height))
    if mode == "P":
        image.putpalette(bytes(rand.randrange(256) for _ in range(768)))
    pick = {"P": lambda: rand.randrange(256), "L": lambda: rand.randrange(256),
            "RGB": lambda: tuple(rand.randrange(256) for _ in range(3))}[mode]
    values, value = [], pick()
    for i in range(width * height):
        if not flat or i % 7 == 0:
            value = pick()
        values.append(value)
    image.putdata(values)
    return image


class PngCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qmgtool-png-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def tool(self, *args):
        return run(args, self.dir)

    def assert_refused(self, args, text, leaves):
        code, err = self.tool(*args)
        self.assertEqual(code, 1, err)
        lines = err.splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertTrue(lines[0].startswith(text), err)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(leaves))

    def assertSamePixels(self, got_path, want_path):
        """The two pictures have the same size and RGB pixels. The bytes are
        compared first; a difference is reported as the first pixel that
        differs, never as a diff of whole pixel lists, which takes minutes
        on large pictures."""
        with Image.open(got_path) as got, Image.open(want_path) as want:
            self.assertEqual(got.size, want.size, "picture size")
            got_bytes = got.convert("RGB").tobytes()
            want_bytes = want.convert("RGB").tobytes()
            width = want.size[0]
        if got_bytes == want_bytes:
            return
        at = next(i for i in range(0, len(want_bytes), 3)
                  if got_bytes[i:i + 3] != want_bytes[i:i + 3]) // 3
        self.fail("pictures differ first at x %d, y %d: %s, expected %s" % (
            at % width, at // width, tuple(got_bytes[3 * at:3 * at + 3]),
            tuple(want_bytes[3 * at:3 * at + 3])))

    def samples(self):
        return sorted(os.path.join(ARGS.samples, name) for name in os.listdir(ARGS.samples)
                      if name.endswith(".QMG"))


class PngDecode(PngCase):
    def test_pixels_equal_the_bmp_and_the_palette_is_whole(self):
        for source in self.samples():
            with self.subTest(source=os.path.basename(source)):
                # A folder of its own for each sample, whatever the last one left.
                shutil.rmtree(self.path("out"), True)
                os.mkdir(self.path("out"))
                self.assertEqual(self.tool("decode", source, "-o", "out/out.png"), (0, ""))
                self.assertEqual(self.tool("decode", source, "-o", "out/out.BMP"), (0, ""))
                with open(source, "rb") as f:
                    qmg = f.read()
                with Image.open(self.path("out", "out.png")) as image:
                    image.load()
                    self.assertEqual(image.format, "PNG")
                    self.assertEqual(image.mode, "P" if qmg[0] == 8 else "RGB")
                    if qmg[0] == 8:
                        palette = image.getpalette()
                        self.assertEqual(len(palette), 768)
                        expected = []
                        for entry in range(256):
                            expected += [qmg[12 + 4 * entry + 2], qmg[12 + 4 * entry + 1],
                                         qmg[12 + 4 * entry]]
                        self.assertEqual(palette, expected)
                self.assertSamePixels(self.path("out", "out.png"), self.path("out", "out.BMP"))

    def test_uncovered_pixels_are_black_as_in_the_bmp(self):
        # 8 x 4 at 24 bits with one run of 5 red pixels.
        qmg = struct.pack("<BBBBII", 24, 0, 0, 0, 2, 1) + bytes([0, 0, 255, 5])
        self.write("part.QMG", qmg)
        self.assertEqual(self.tool("decode", "part.QMG", "-o", "part.png"), (0, ""))
        size, pixels = rgb_pixels(self.path("part.png"))
        self.assertEqual(size, (8, 4))
        self.assertEqual(pixels, [(255, 0, 0)] * 5 + [(0, 0, 0)] * 27)

    def test_the_output_type_follows_the_name_or_t(self):
        source = self.samples()[0]
        shutil.copy(source, self.path("a.QMG"))
        os.mkdir(self.path("out"))
        cases = [
            (["-o", "x.png"], "x.png", b"\x89PNG"),
            (["-o", "X.PNG"], "X.PNG", b"\x89PNG"),
            (["-o", "x.bmp"], "x.bmp", b"BM"),
            (["-t", "bmp", "-o", "y.png"], "y.png", b"BM"),
            (["-t", "png", "-o", "z.dat"], "z.dat", b"\x89PNG"),
            (["-t", "png"], "a.png", b"\x89PNG"),
            (["-tpng", "-d", "out"], os.path.join("out", "a.png"), b"\x89PNG"),
            ([], "a.BMP", b"BM"),
        ]
        for options, output, signature in cases:
            with self.subTest(options=options):
                self.assertEqual(self.tool("decode", *options, "a.QMG"), (0, ""))
                self.assertEqual(self.read(output)[:len(signature)], signature)
                os.remove(self.path(output))

    def test_usage_errors(self):
        for args in (["decode", "-t", "gif", "a.QMG"], ["decode", "-t"],
                     ["decode", "-t", "png", "-t", "bmp", "a.QMG"],
                     ["encode", "-t", "png", "a.png"], ["info", "-t", "png", "a.QMG"]):
            with self.subTest(args=args):
                code, err = self.tool(*args)
                self.assertEqual(code, 2, err)
                self.assertTrue(err.startswith("qmgtool: "), err)

    def test_png_to_standard_output(self):
        shutil.copy(self.samples()[0], self.path("a.QMG"))
        command = ([ARGS.emulator] if ARGS.emulator else []) + [ARGS.tool, "decode", "-t", "png",
                                                                "-o", "-", "a.QMG"]
        piped = subprocess.run(command, cwd=self.dir, stdout=subprocess.PIPE, timeout=120)
        self.assertEqual(piped.returncode, 0)
        self.assertEqual(self.tool("decode", "-o", "a.png", "a.QMG"), (0, ""))
        self.assertEqual(piped.stdout, self.read("a.png"))

    def test_an_existing_png_is_kept_without_f(self):
        shutil.copy(self.samples()[0], self.path("a.QMG"))
        self.write("a.png", b"mine")
        self.assert_refused(["decode", "-t", "png", "a.QMG"], "Error : output file exists",
                            ["a.QMG", "a.png"])
        self.assertEqual(self.read("a.png"), b"mine")
        self.assertEqual(self.tool("decode", "-f", "-t", "png", "a.QMG"), (0, ""))
        self.assertEqual(self.read("a.png")[:4], b"\x89PNG")


# Rows of samples for the PNG writer above.
def grey_rows(width, height, bits):
    return [[(x + 3 * y) % (1 << bits) for x in range(width)] for y in range(height)]


def rgb_rows(width, height, channels=3, alpha=255):
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            row += [(x * 40) % 256, (y * 50) % 256, (x * y * 7) % 256][:channels]
            if channels in (2, 4):
                row.append(alpha)
        rows.append(row)
    return rows


def grey_alpha_rows(width, height, alpha=255):
    return [sum(([(x * 30 + y) % 256, alpha] for x in range(width)), []) for y in range(height)]


class PngEncode(PngCase):
    def test_inputs(self):
        """Each PNG input with what it becomes: the depth of the QMG, or the
        beginning of the refusal line."""
        palette16 = [v for i in range(16) for v in (i * 16, 255 - i * 16, i)]
        indexed_rows = [[(x + y) % 16 for x in range(8)] for y in range(4)]
        rgba = Image.new("RGBA", (8, 4), (10, 20, 30, 255))
        rgba.putpixel((3, 2), (10, 20, 30, 254))
        good_png = pillow_png(random_image("RGB", 8, 8, 3))
        idat_at = good_png.index(b"IDAT") - 4
        idat_length = struct.unpack(">I", good_png[idat_at:idat_at + 4])[0]
        # The compressed data broken, the CRC made to fit, so that only the
        # inflating finds it.
        broken = bytearray(good_png)
        broken[idat_at + 8:idat_at + 8 + idat_length] = b"\xff" * idat_length
        body = bytes(broken[idat_at + 4:idat_at + 8 + idat_length])
        broken[idat_at + 8 + idat_length:idat_at + 12 + idat_length] = struct.pack(
            ">I", zlib.crc32(body))
        crc_wrong = bytearray(good_png)
        crc_wrong[idat_at + 8 + idat_length // 2] ^= 1

        rgb = chunks_of(png_bytes(8, 4, 8, 2, rgb_rows(8, 4)))  # IHDR, IDAT, IEND
        indexed = chunks_of(png_bytes(8, 4, 4, 3, indexed_rows, palette16))  # IHDR, PLTE, ...
        ihdr, idat, iend = rgb
        raw = zlib.decompress(idat[1])  # 4 rows of a filter byte and 24 bytes
        text = [b"tEXt", b"Comment\0" + b"x" * 40]
        # A zTXt chunk of 64 KiB that inflates to 64 MiB: it is never inflated.
        bomb = [b"zTXt", b"Comment\0\0" + zlib.compress(bytes(64 << 20), 9)]

        cases = [
            ("indexed_full.png", pillow_png(random_image("P", 16, 8, 1)), 8),
            ("indexed_short_4bit.png", png_bytes(8, 4, 4, 3, indexed_rows, palette16), 8),
            ("indexed_1bit.png", png_bytes(8, 4, 1, 3, grey_rows(8, 4, 1), [9, 8, 7, 1, 2, 3]),
             8),
            ("indexed_unused_transparent.png",
             png_bytes(8, 4, 8, 3, indexed_rows, palette16 + [0] * 3, trns=[255] * 16 + [0]), 8),
            ("grey.png", pillow_png(random_image("L", 8, 4, 2)), 24),
            ("grey_2bit.png", png_bytes(8, 4, 2, 0, grey_rows(8, 4, 2)), 24),
            ("grey_alpha.png", png_bytes(8, 4, 8, 4, grey_alpha_rows(8, 4)), 24),
            ("rgb.png", pillow_png(random_image("RGB", 12, 8, 4)), 24),
            ("rgba_opaque.png", pillow_png(Image.new("RGBA", (8, 4), (1, 2, 3, 255))), 24),
            ("rgb_key_unused.png", png_bytes(8, 4, 8, 2, rgb_rows(8, 4),
                                             trns=[0, 1, 0, 2, 0, 3]), 24),
            ("interlaced_rgb.png", png_bytes(12, 8, 8, 2, rgb_rows(12, 8), interlace=True), 24),
            ("interlaced_indexed.png", png_bytes(12, 8, 4, 3,
                                                 [[(x * y) % 16 for x in range(12)]
                                                  for y in range(8)], palette16,
                                                 interlace=True), 8),
            ("rgba_translucent.png", pillow_png(rgba), "Error : PNG transparency error"),
            ("grey_alpha_clear.png", png_bytes(8, 4, 8, 4, grey_alpha_rows(8, 4, 0)),
             "Error : PNG transparency error"),
            ("indexed_used_transparent.png",
             png_bytes(8, 4, 4, 3, indexed_rows, palette16, trns=[255, 255, 128]),
             "Error : PNG transparency error"),
            ("rgb_key_used.png", png_bytes(8, 4, 8, 2, rgb_rows(8, 4), trns=[0, 0, 0, 0, 0, 0]),
             "Error : PNG transparency error"),
            # The colour of pixel (1, 1), red 40 and blue 7, as the key; and
            # the same key mirrored, red 7 and blue 40, which no pixel has:
            # a key compared in the wrong order of channels fails both.
            ("rgb_key_used_red_blue.png", png_bytes(8, 4, 8, 2, rgb_rows(8, 4),
                                                    trns=[0, 40, 0, 50, 0, 7]),
             "Error : PNG transparency error"),
            ("rgb_key_mirrored_unused.png", png_bytes(8, 4, 8, 2, rgb_rows(8, 4),
                                                      trns=[0, 7, 0, 50, 0, 40]), 24),
            ("grey_key_used.png", png_bytes(8, 4, 2, 0, grey_rows(8, 4, 2), trns=[0, 3]),
             "Error : PNG transparency error"),
            ("grey_16bit.png", png_bytes(8, 4, 16, 0, grey_rows(8, 4, 16)),
             "Error : PNG depth error: 16-bit samples"),
            ("rgb_16bit.png", png_bytes(8, 4, 16, 2, rgb_rows(8, 4)),
             "Error : PNG depth error: 16-bit samples"),
            ("width6.png", pillow_png(Image.new("RGB", (6, 4))),
             "Error : PNG size error: width 6 is not a multiple of 4"),
            ("height10.png", pillow_png(Image.new("P", (4, 10))),
             "Error : PNG size error: height 10 is not a multiple of 4"),
            ("cut_in_data.png", good_png[:idat_at + 20], "Error : PNG data size error"),
            ("cut_after_header.png", good_png[:33], "Error : PNG data size error"),
            ("signature_only.png", good_png[:8], "Error : PNG data size error"),
            ("inflate_fails.png", bytes(broken), "Error : PNG data error"),
            ("crc_wrong.png", bytes(crc_wrong), "Error : PNG CRC error: the IDAT chunk"),
            # Every chunk's CRC, critical and ancillary, before and after the
            # image data; the CRC field itself changed, the data intact.
            ("crc_wrong_ihdr.png", png_of(rgb, bad_crc=b"IHDR"),
             "Error : PNG CRC error: the IHDR chunk"),
            ("crc_wrong_plte.png", png_of(indexed, bad_crc=b"PLTE"),
             "Error : PNG CRC error: the PLTE chunk"),
            ("crc_wrong_idat_field.png", png_of(rgb, bad_crc=b"IDAT"),
             "Error : PNG CRC error: the IDAT chunk"),
            ("crc_wrong_text_before.png", png_of([ihdr, text, idat, iend], bad_crc=b"tEXt"),
             "Error : PNG CRC error: the tEXt chunk"),
            ("crc_wrong_text_after.png", png_of([ihdr, idat, text, iend], bad_crc=b"tEXt"),
             "Error : PNG CRC error: the tEXt chunk"),
            ("crc_wrong_iend.png", png_of(rgb, bad_crc=b"IEND"),
             "Error : PNG CRC error: the IEND chunk"),
            # Whatever the ancillary chunks, as many and as large as they come.
            ("text_2000.png", png_of([ihdr] + [text] * 1000 + [idat] + [text] * 1000 + [iend]),
             24),
            # Pillow refuses to read this one: its pixels are those without
            # the chunk.
            ("ztxt_bomb.png", png_of([ihdr, bomb, idat, iend]), (24, png_of(rgb))),
            ("unknown_ancillary.png", png_of([ihdr, [b"quUx", b"abc"], idat, iend]), 24),
            ("idat_in_bytes.png", png_of(idat_pieces(rgb, 1)), 24),
            ("idat_empty_chunks.png", png_of([ihdr, [b"IDAT", b""], idat, [b"IDAT", b""], iend]),
             24),
            ("unknown_critical.png", png_of([ihdr, [b"CrIt", b"abc"], idat, iend]),
             "Error : PNG chunk error: a chunk CrIt is unknown"),
            ("unknown_critical_after.png", png_of([ihdr, idat, [b"CrIt", b""], iend]),
             "Error : PNG chunk error: a chunk CrIt is unknown"),
            ("chunk_type_not_letters.png", png_of([ihdr, [b"t@Xt", b"abc"], idat, iend]),
             "Error : PNG chunk error: a chunk t?Xt is unknown"),
            ("idat_not_consecutive.png", png_of([ihdr, idat, text, [b"IDAT", b""], iend]),
             "Error : PNG chunk error: a chunk IDAT is unknown"),
            ("image_data_split_by_text.png", png_of(idat_pieces(rgb, 20)[:2] + [text]
                                                    + idat_pieces(rgb, 20)[2:]),
             "Error : PNG data error"),
            ("plte_after_idat.png", png_of([ihdr, idat, [b"PLTE", bytes(6)], iend]),
             "Error : PNG chunk error: a chunk PLTE is unknown"),
            ("no_iend.png", png_of([ihdr, idat]), "Error : PNG data size error"),
            ("rows_missing.png", png_of(with_image_data(rgb, raw[:-25])),
             "Error : PNG data error"),
            ("bytes_beyond_the_rows.png", png_of(with_image_data(rgb, raw + b"\0")),
             "Error : PNG data error"),
            ("filter_type_5.png", png_of(with_image_data(rgb, raw[:25] + b"\5" + raw[26:])),
             "Error : PNG data error"),
            ("stream_cut.png", png_of([ihdr, [b"IDAT", idat[1][:-6]], iend]),
             "Error : PNG data error"),
            ("colour_type_5.png", with_chunk_byte(png_bytes(8, 4, 8, 2, rgb_rows(8, 4)), b"IHDR",
                                                   9, 5), "Error : PNG header error"),
        ]
        for name, data, outcome in cases:
            with self.subTest(name=name):
                self.write(name, data)
                try:
                    self.check_encode(name, outcome)
                finally:
                    for leftover in os.listdir(self.dir):
                        os.remove(self.path(leftover))

    def check_encode(self, name, outcome):
        if isinstance(outcome, str):
            self.assert_refused(["encode", name, "-o", "out.QMG"], outcome, [name])
            return
        reference = name
        if isinstance(outcome, tuple):
            outcome, data = outcome
            reference = self.write("reference.png", data)
        self.assertEqual(self.tool("encode", name, "-o", "out.QMG"), (0, ""))
        qmg = self.read("out.QMG")
        self.assertEqual(qmg[0], outcome)
        size, expected = rgb_pixels(self.path(reference))
        self.assertEqual(qmg_parts(qmg)[1:], size)
        self.assertEqual(qmg_pixels(qmg), expected)
        if name == "indexed_short_4bit.png":
            # The sixteen entries of PLTE, then zero entries.
            table = qmg[12:1036]
            self.assertEqual(table[4 * 15:4 * 16], bytes([15, 255 - 240, 240, 0]))
            self.assertEqual(table[4 * 16:], bytes(1024 - 64))

    def test_memory_whatever_the_picture_and_its_chunks(self):
        """PNG files read a band of rows at a time, whose chunks the reader
        never inflates: the peak resident size (GNU time) stays within
        16 MiB of that for a picture of 8 x 4, whatever the picture or the
        chunks beside it (under Wine, the process's own size is most of
        the peak)."""
        limit_kib = 16 * 1024
        palette = bytes(range(256)) * 3
        tiny = png_bytes(8, 4, 8, 3, [[x for x in range(8)]] * 4, palette)
        ihdr, plte, idat, iend = chunks_of(tiny)
        bomb = zlib.compressobj(9)
        inflating = bomb.compress(bytes(1 << 30)) + bomb.flush()  # 1 GiB of text
        cases = [("tiny.png", tiny, 8),
                 ("indexed_46336.png", zeros_png(46336, 46336, 3, palette), 8),
                 ("interlaced_rgb_4096.png", zeros_png(4096, 4096, 2, interlace=True), 24),
                 ("ztxt_1gib.png", png_of([ihdr, plte, [b"zTXt", b"Comment\0\0" + inflating],
                                           idat, iend]), 8),
                 ("iccp_1gib.png", png_of([ihdr, [b"iCCP", b"profile\0\0" + inflating], plte,
                                           idat, iend]), 8)]
        baseline_kib = None
        for name, data, depth in cases:
            with self.subTest(name=name):
                self.write(name, data)
                measured = self.path("peak.txt")
                code, err = run(["encode", "-f", name, "-o", "out.QMG"], self.dir,
                                measure=["/usr/bin/time", "-f", "%M", "-o", measured])
                self.assertEqual((code, err), (0, ""))
                with open(measured) as f:
                    peak_kib = int(f.read().split()[-1])
                baseline_kib = baseline_kib or peak_kib
                print("%s: peak %d KiB, %d KiB above the 8 x 4 picture's" % (
                    name, peak_kib, peak_kib - baseline_kib), file=sys.stderr)
                self.assertLessEqual(peak_kib - baseline_kib, limit_kib)
                qmg = self.read("out.QMG")
                self.assertEqual(qmg[0], depth)
                os.remove(self.path(name))

    def test_encode_names_png_outputs_as_bmp_ones(self):
        self.write("pic.png", pillow_png(random_image("RGB", 8, 4, 9)))
        self.assertEqual(self.tool("encode", "pic.png"), (0, ""))
        self.assertEqual(self.read("pic.QMG")[0], 24)


class PngRoundTrip(PngCase):
    def test_qmg_png_qmg_gives_the_same_bytes(self):
        sources = self.samples()
        # Pictures of both depths made by qmgtool itself from Pillow's BMP
        # files, so that their runs are the encoder's.
        for index, (mode, flat) in enumerate([("P", False), ("P", True), ("RGB", False),
                                              ("RGB", True)]):
            name = "made%d" % index
            random_image(mode, 64, 36, 20 + index, flat).save(self.path(name + ".bmp"))
            self.assertEqual(self.tool("encode", name + ".bmp", "-o", name + ".QMG"), (0, ""))
            sources.append(self.path(name + ".QMG"))
        for source in sources:
            with self.subTest(source=os.path.basename(source)):
                self.assertEqual(self.tool("decode", "-f", source, "-o", "trip.png"), (0, ""))
                self.assertEqual(self.tool("encode", "-f", "trip.png", "-o", "trip.QMG"), (0, ""))
                with open(source, "rb") as f:
                    self.assertEqual(self.read("trip.QMG"), f.read())


BANDS_DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "png_data")


def banded_pictures():
    """name -> Pillow picture whose run records are many and whose PNG is
    small, so that the PNG of each has several bands: 24-bit rows of
    one-pixel runs that repeat down the picture (Up makes them zeros), and
    8-bit one-pixel runs of two alternating entries."""
    rand = random.Random(24)
    stripes = Image.new("RGB", (128, 1024))
    row = [tuple(rand.randrange(256) for _ in range(3)) for _ in range(128)]
    stripes.putdata(row * 1024)
    alternate = Image.new("P", (64, 2048))
    alternate.putpalette(bytes(rand.randrange(256) for _ in range(768)))
    alternate.putdata([(x + y) % 2 for y in range(2048) for x in range(64)])
    return {"bands_stripes_24": stripes, "bands_alternate_8": alternate}


def sync_flushes(png):
    """The sync flushes in the joined IDAT data: one after every band but
    the last."""
    at, idat = 8, b""
    while at < len(png):
        length = struct.unpack(">I", png[at:at + 4])[0]
        if png[at + 4:at + 8] == b"IDAT":
            idat += png[at + 8:at + 8 + length]
        at += 12 + length
    zlib.decompress(idat)  # checks the combined Adler-32
    return idat.count(b"\x00\x00\xff\xff")


class PngBands(PngCase):
    """PNG outputs compressed in bands side by side (Linux), and read by
    Pillow, qmgtool's own reader, pngcheck and, under Wine, the
    Windows Imaging Component."""

    def make_qmg(self, name, picture):
        picture.save(self.path(name + ".bmp"))
        self.assertEqual(self.tool("encode", name + ".bmp", "-o", name + ".QMG"), (0, ""))
        return self.read(name + ".QMG")

    @unittest.skipIf(sys.platform != "linux", "taskset")
    def test_the_same_bytes_on_any_number_of_processors(self):
        if ARGS.emulator:
            self.skipTest("qmgtool.exe writes PNG through the Windows Imaging Component")
        pictures = banded_pictures()
        pictures["noise_8"] = random_image("P", 512, 512, 7)
        pictures["mixed_24"] = random_image("RGB", 512, 1024, 8, flat=True)
        processors = sorted(os.sched_getaffinity(0))
        sets = ["0", "0,%d" % processors[-1], ",".join(map(str, processors[:3]))]
        for name, picture in pictures.items():
            with self.subTest(picture=name):
                qmg = self.make_qmg(name, picture)
                self.assertEqual(self.tool("decode", name + ".QMG", "-o", name + ".png"),
                                 (0, ""))
                first = self.read(name + ".png")
                for cpus in sets:
                    os.remove(self.path(name + ".png"))
                    self.assertEqual(run(["decode", name + ".QMG", "-o", name + ".png"],
                                         self.dir, ["taskset", "-c", cpus]), (0, ""))
                    self.assertEqual(self.read(name + ".png"), first, cpus)
                self.assertGreaterEqual(sync_flushes(first), 1)
                checked = subprocess.run(["pngcheck", "-q", self.path(name + ".png")],
                                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                self.assertEqual(checked.returncode, 0, checked.stdout)
                self.assertEqual(rgb_pixels(self.path(name + ".png")),
                                 rgb_pixels(self.path(name + ".bmp")))
                # qmgtool's own reader reads it back to the same runs.
                self.assertEqual(self.tool("encode", name + ".png", "-o", "back.QMG"), (0, ""))
                self.assertEqual(self.read("back.QMG"), qmg)
                os.remove(self.path("back.QMG"))

    def test_the_stored_banded_files_are_read_alike(self):
        """tests/qmgtool/png_data holds the banded PNG files of banded_pictures, as
        the Linux writer writes them: natively they must still be what it
        writes; under Wine, the Imaging Component (qmgtool.exe's reader)
        must make the same pixels of them as Pillow."""
        for name, picture in banded_pictures().items():
            with self.subTest(picture=name):
                stored = os.path.join(BANDS_DATA, name + ".png")
                with open(stored, "rb") as f:
                    expected = f.read()
                self.assertGreaterEqual(sync_flushes(expected), 1)
                self.make_qmg(name, picture)
                if not ARGS.emulator:
                    self.assertEqual(self.tool("decode", name + ".QMG", "-o", name + ".png"),
                                     (0, ""))
                    self.assertEqual(self.read(name + ".png"), expected)
                    continue
                shutil.copy(stored, self.path("stored.png"))
                self.assertEqual(self.tool("encode", "stored.png", "-o", "stored.QMG"), (0, ""))
                self.assertEqual(self.read("stored.QMG"), self.read(name + ".QMG"))
                self.assertEqual(self.tool("decode", "stored.QMG", "-o", "stored.BMP"), (0, ""))
                self.assertEqual(rgb_pixels(self.path("stored.BMP")), rgb_pixels(stored))
                for made in ("stored.png", "stored.QMG", "stored.BMP"):
                    os.remove(self.path(made))


class Thumbnail(PngCase):
    def test_shrinks_the_decoded_picture_by_area_averaging(self):
        """Each thumbnail against the box filter over the picture as `decode`
        writes it, read by Pillow: pictures that qmgtool encoded from
        Pillow's BMP files, and pictures whose runs stop halfway."""
        cases = [("P", 100, 60, 32, (32, 19)), ("RGB", 60, 100, 32, (19, 32)),
                 ("RGB", 64, 64, 10, (10, 10)), ("P", 16, 16, 64, (16, 16)),
                 (8, 100, 60, 32, (32, 19)), (24, 100, 60, 32, (32, 19)),
                 # More than 8,223 source rows in one thumbnail row at 8
                 # bits: summed from the run records, not from bands.
                 (8, 4, 82240, 8, (1, 8))]
        for index, (kind, width, height, size, expected_size) in enumerate(cases):
            with self.subTest(kind=kind, width=width, height=height, size=size):
                if isinstance(kind, str):
                    random_image(kind, width, height, 40 + index).save(self.path("t.bmp"))
                    self.assertEqual(self.tool("encode", "-f", "t.bmp", "-o", "t.QMG"), (0, ""))
                else:
                    self.write("t.QMG", partly_covered_qmg(kind, width, height, 40 + index))
                self.assertEqual(self.tool("thumbnail", "-f", "-s", str(size), "t.QMG", "t.png"),
                                 (0, ""))
                self.assertEqual(self.tool("decode", "-f", "t.QMG", "-o", "decoded.bmp"),
                                 (0, ""))
                with Image.open(self.path("t.png")) as image:
                    self.assertEqual(image.mode, "RGB")
                    self.assertEqual(image.size, expected_size)
                    got = list(image.getdata())
                (decoded_width, decoded_height), source = rgb_pixels(self.path("decoded.bmp"))
                self.assertEqual((decoded_width, decoded_height), (width, height))
                self.assertEqual(got, box_filter(source, width, height, *expected_size))

    def test_memory_is_that_of_the_thumbnail_whatever_the_header_claims(self):
        """Files of a header and nothing more that claim the largest pictures
        there are, one that only the run records can shrink and one that goes
        by bands: the thumbnail takes memory of its own size, not of the
        claimed picture's rows and columns (peak resident size by GNU time).
        Every pixel is the colour of a pixel that no run reaches."""
        limit_kib = 64 * 1024
        cases = [(8, 4, 536870908, (1, 256), (40, 100, 200)),
                 (24, 26752, 26752, (256, 256), (0, 0, 0))]
        for depth, width, height, expected_size, colour in cases:
            with self.subTest(depth=depth, width=width, height=height):
                data = struct.pack("<BBBBII", depth, 0, 0, 0, width // 4, height // 4)
                if depth == 8:
                    data += bytes([200, 100, 40, 0]) + bytes(1020)
                self.write("t.QMG", data)
                measured = self.path("peak.txt")
                code, err = run(["thumbnail", "-f", "-s", "256", "t.QMG", "t.png"], self.dir,
                                measure=["/usr/bin/time", "-f", "%M", "-o", measured])
                self.assertEqual((code, err), (0, ""))
                with open(measured) as f:
                    peak_kib = int(f.read().split()[-1])
                self.assertLess(peak_kib, limit_kib)
                with Image.open(self.path("t.png")) as image:
                    self.assertEqual(image.size, expected_size)
                    self.assertEqual(set(image.getdata()), {colour})

    def test_in_place_writes_into_the_file_that_the_caller_holds(self):
        """What a desktop's thumbnail service does: it makes the output file
        itself, runs the thumbnailer entry, and reads the file back through
        the descriptor it holds. With --in-place the PNG goes into that very
        file, its mode kept. Without it the file is refused, and with -f a
        new file takes its name, which the descriptor never sees."""
        shutil.copy(self.samples()[0], self.path("a.QMG"))
        self.assertEqual(self.tool("thumbnail", "-s", "64", "a.QMG", "want.png"), (0, ""))
        want = self.read("want.png")
        for options, code, seen in (([], 1, b""), (["-f"], 0, b""), (["--in-place"], 0, want)):
            with self.subTest(options=options):
                self.write("held.png", b"")
                os.chmod(self.path("held.png"), 0o600)
                before = os.stat(self.path("held.png"))
                with open(self.path("held.png"), "rb") as held:
                    got_code, err = self.tool("thumbnail", *options, "-s", "64", "a.QMG",
                                              "held.png")
                    self.assertEqual(got_code, code, err)
                    self.assertEqual(held.read(), seen)
                if options == ["--in-place"]:
                    self.assertEqual(err, "")
                    after = os.stat(self.path("held.png"))
                    self.assertEqual((after.st_ino, after.st_mode), (before.st_ino, before.st_mode))
                    self.assertEqual(self.read("held.png"), want)
                    # A longer file is cut to the PNG's length.
                    self.write("held.png", b"x" * (2 * len(want)))
                    self.assertEqual(self.tool("thumbnail", *options, "-s", "64", "a.QMG",
                                               "held.png"), (0, ""))
                    self.assertEqual(self.read("held.png"), want)
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.QMG", "held.png", "want.png"])

    def test_in_place_takes_other_targets_as_a_new_output(self):
        """--in-place changes only what happens to an existing regular file:
        a missing output is made, a folder or a link that names nothing is
        refused, a link is followed, and the source is never its output."""
        shutil.copy(self.samples()[0], self.path("a.QMG"))
        self.assertEqual(self.tool("thumbnail", "-s", "32", "a.QMG", "want.png"), (0, ""))
        want = self.read("want.png")
        refused = "Error : output cannot be replaced [t.png]\n"

        def folder():
            os.mkdir(self.path("t.png"))

        def link():
            self.write("real.png", b"old")
            os.symlink("real.png", self.path("t.png"))

        def dangling():
            os.symlink("nowhere.png", self.path("t.png"))

        cases = [("missing", lambda: None, (0, ""), "t.png"), ("folder", folder, (1, refused), None)]
        if not ARGS.emulator:
            cases += [("link", link, (0, ""), "real.png"), ("dangling link", dangling,
                                                            (1, refused), None)]
        for kind, make, outcome, written in cases:
            with self.subTest(kind=kind):
                make()
                self.assertEqual(self.tool("thumbnail", "--in-place", "-s", "32", "a.QMG",
                                           "t.png"), outcome)
                if written:
                    self.assertEqual(self.read(written), want)
                if kind == "link":
                    self.assertTrue(os.path.islink(self.path("t.png")))
                for name in ("t.png", "real.png"):
                    target = self.path(name)
                    if os.path.isdir(target) and not os.path.islink(target):
                        os.rmdir(target)
                    elif os.path.lexists(target):
                        os.remove(target)
        self.assert_refused(["thumbnail", "--in-place", "-s", "8", "a.QMG", "a.QMG"],
                            "Error : output is the source itself [a.QMG]",
                            ["a.QMG", "want.png"])

    def test_standard_input_and_output(self):
        # "-" as the output is standard output, as the input standard input.
        shutil.copy(self.samples()[0], self.path("a.QMG"))
        self.assertEqual(self.tool("thumbnail", "-s", "48", "a.QMG", "t.png"), (0, ""))
        emulator = [ARGS.emulator] if ARGS.emulator else []
        piped = subprocess.run(emulator + [ARGS.tool, "thumbnail", "-s", "48", "a.QMG", "-"],
                               cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=120)
        self.assertEqual((piped.returncode, piped.stderr), (0, b""))
        self.assertEqual(piped.stdout, self.read("t.png"))
        with open(self.path("a.QMG"), "rb") as source:
            fed = subprocess.run(emulator + [ARGS.tool, "thumbnail", "-s", "48", "-", "u.png"],
                                 cwd=self.dir, stdin=source, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, timeout=120)
        self.assertEqual((fed.returncode, fed.stderr), (0, b""))
        self.assertEqual(self.read("u.png"), self.read("t.png"))

    def peak_kib(self, *args):
        measured = self.path("peak.txt")
        code, err = run(list(args), self.dir, measure=["/usr/bin/time", "-f", "%M", "-o", measured])
        self.assertEqual((code, err), (0, ""))
        with open(measured) as f:
            return int(f.read().split()[-1])

    def test_a_large_file_is_read_a_piece_at_a_time(self):
        """A 96 MiB file of one-pixel runs against a file of a few kilobytes
        of the same picture size: the thumbnail holds pieces of the file,
        never the file (peak resident size by GNU time, which counts the
        pages of a mapped file too). The picture is checked against the
        records' own means."""
        width, height = 4096, 6144
        noise = bytearray(random.Random(5).randbytes(4 * width * height))
        noise[3::4] = b"\x01" * (width * height)
        self.write("noise.QMG", struct.pack("<BBBBII", 24, 0, 0, 0, width // 4, height // 4)
                   + bytes(noise))
        del noise
        self.write("flat.QMG", struct.pack("<BBBBII", 24, 0, 0, 0, width // 4, height // 4)
                   + bytes([10, 20, 30, 255]) * (width * height // 255 + 1))
        small = self.peak_kib("thumbnail", "-s", "64", "flat.QMG", "flat.png")
        large = self.peak_kib("thumbnail", "-s", "64", "noise.QMG", "noise.png")
        self.assertLess(large - small, 24 * 1024,
                        "%d KiB for 96 MiB of records, %d KiB for a few" % (large, small))
        with Image.open(self.path("noise.png")) as image:
            self.assertEqual(image.size, (43, 64))
            # Means of some 9,000 random samples each: near the middle.
            self.assertTrue(all(100 < c < 156 for pixel in image.getdata() for c in pixel))

    def test_refusals(self):
        shutil.copy(self.samples()[0], self.path("a.QMG"))
        self.write("t.png", b"mine")
        self.assert_refused(["thumbnail", "-s", "8", "a.QMG", "t.png"],
                            "Error : output file exists", ["a.QMG", "t.png"])
        self.assertEqual(self.read("t.png"), b"mine")
        with open(self.path("a.QMG"), "rb") as f:
            original = f.read()
        self.assert_refused(["thumbnail", "-f", "-s", "8", "a.QMG", "a.QMG"], "Error : ",
                            ["a.QMG", "t.png"])
        self.assertEqual(self.read("a.QMG"), original)
        self.write("bad.QMG", b"\x10" + bytes(20))
        self.assert_refused(["thumbnail", "-s", "8", "bad.QMG", "u.png"],
                            "Error : header ID error", ["a.QMG", "bad.QMG", "t.png"])
        for args in (["thumbnail", "a.QMG", "u.png"], ["thumbnail", "-s", "0", "a.QMG", "u.png"],
                     ["thumbnail", "-s", "12x", "a.QMG", "u.png"],
                     ["thumbnail", "-s", "8", "a.QMG"],
                     ["thumbnail", "-s", "8", "-o", "u.png", "a.QMG"],
                     ["decode", "-s", "8", "a.QMG"]):
            with self.subTest(args=args):
                code, err = self.tool(*args)
                self.assertEqual(code, 2, err)
                self.assertTrue(err.startswith("qmgtool: "), err)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--emulator")
    ARGS, rest = parser.parse_known_args()
    ARGS.samples = os.path.abspath(ARGS.samples)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

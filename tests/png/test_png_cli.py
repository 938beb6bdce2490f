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


def qmg_parts(data):
    depth = data[0]
    width, height = struct.unpack("<II", data[4:12])
    return depth, width * 4, height * 4


def qmg_pixels(data):
    """The pixels of a QMG file as red, green, blue tuples, decoded here;
    those that no run reaches are zero: palette entry 0 at 8 bits."""
    depth, width, height = qmg_parts(data)
    area = width * height
    pixels = []
    if depth == 8:
        palette = data[12:1036]
        for at in range(1036, len(data) - 1, 2):
            value, count = data[at], data[at + 1]
            colour = (palette[4 * value + 2], palette[4 * value + 1], palette[4 * value])
            pixels += [colour] * count
        zero = (palette[2], palette[1], palette[0])
    else:
        for at in range(12, len(data) - 3, 4):
            blue, green, red, count = data[at:at + 4]
            pixels += [(red, green, blue)] * count
        zero = (0, 0, 0)
    pixels = pixels[:area]
    return pixels + [zero] * (area - len(pixels))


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

    def path(self, name):
        return os.path.join(self.dir, name)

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

    def samples(self):
        return sorted(os.path.join(ARGS.samples, name) for name in os.listdir(ARGS.samples)
                      if name.endswith(".QMG"))


class PngDecode(PngCase):
    def test_pixels_equal_the_bmp_and_the_palette_is_whole(self):
        for source in self.samples():
            with self.subTest(source=os.path.basename(source)):
                self.assertEqual(self.tool("decode", source, "-o", "out.png"), (0, ""))
                self.assertEqual(self.tool("decode", source, "-o", "out.BMP"), (0, ""))
                with open(source, "rb") as f:
                    qmg = f.read()
                with Image.open(self.path("out.png")) as image:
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
                self.assertEqual(rgb_pixels(self.path("out.png")),
                                 rgb_pixels(self.path("out.BMP")))
                os.remove(self.path("out.png"))
                os.remove(self.path("out.BMP"))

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
            ("crc_wrong.png", bytes(crc_wrong), "Error : PNG data error"),
            ("colour_type_5.png", png_bytes(8, 4, 8, 2, rgb_rows(8, 4))[:25] + b"\x05" +
             png_bytes(8, 4, 8, 2, rgb_rows(8, 4))[26:], "Error : PNG header error"),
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
        self.assertEqual(self.tool("encode", name, "-o", "out.QMG"), (0, ""))
        qmg = self.read("out.QMG")
        self.assertEqual(qmg[0], outcome)
        size, expected = rgb_pixels(self.path(name))
        self.assertEqual(qmg_parts(qmg)[1:], size)
        self.assertEqual(qmg_pixels(qmg), expected)
        if name == "indexed_short_4bit.png":
            # The sixteen entries of PLTE, then zero entries.
            table = qmg[12:1036]
            self.assertEqual(table[4 * 15:4 * 16], bytes([15, 255 - 240, 240, 0]))
            self.assertEqual(table[4 * 16:], bytes(1024 - 64))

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


BANDS_DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")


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
    Pillow, libspng (qmgtool's own reader), pngcheck and, under Wine, the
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
                # libspng reads it back to the same runs.
                self.assertEqual(self.tool("encode", name + ".png", "-o", "back.QMG"), (0, ""))
                self.assertEqual(self.read("back.QMG"), qmg)
                os.remove(self.path("back.QMG"))

    def test_the_stored_banded_files_are_read_alike(self):
        """tests/png/data holds the banded PNG files of banded_pictures, as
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


def box_filter(pixels, width, height, thumb_width, thumb_height):
    """Each thumbnail pixel the mean of the source area it covers, worked
    out in exact fractions of a source pixel, rounded to nearest."""
    out = []
    for j in range(thumb_height):
        y0, y1 = j * height / thumb_height, (j + 1) * height / thumb_height
        for i in range(thumb_width):
            x0, x1 = i * width / thumb_width, (i + 1) * width / thumb_width
            sums = [0, 0, 0]
            for y in range(int(y0), min(height, int(y1) + 1)):
                cover_y = min(y1, y + 1) - max(y0, y)
                if cover_y <= 0:
                    continue
                for x in range(int(x0), min(width, int(x1) + 1)):
                    cover = (min(x1, x + 1) - max(x0, x)) * cover_y
                    if cover <= 0:
                        continue
                    for channel in range(3):
                        sums[channel] += cover * pixels[y * width + x][channel]
            area = (x1 - x0) * (y1 - y0)
            out.append(tuple(int(s / area + 0.5 + 1e-9) for s in sums))
    return out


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

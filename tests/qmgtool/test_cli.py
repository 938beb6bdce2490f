#!/usr/bin/python3
"""qmgtool driven from outside: exit codes, error lines, output names, -f, -o
and -d, the corpus of good and bad QMG files, and round trips through BMP
files that Pillow writes and reads.

Run by CTest:  test_cli.py --tool PATH --data tests/data --version X.Y.Z [-k GROUP]
Under Wine:    test_cli.py ... --emulator /usr/bin/wine --wine
"""

import argparse
import os
import pty
import random
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from qmg_testing import bmp_file, fnv1a64_text as fnv1a64, qmg_file as qmg_bytes  # noqa: E402

ARGS = None


def run(args, cwd, stderr=subprocess.PIPE):
    command = ([ARGS.emulator] if ARGS.emulator else []) + [ARGS.tool] + list(args)
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=stderr, timeout=120)
    # Wine's C runtime writes text-mode line ends.
    out = result.stdout.replace(b"\r\n", b"\n").decode("utf-8", "replace")
    err = (result.stderr or b"").replace(b"\r\n", b"\n").decode("utf-8", "replace")
    return result.returncode, out, err


def read_manifest(folder):
    entries = {}
    with open(os.path.join(folder, "manifest.txt"), encoding="utf-8") as manifest:
        for line in manifest:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            name, outcome, rest = (line.split(" ", 2) + [""])[:3]
            entries[name] = (outcome, rest)
    return entries


def bmp_bytes(width, height, depth, rows, table=b"", clr_used=None, **fields):
    """A BMP file written by hand, for the forms Pillow does not write."""
    return bmp_file(depth, width, height, rows, table, clr_used=clr_used, **fields)


def pixels_of(path):
    with Image.open(path) as image:
        return image.size, list(image.convert("RGB").getdata())


def random_picture(depth, width, height, kind, seed):
    """A Pillow picture: 'flat' bands, 'noise', or 'mixed' (bands with
    noisy squares)."""
    rand = random.Random(seed)
    mode = "P" if depth == 8 else "RGB"
    image = Image.new(mode, (width, height))
    if depth == 8:
        image.putpalette(bytes(rand.randrange(256) for _ in range(768)))
    colour = (lambda: rand.randrange(256)) if depth == 8 else (
        lambda: (rand.randrange(256), rand.randrange(256), rand.randrange(256)))
    values = []
    band = colour()
    for y in range(height):
        if y % 3 == 0:
            band = colour()
        for x in range(width):
            if kind == "noise" or (kind == "mixed" and (x // 8 + y // 8) % 3 == 0):
                values.append(colour())
            else:
                values.append(band)
    image.putdata(values)
    return image


class ToolCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qmgtool-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def tool(self, *args):
        return run(args, self.dir)

    def listing(self):
        found = []
        for root, _, files in os.walk(self.dir):
            for name in files:
                found.append(os.path.relpath(os.path.join(root, name), self.dir))
        return sorted(found)

    def assertSucceeds(self, *args):
        code, out, err = self.tool(*args)
        self.assertEqual((code, out, err), (0, "", ""), args)

    def assertSamePixels(self, got, want):
        """The two pictures (Pillow images) have the same size and RGB
        pixels. The bytes are compared first; a difference is reported as
        the first pixel that differs, never as a diff of whole pixel lists,
        which takes minutes on large pictures."""
        self.assertEqual(got.size, want.size, "picture size")
        got_bytes = got.convert("RGB").tobytes()
        want_bytes = want.convert("RGB").tobytes()
        if got_bytes == want_bytes:
            return
        at = next(i for i in range(0, len(want_bytes), 3)
                  if got_bytes[i:i + 3] != want_bytes[i:i + 3]) // 3
        width = want.size[0]
        self.fail("%d x %d pictures differ first at x %d, y %d: %s, expected %s" % (
            want.size[0], want.size[1], at % width, at // width,
            tuple(got_bytes[3 * at:3 * at + 3]), tuple(want_bytes[3 * at:3 * at + 3])))

    def red4x4(self, name="a.QMG"):
        return self.write(name, qmg_bytes(24, 4, 4, [0, 0, 255, 16]))


class Usage(ToolCase):
    def test_usage_errors_exit_2_and_touch_nothing(self):
        self.red4x4("a.QMG")
        self.red4x4("b.QMG")
        for args in ([], ["frobnicate"], ["decode"], ["decode", "-q", "a.QMG"],
                     ["decode", "-o", "x.BMP", "a.QMG", "b.QMG"],
                     ["decode", "-o", "x.BMP", "-d", "out", "a.QMG"],
                     ["encode", "-d"], ["info", "-f", "a.QMG"]):
            code, out, err = self.tool(*args)
            self.assertEqual(code, 2, args)
            self.assertEqual(out, "", args)
            self.assertTrue(err.startswith("qmgtool: "), err)
            self.assertIn("--help", err)
        self.assertEqual(self.listing(), ["a.QMG", "b.QMG"])

    def test_help_and_version(self):
        for option in ("--help", "-h"):
            code, out, err = self.tool(option)
            self.assertEqual((code, err), (0, ""))
            self.assertIn("qmgtool decode [-f] [-j N] [-o OUT.BMP | -d DIR] FILE.QMG...", out)
        code, out, err = self.tool("--version")
        self.assertEqual((code, out, err), (0, "qmgtool %s\n" % ARGS.version, ""))


class Decode(ToolCase):
    def test_output_named_like_the_viewers_save(self):
        self.red4x4("pics.d/a.b.qmg")
        self.red4x4("pics.d/cat")
        self.assertSucceeds("decode", "pics.d/a.b.qmg", "pics.d/cat")
        self.assertEqual(self.listing(), ["pics.d/a.b.BMP", "pics.d/a.b.qmg", "pics.d/cat",
                                          "pics.d/cat.BMP"])
        size, pixels = pixels_of(self.path("pics.d/cat.BMP"))
        self.assertEqual((size, set(pixels)), ((4, 4), {(255, 0, 0)}))

    def test_d_and_o(self):
        self.red4x4("in/a.QMG")
        self.red4x4("in/b.QMG")
        os.mkdir(self.path("out"))
        self.assertSucceeds("decode", "-d", "out", "in/a.QMG", "in/b.QMG")
        self.assertSucceeds("decode", "-o", "single.bmp", "in/a.QMG")
        self.assertEqual(self.listing(), ["in/a.QMG", "in/b.QMG", "out/a.BMP", "out/b.BMP",
                                          "single.bmp"])
        self.assertEqual(self.read("single.bmp"), self.read("out/a.BMP"))

    def test_existing_output_needs_f(self):
        self.red4x4("a.QMG")
        self.write("a.BMP", b"keep me")
        code, out, err = self.tool("decode", "a.QMG")
        self.assertEqual((code, out), (1, ""))
        self.assertEqual(err, "Error : output file exists, -f replaces it [a.BMP]\n")
        self.assertEqual(self.read("a.BMP"), b"keep me")
        self.assertSucceeds("decode", "-f", "a.QMG")
        self.assertEqual(pixels_of(self.path("a.BMP"))[0], (4, 4))
        self.assertEqual(self.listing(), ["a.BMP", "a.QMG"])

    def test_failures_do_not_stop_the_others(self):
        self.red4x4("a.QMG")
        self.write("bad.QMG", b"\x10" + bytes(11))
        self.red4x4("c.QMG")
        code, out, err = self.tool("decode", "a.QMG", "missing.QMG", "bad.QMG", "c.QMG")
        self.assertEqual((code, out), (1, ""))
        self.assertEqual(err, "File Not Found : at open missing.QMG \n"
                              "Error : header ID error [bad.QMG]\n")
        self.assertEqual(self.listing(), ["a.BMP", "a.QMG", "bad.QMG", "c.BMP", "c.QMG"])

    def test_bmp_is_the_viewers_save_byte_for_byte(self):
        # 8 x 4 at depth 8, every palette entry with a fourth byte, runs over
        # row ends; the file is built here from the layout of a save.
        palette = bytes((i, 255 - i, i ^ 0x55, 0x80 | (i & 0x7F))[k] for i in range(256)
                        for k in range(4))
        self.write("p.QMG", qmg_bytes(8, 8, 4, [5, 10, 6, 0, 7, 6, 9, 16], palette))
        self.assertSucceeds("decode", "p.QMG")
        rows = [bytes([5] * 8), bytes([5, 5] + [7] * 6), bytes([9] * 8), bytes([9] * 8)]
        expected = (b"BM" + struct.pack("<IHHI", 1078 + 32, 0, 0, 1078)
                    + struct.pack("<IiiHHIIiiII", 40, 8, 4, 1, 8, 0, 32, 0, 0, 256, 256)
                    + palette + b"".join(reversed(rows)))
        self.assertEqual(self.read("p.BMP"), expected)

    def test_rows_longer_than_a_block_and_pictures_of_many_blocks(self):
        # qmgtool decodes and writes a block of 1 MiB at a time: a row
        # longer than that goes in pieces, and a tall picture in many blocks
        # landing from the end of the file backwards. Runs of every length
        # cross the pieces' and blocks' edges; the last rows stay uncovered.
        # Encoding the BMP again gives the same records, read a block of
        # rows at a time from a bottom-up file.
        rand = random.Random(8)
        for depth, width, height in ((24, 400000, 4), (8, 1100000, 4), (24, 1024, 1200),
                                     (8, 4096, 600)):
            with self.subTest(depth=depth, width=width, height=height):
                bpp = depth // 8
                covered = width * height - 3 * width
                runs = bytearray()
                made = 0
                while made < covered:
                    count = min(rand.choice((1, 2, 7, 100, 255, 255)), covered - made)
                    colour = bytes(rand.randrange(256) for _ in range(bpp))
                    if runs and bytes(runs[-bpp - 1:-1]) == colour and runs[-1] < 255:
                        colour = bytes([(colour[0] + 1) % 256]) + colour[1:]
                    runs += colour + bytes([count])
                    made += count
                self.write("w.QMG", qmg_bytes(depth, width, height, runs))
                pixels = bytearray()
                for at in range(0, len(runs), bpp + 1):
                    pixels += bytes(runs[at:at + bpp]) * runs[at + bpp]
                pixels += bytes(width * height * bpp - len(pixels))
                row = width * bpp
                rows = [bytes(pixels[y * row:(y + 1) * row]) for y in range(height)]
                table = bytes(range(256)) * 4 if depth == 8 else b""
                self.assertSucceeds("decode", "-f", "w.QMG")
                got = self.read("w.BMP")
                want = bmp_bytes(width, height, depth, rows, table, 256 if depth == 8 else 0)
                self.assertEqual(len(got), len(want))
                self.assertTrue(got == want, "the BMP differs")
                self.assertSucceeds("encode", "-f", "-o", "again.QMG", "w.BMP")
                # The uncovered rows come back as runs of zero.
                zero = bytes(bpp)
                tail = bytearray()
                left = 3 * width
                while left:
                    tail += zero + bytes([min(255, left)])
                    left -= min(255, left)
                self.assertTrue(self.read("again.QMG") == self.read("w.QMG") + bytes(tail),
                                "the QMG encoded back differs")

    def test_output_folder_missing(self):
        # One line that names the folder, for the whole run, and nothing
        # read or written; a folder missing from -o's path shows in the path.
        self.red4x4("a.QMG")
        self.red4x4("b.QMG")
        for jobs in (["-j", "1"], ["-j", "4"]):
            with self.subTest(jobs=jobs):
                code, out, err = self.tool("decode", *jobs, "-d", "nowhere", "a.QMG", "b.QMG",
                                           "missing.QMG")
                self.assertEqual((code, out), (1, ""))
                self.assertEqual(err, "File Not Found : at open write folder [nowhere]\n")
        code, _, err = self.tool("decode", "-o", "nowhere/a.BMP", "a.QMG")
        self.assertEqual((code, err), (1, "File Not Found : at open write file [nowhere/a.BMP]\n"))
        self.assertEqual(self.listing(), ["a.QMG", "b.QMG"])

    def test_folder_as_input(self):
        os.mkdir(self.path("d.QMG"))
        code, _, err = self.tool("decode", "d.QMG")
        self.assertEqual((code, err), (1, "File Not Found : at open d.QMG \n"))


def table_entries(count):
    return b"".join(bytes((i & 255, 2 * i & 255, 3 * i & 255, 0x40 | (i & 0x3F))) for i in range(count))


class Encode(ToolCase):
    def test_refusals(self):
        row8 = bytes(4)
        row24 = bytes(12)
        good8 = dict(width=4, height=4, depth=8, rows=[row8] * 4, table=table_entries(2))
        cases = {
            "short.bmp": (b"BM" + bytes(20), "Error : BMP header size error"),
            "text.bmp": (b"hello, this is not a picture" * 3, "Error : BMP ID error"),
            "core.bmp": (bmp_bytes(4, 4, 24, [row24] * 4, info_size=40)[:14]
                         + struct.pack("<IHHHH", 12, 4, 4, 1, 24) + bytes(48),
                         "Error : BMP info header error: biSize 12"),
            "planes.bmp": (bmp_bytes(4, 4, 24, [row24] * 4, planes=3), "Error : BMP planes error"),
            "depth16.bmp": (bmp_bytes(4, 4, 16, [bytes(8)] * 4),
                            "Error : BMP depth error: 16 bits"),
            "depth1.bmp": (bmp_bytes(32, 4, 1, [bytes(4)] * 4, bit_count=1),
                           "Error : BMP depth error: 1 bits"),
            "rle8.bmp": (bmp_bytes(**good8, compression=1), "Error : BMP compression error"),
            "width6.bmp": (bmp_bytes(6, 4, 24, [bytes(20)] * 4),
                           "Error : BMP size error: width 6 is not a multiple of 4"),
            "height3.bmp": (bmp_bytes(4, 3, 8, [row8] * 3, table=table_entries(1)),
                            "Error : BMP size error: height 3 is not a multiple of 4"),
            "colours.bmp": (bmp_bytes(**dict(good8, table=table_entries(257))),
                            "Error : BMP colour table error: 257 colours"),
            "offset.bmp": (bmp_bytes(**good8, clr_used=0), "Error : BMP data offset error"),
            "cut.bmp": (bmp_bytes(**good8)[:-1], "Error : BMP data size error"),
        }
        for name, (data, _) in cases.items():
            self.write(name, data)
        code, out, err = self.tool("encode", *cases)
        self.assertEqual((code, out), (1, ""))
        lines = err.splitlines()
        self.assertEqual(len(lines), len(cases), err)
        for line, (name, (_, start)) in zip(lines, cases.items()):
            self.assertTrue(line.startswith(start), (line, start))
            self.assertTrue(line.endswith(" [%s]" % name), line)
        self.assertEqual(self.listing(), sorted(cases))

    def test_forms_that_are_read(self):
        # Top-down, a V5 header, bytes between table and pixels, a table of
        # 3 entries padded with zero entries (fourth bytes kept).
        rows8 = [bytes([0, 1, 2, 1]), bytes([2] * 4), bytes([1] * 4), bytes([0] * 4)]
        table = table_entries(3)
        self.write("p.bmp", bmp_bytes(4, 4, 8, rows8, table=table, top_down=True, info_size=124,
                                      gap=b"\xee" * 10))
        rows24 = [bytes([i, 255 - i, 7] * 4) for i in range(8)]
        self.write("t.bmp", bmp_bytes(4, 8, 24, rows24, top_down=True))
        self.write("u.bmp", bmp_bytes(4, 8, 24, rows24, top_down=False, gap=b"\0\0"))
        self.assertSucceeds("encode", "p.bmp", "t.bmp", "u.bmp")
        self.assertEqual(self.read("t.QMG"), self.read("u.QMG"))
        qmg = self.read("p.QMG")
        self.assertEqual(qmg[:12], struct.pack("<BBBBII", 8, 0, 0, 0, 1, 1))
        self.assertEqual(qmg[12:1036], table + bytes(1024 - len(table)))
        self.assertEqual(qmg[1036:], bytes([0, 1, 1, 1, 2, 1, 1, 1, 2, 4, 1, 4, 0, 4]))

        os.mkdir(self.path("back"))
        self.assertSucceeds("decode", "-d", "back", "p.QMG", "t.QMG")
        _, pixels = pixels_of(self.path("back/p.BMP"))
        colour = [(0, 0, 0), (3, 2, 1), (6, 4, 2)]  # red, green, blue of the entries
        self.assertEqual(pixels, [colour[v] for row in rows8 for v in row])
        _, pixels = pixels_of(self.path("back/t.BMP"))
        self.assertEqual(pixels, [(7, 255 - i, i) for i in range(8) for _ in range(4)])

    def test_existing_output_and_o(self):
        self.write("a.bmp", bmp_bytes(4, 4, 24, [bytes(12)] * 4))
        self.write("a.QMG", b"old")
        code, _, err = self.tool("encode", "a.bmp")
        self.assertEqual((code, err), (1, "Error : output file exists, -f replaces it [a.QMG]\n"))
        self.assertEqual(self.read("a.QMG"), b"old")
        self.assertSucceeds("encode", "-f", "a.bmp")
        self.assertSucceeds("encode", "-o", "other.qmg", "a.bmp")
        self.assertEqual(self.read("a.QMG"), self.read("other.qmg"))
        self.assertEqual(self.listing(), ["a.QMG", "a.bmp", "other.qmg"])


class Info(ToolCase):
    def test_lines_and_failures(self):
        self.red4x4("a.QMG")
        self.write("odd.QMG", qmg_bytes(8, 8, 4, [3, 20, 4]))
        self.write("short.QMG", b"\x08\0\0")
        code, out, err = self.tool("info", "a.QMG", "short.QMG", "odd.QMG")
        self.assertEqual(code, 1)
        self.assertEqual(out, "a.QMG: 24 bits, 4 x 4, 1 run records, 16 of 16 pixels covered; "
                              "decodes whole\n"
                              "odd.QMG: 8 bits, 8 x 4, 1 run records, 20 of 32 pixels covered; "
                              "a partial record of 1 bytes ignored, 12 pixels left uncovered "
                              "(zero)\n")
        self.assertEqual(err, "Error : header size error [short.QMG]\n")
        self.assertEqual(self.tool("info", "a.QMG")[0], 0)


class Corpus(ToolCase):
    """Every file of tests/data/good and tests/data/bad has the outcome that
    its manifest names, in decode and in info."""

    def check_folder(self, kind):
        folder = os.path.join(ARGS.data, kind)
        manifest = read_manifest(folder)
        self.assertTrue(manifest)
        for name, (outcome, rest) in sorted(manifest.items()):
            with self.subTest(file=name):
                source = os.path.join(folder, name)
                target = self.path(name + ".BMP")
                code, out, err = run(["decode", "-o", target, source], self.dir)
                info_code, info_out, info_err = run(["info", source], self.dir)
                if outcome == "ok":
                    fields = rest.split(" ")
                    depth, width, height, records, covered, partial, cut = fields[:7]
                    self.assertEqual((code, out, err), (0, "", ""))
                    with open(target, "rb") as f:
                        self.assertEqual(fnv1a64(f.read()), fields[8])
                    self.assertEqual(info_code, 0)
                    area = int(width) * int(height)
                    self.assertTrue(info_out.startswith(
                        "%s: %s bits, %s x %s, %s run records, %s of %d pixels covered; " %
                        (source, depth, width, height, records, covered, area)), info_out)
                    self.assertEqual("partial record" in info_out, partial == "1")
                    self.assertEqual("runs cut" in info_out, cut == "1")
                    self.assertEqual("uncovered" in info_out, int(covered) < area)
                else:
                    detail = rest.split(" ", 1)[1]
                    line = "Error : %s [%s]\n" % (detail, source)
                    self.assertEqual((code, out, err), (1, "", line))
                    self.assertFalse(os.path.exists(target))
                    self.assertEqual((info_code, info_out, info_err), (1, "", line))
        # Nothing but the outputs: no temporary file is left behind.
        outputs = sorted(n + ".BMP" for n, (o, _) in manifest.items() if o == "ok")
        self.assertEqual(self.listing(), outputs)

    def test_good(self):
        self.check_folder("good")

    def test_bad(self):
        self.check_folder("bad")


class RoundTrip(ToolCase):
    """Pictures written by Pillow, encoded, decoded and read back by Pillow:
    the same pixels; and decode then encode gives the same QMG bytes."""

    def test_both_depths(self):
        names = []
        seed = 0
        for depth in (8, 24):
            for kind in ("flat", "mixed", "noise"):
                for width, height in ((4, 4), (64, 48), (300, 20), (1024, 8)):
                    seed += 1
                    name = "%s_%d_%dx%d" % (kind, depth, width, height)
                    random_picture(depth, width, height, kind, seed).save(self.path(name + ".bmp"))
                    names.append(name)
        self.assertSucceeds("encode", *[n + ".bmp" for n in names])
        os.mkdir(self.path("back"))
        self.assertSucceeds("decode", "-d", "back", *[n + ".QMG" for n in names])
        os.mkdir(self.path("again"))
        self.assertSucceeds("encode", "-d", "again", *["back/%s.BMP" % n for n in names])
        for name in names:
            with self.subTest(picture=name), \
                    Image.open(self.path("back", name + ".BMP")) as image, \
                    Image.open(self.path(name + ".bmp")) as original:
                self.assertSamePixels(image, original)
                self.assertEqual(image.mode, "P" if "_8_" in name else "RGB")
                self.assertEqual(self.read("again/%s.QMG" % name), self.read(name + ".QMG"))


    def test_pictures_of_some_megabytes(self):
        # Large enough that the decoded picture gets memory of its own.
        rand = random.Random(7)
        pictures = {
            "big24.bmp": Image.frombytes("RGB", (2048, 1024), rand.randbytes(2048 * 1024 * 3)),
            "big8.bmp": Image.frombytes("P", (4096, 1024), bytes(
                rand.choice(b"\x00\x07\xff") for _ in range(4096)) * 1024),
        }
        pictures["big8.bmp"].putpalette(bytes(range(256)) * 3)
        for name, image in pictures.items():
            image.save(self.path(name))
        self.assertSucceeds("encode", *pictures)
        os.mkdir(self.path("back"))
        self.assertSucceeds("decode", "-d", "back", "big24.QMG", "big8.QMG")
        for name in pictures:
            with self.subTest(picture=name), \
                    Image.open(self.path("back", name.replace(".bmp", ".BMP"))) as back:
                self.assertSamePixels(back, pictures[name])


class Progress(ToolCase):
    def test_indicator_only_on_a_terminal(self):
        for i in range(3):
            self.red4x4("p%d.QMG" % i)
        # stderr a pipe: nothing but the failure line.
        code, _, err = self.tool("decode", "p0.QMG", "gone.QMG", "p1.QMG", "p2.QMG")
        self.assertEqual((code, err), (1, "File Not Found : at open gone.QMG \n"))
        for i in range(3):
            os.remove(self.path("p%d.BMP" % i))

        # stderr a terminal: "N of M files", erased at the end, and the
        # failure line whole on a line of its own.
        master, slave = pty.openpty()
        try:
            code, _, _ = run(["decode", "p0.QMG", "gone.QMG", "p1.QMG", "p2.QMG"], self.dir,
                             stderr=slave)
            os.close(slave)
            slave = None
            seen = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
        finally:
            os.close(master)
            if slave is not None:
                os.close(slave)
        text = seen.decode().replace("\r\n", "\n")
        self.assertEqual(code, 1)
        self.assertIn("of 4 files", text)
        self.assertIn("4 of 4 files", text)
        self.assertIn("\rFile Not Found : at open gone.QMG \n", text)
        # Erased: the last thing on the line is the blanking.
        last = text.rsplit("4 of 4 files", 1)[1]
        self.assertEqual(last.replace(" ", ""), "\r\r")

        # One file: no indicator even on a terminal.
        master, slave = pty.openpty()
        run(["decode", "-f", "p0.QMG"], self.dir, stderr=slave)
        os.close(slave)
        try:
            leftover = os.read(master, 4096)
        except OSError:
            leftover = b""
        os.close(master)
        self.assertEqual(leftover, b"")


class Failures(ToolCase):
    """Full disks and read-only folders leave nothing behind (needs mount,
    that is root; skipped otherwise)."""

    def mount(self, *args):
        target = args[-1]
        os.makedirs(target, exist_ok=True)
        result = subprocess.run(["mount"] + list(args), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        if result.returncode != 0:
            self.skipTest("mount is not allowed here")
        self.addCleanup(subprocess.run, ["umount", target])

    def test_disk_full(self):
        self.mount("-t", "tmpfs", "-o", "size=64k", "tmpfs", self.path("full"))
        # 256 x 256 x 3 bytes do not fit into 64 KiB; the small one does.
        self.write("big.QMG", qmg_bytes(24, 256, 256, [1, 2, 3, 255] * 258))
        self.red4x4("small.QMG")
        code, _, err = self.tool("decode", "-d", "full", "big.QMG", "small.QMG")
        self.assertEqual((code, err), (1, "File Write Error : at write file [full/big.BMP]\n"))
        self.assertEqual(sorted(os.listdir(self.path("full"))), ["small.BMP"])

        self.write("big.bmp", bmp_bytes(256, 256, 24, [os.urandom(768) for _ in range(256)]))
        code, _, err = self.tool("encode", "-d", "full", "big.bmp")
        self.assertEqual((code, err), (1, "File Write Error : at write file [full/big.QMG]\n"))
        self.assertEqual(sorted(os.listdir(self.path("full"))), ["small.BMP"])

    def test_files_of_one_number_on_two_volumes(self):
        # The first file on each of two new tmpfs mounts has the same inode:
        # only the volume tells the source from the output.
        for name in ("one", "two"):
            self.mount("-t", "tmpfs", "-o", "size=1m", "tmpfs", self.path(name))
        self.red4x4("one/a.QMG")
        self.write("two/a.BMP", b"old")
        self.assertEqual(os.stat(self.path("one/a.QMG")).st_ino,
                         os.stat(self.path("two/a.BMP")).st_ino)
        self.assertSucceeds("decode", "-f", "-o", "two/a.BMP", "one/a.QMG")
        self.assertEqual(pixels_of(self.path("two/a.BMP")), ((4, 4), [(255, 0, 0)] * 16))
        # And into that folder beside a second input there: two outputs.
        self.write("two/b.QMG", qmg_bytes(24, 4, 4, [0, 255, 0, 16]))
        self.assertSucceeds("decode", "-f", "-d", "two", "one/a.QMG", "two/b.QMG")
        self.assertEqual(sorted(os.listdir(self.path("two"))), ["a.BMP", "b.BMP", "b.QMG"])

    def test_jobs_beside_a_file_that_fills_the_disk(self):
        # A 1 MiB disk, one picture of 3 MiB first among 200 small ones, 8
        # at once: the large one's temporary file fills the disk beneath the
        # small ones being written beside it, and each of those is
        # converted again alone, as -j 1 would have converted it. Only the
        # large one fails, as with -j 1.
        self.mount("-t", "tmpfs", "-o", "size=1m", "tmpfs", self.path("small"))
        self.write("in/big.QMG", flat_qmg(1024, 1024))
        names = ["in/big.QMG"]
        for i in range(200):
            names.append("in/p%03d.QMG" % i)
            self.red4x4(names[-1])
        for jobs in ("8", "1"):
            with self.subTest(jobs=jobs):
                code, out, err = self.tool("decode", "-j", jobs, "-d", "small", *names)
                outputs = sorted(os.listdir(self.path("small")))
                for name in outputs:
                    os.remove(self.path("small", name))
                self.assertEqual((code, out, err),
                                 (1, "", "File Write Error : at write file [small/big.BMP]\n"))
                self.assertEqual(outputs, ["p%03d.BMP" % i for i in range(200)])

    def test_read_only_folder(self):
        os.makedirs(self.path("rw"))
        self.mount("--bind", self.path("rw"), self.path("ro"))
        subprocess.run(["mount", "-o", "remount,bind,ro", self.path("ro")], check=True)
        self.red4x4("a.QMG")
        code, _, err = self.tool("decode", "-d", "ro", "a.QMG")
        self.assertEqual((code, err), (1, "File Not Found : at open write file [ro/a.BMP]\n"))
        self.assertEqual(os.listdir(self.path("rw")), [])


def node_type(path):
    """What is at `path`, not following a link: the name of its kind."""
    try:
        mode = os.lstat(path).st_mode
    except FileNotFoundError:
        return "missing"
    for test, name in ((stat.S_ISLNK, "symlink"), (stat.S_ISREG, "file"), (stat.S_ISDIR, "folder"),
                       (stat.S_ISFIFO, "fifo"), (stat.S_ISCHR, "device")):
        if test(mode):
            return name
    return "other"


def read_to_the_end(reader, fifo):
    """What `reader`, a process reading the FIFO `fifo`, got, once the writer
    has ended. A reader that never sees its end, because nothing opened the
    FIFO for writing or the writer left it open, is given one: the test
    goes on within seconds, and fails on what was received."""
    try:
        return reader.communicate(timeout=5)[0]
    except subprocess.TimeoutExpired:
        pass
    try:
        os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
    except OSError:
        pass
    try:
        return reader.communicate(timeout=10)[0]
    except subprocess.TimeoutExpired:
        reader.kill()
        return reader.communicate()[0]


def temporary_files(folder):
    return [n for n in os.listdir(folder) if n.startswith(".qmg~")]


def flat_qmg(width, height):
    """A large 24-bit picture in a small file: runs of 255 pixels."""
    pixels = width * height
    runs = [10, 20, 30, 255] * (pixels // 255) + [10, 20, 30, pixels % 255]
    return qmg_bytes(24, width, height, runs)


class Targets(ToolCase):
    """An output that exists and is no regular file is never replaced: a
    device or FIFO is written straight through, a link is followed, a
    folder or a dangling link is refused. -f changes only what happens to
    regular files."""

    def decode_onto_device(self, *args):
        """Runs qmgtool with args in a private mount namespace whose tmpfs
        "dev" holds a node like /dev/null, so that no device of the machine
        is at stake. Returns the exit status, stderr, the node's kind
        afterwards and the names in "dev"."""
        os.makedirs(self.path("dev"), exist_ok=True)
        base = self.path("device")
        script = ('mount -t tmpfs -o size=1m tmpfs dev && mknod dev/null c 1 3 || exit 99; '
                  '"$@" 2>"$0.err"; echo $? >"$0.code"; '
                  'stat -c %F dev/null >"$0.kind"; ls -A dev >"$0.list"')
        try:
            result = subprocess.run(["unshare", "-m", "sh", "-c", script, base, ARGS.tool]
                                    + list(args), cwd=self.dir, stderr=subprocess.DEVNULL,
                                    timeout=120)
        except FileNotFoundError:
            self.skipTest("no unshare here")
        if result.returncode != 0:
            self.skipTest("no private mount namespace with a tmpfs and a device node here "
                          "(unshare -m, mount and mknod need root)")

        def read(suffix):
            with open(base + suffix, encoding="utf-8") as f:
                return f.read()

        return int(read(".code")), read(".err"), read(".kind").strip(), read(".list").split()

    def test_table(self):
        """(kind of output) x (without, with -f): exit status, line, the
        node's kind afterwards, and where the picture went."""
        self.red4x4("a.QMG")
        self.assertSucceeds("decode", "-o", "expected.bmp", "a.QMG")
        picture = self.read("expected.bmp")

        def fifo(name):
            os.mkfifo(self.path(name))

        def link_to_file(name):
            self.write("linked/real.bmp", b"old")
            os.chmod(self.path("linked/real.bmp"), 0o640)
            os.symlink("linked/real.bmp", self.path(name))

        def dangling(name):
            os.symlink("nowhere/none.bmp", self.path(name))

        def folder(name):
            os.mkdir(self.path(name))

        def regular(name):
            self.write(name, b"old")
            os.chmod(self.path(name), 0o604)

        for force in ([], ["-f"]):
            with self.subTest(kind="device", force=force):
                self.assertEqual(self.decode_onto_device("decode", *force, "-o", "dev/null",
                                                         "a.QMG"),
                                 (0, "", "character special file", ["null"]))

        exists = "Error : output file exists, -f replaces it [out.bmp]\n"
        refused = "Error : output cannot be replaced [out.bmp]\n"
        # kind, make, (code, line) without -f, (code, line) with -f, kind after
        cases = [
            ("fifo", fifo, (0, ""), (0, ""), "fifo"),
            ("symlink", link_to_file, (1, exists), (0, ""), "symlink"),
            ("dangling symlink", dangling, (1, refused), (1, refused), "symlink"),
            ("folder", folder, (1, refused), (1, refused), "folder"),
            ("regular", regular, (1, exists), (0, ""), "file"),
        ]
        for kind, make, plain, forced, after in cases:
            for force, expected in (([], plain), (["-f"], forced)):
                with self.subTest(kind=kind, force=force):
                    for name in os.listdir(self.dir):
                        if name not in ("a.QMG", "expected.bmp", "dev"):
                            target = self.path(name)
                            if os.path.isdir(target) and not os.path.islink(target):
                                shutil.rmtree(target)
                            else:
                                os.remove(target)
                    make("out.bmp")
                    received = []
                    reader = None
                    if kind == "fifo":
                        reader = subprocess.Popen(["cat", self.path("out.bmp")],
                                                  stdout=subprocess.PIPE)
                    code, _, err = self.tool("decode", *force, "-o", "out.bmp", "a.QMG")
                    if reader:
                        received.append(read_to_the_end(reader, self.path("out.bmp")))
                    self.assertEqual((code, err), expected)
                    self.assertEqual(node_type(self.path("out.bmp")), after)
                    self.assertEqual(temporary_files(self.dir), [])
                    if kind == "fifo":
                        self.assertEqual(received, [picture])
                    if kind == "symlink":
                        real = self.path("linked/real.bmp")
                        self.assertEqual(os.readlink(self.path("out.bmp")), "linked/real.bmp")
                        with open(real, "rb") as f:
                            self.assertEqual(f.read(), picture if code == 0 else b"old")
                        self.assertEqual(stat.S_IMODE(os.stat(real).st_mode), 0o640)
                        self.assertEqual(temporary_files(self.path("linked")), [])
                    if kind == "dangling symlink":
                        self.assertFalse(os.path.exists(self.path("nowhere")))
                    if kind == "folder":
                        self.assertEqual(os.listdir(self.path("out.bmp")), [])
                    if kind == "regular":
                        self.assertEqual(self.read("out.bmp"), picture if code == 0 else b"old")
                        self.assertEqual(stat.S_IMODE(os.stat(self.path("out.bmp")).st_mode),
                                         0o604)

    def test_replacing_keeps_set_id_and_sticky_bits(self):
        """-f keeps every permission bit of the file it replaces; also for a
        user who owns the file but may not keep set-id bits through a write
        (the system clears them then), since they are given again once the
        bytes are written. Set-group-ID only for a group that the user is
        in, as the system allows."""
        self.red4x4("a.QMG")
        modes = (0o4755, 0o2755, 0o1644, 0o6711, 0o604)
        for mode in modes:
            with self.subTest(mode=oct(mode)):
                self.write("out.BMP", b"old")
                os.chmod(self.path("out.BMP"), mode)
                self.assertSucceeds("decode", "-f", "-o", "out.BMP", "a.QMG")
                self.assertEqual(oct(stat.S_IMODE(os.stat(self.path("out.BMP")).st_mode)), oct(mode))
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("not root, or no setpriv: no other user to run qmgtool as")
        # As nobody, in a folder of nobody's, replacing nobody's files.
        os.chmod(self.dir, 0o755)
        os.mkdir(self.path("theirs"))
        os.chown(self.path("theirs"), 65534, 65534)
        for mode in modes:
            with self.subTest(user="nobody", mode=oct(mode)):
                target = self.write("theirs/out.BMP", b"old")
                os.chown(target, 65534, 65534)
                os.chmod(target, mode)
                result = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534",
                                         "--clear-groups", ARGS.tool, "decode", "-f", "-o",
                                         target, self.path("a.QMG")], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, timeout=60)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(os.stat(target).st_size, 54 + 48)
                self.assertEqual(oct(stat.S_IMODE(os.stat(target).st_mode)), oct(mode))

    def test_the_source_is_never_its_own_output(self):
        # A QMG file named like its output, and a second name of it.
        self.red4x4("pics/a.BMP")
        os.link(self.path("pics/a.BMP"), self.path("other.bmp"))
        original = self.read("pics/a.BMP")
        code, _, err = self.tool("decode", "-f", "pics/a.BMP")
        self.assertEqual((code, err), (1, "Error : output is the source itself [pics/a.BMP]\n"))
        code, _, err = self.tool("decode", "-f", "-o", "other.bmp", "pics/a.BMP")
        self.assertEqual((code, err), (1, "Error : output is the source itself [other.bmp]\n"))
        self.assertEqual(self.read("pics/a.BMP"), original)

    def test_two_inputs_one_output(self):
        self.red4x4("a/p.QMG")
        self.write("b/p.QMG", qmg_bytes(24, 4, 4, [0, 255, 0, 16]))
        self.red4x4("c/q.QMG")
        os.mkdir(self.path("out"))
        code, _, err = self.tool("decode", "-f", "-d", "out", "a/p.QMG", "b/p.QMG", "c/q.QMG")
        self.assertEqual((code, err), (1, "Error : output file [out/p.BMP] already made from "
                                          "[a/p.QMG] [b/p.QMG]\n"))
        self.assertEqual(pixels_of(self.path("out/p.BMP"))[1], [(255, 0, 0)] * 16)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["p.BMP", "q.BMP"])


class Streams(ToolCase):
    """Standard input and output, inputs that are not regular files, and
    headers read before the rest."""

    def test_standard_output_and_input(self):
        self.red4x4("a.QMG")
        self.assertSucceeds("decode", "-o", "a.BMP", "a.QMG")
        with open(self.path("a.QMG"), "rb") as source:
            result = subprocess.run([ARGS.tool, "decode", "-o", "-", "-"], stdin=source,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, self.read("a.BMP"))
        # Through a pipe, whose size is known only at its end.
        result = subprocess.run([ARGS.tool, "encode", "-o", "b.QMG", "-"], cwd=self.dir,
                                input=self.read("a.BMP"), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(self.read("b.QMG"), self.read("a.QMG"))
        result = subprocess.run([ARGS.tool, "info", "-"], input=b"\x10" + bytes(20),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (1, b"Error : header ID error [-]\n"))
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.BMP", "a.QMG", "b.QMG"])

    def test_dev_stdout_is_written_through(self):
        # /dev/stdout is a link to the pipe: followed, and written in place.
        self.red4x4("a.QMG")
        self.assertSucceeds("decode", "-o", "a.BMP", "a.QMG")
        result = subprocess.run([ARGS.tool, "decode", "-o", "/dev/stdout", "a.QMG"], cwd=self.dir,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, self.read("a.BMP"))
        self.assertEqual(node_type("/dev/stdout"), "symlink")

    def test_standard_output_on_a_terminal_is_a_usage_error(self):
        # thumbnail's OUT.png of "-" is standard output too.
        self.red4x4("a.QMG")
        for args in (["decode", "-o", "-", "a.QMG"], ["thumbnail", "-s", "8", "a.QMG", "-"]):
            with self.subTest(args=args):
                master, slave = pty.openpty()
                result = subprocess.run([ARGS.tool] + args, cwd=self.dir, stdout=slave,
                                        stderr=subprocess.PIPE, timeout=60)
                os.close(slave)
                os.close(master)
                self.assertEqual(result.returncode, 2)
                self.assertTrue(result.stderr.startswith(
                    b"qmgtool: the output - (standard output) is a terminal"), result.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.QMG"])

    def test_standard_output_that_cannot_be_written(self):
        self.red4x4("a.QMG")
        for args in (["info", "a.QMG"], ["decode", "-o", "-", "a.QMG"], ["--help"]):
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                result = subprocess.run([ARGS.tool] + args, cwd=self.dir, stdout=full,
                                        stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(result.returncode, 1)
                lines = result.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("File Write Error : at write"), lines)

    def test_fifo_and_device_inputs_are_refused_at_once(self):
        self.red4x4("a.QMG")
        os.mkfifo(self.path("f.QMG"))
        self.red4x4("c.QMG")
        # Nobody writes to the FIFO: an ordinary open would wait for ever.
        code, out, err = self.tool("info", "a.QMG", "f.QMG", "/dev/zero", "c.QMG")
        self.assertEqual(code, 1)
        self.assertEqual(out.count("\n"), 2)
        self.assertEqual(err, "Error : not a regular file [f.QMG]\n"
                              "Error : not a regular file [/dev/zero]\n")

    def test_bad_header_refused_before_the_rest_is_read(self):
        # 3 GiB, sparse: a depth of 16 and nothing else.
        path = self.path("huge.QMG")
        with open(path, "wb") as f:
            f.write(b"\x10" + bytes(11))
            f.truncate(3 << 30)
        if not os.path.exists("/usr/bin/time"):
            self.skipTest("no GNU time (/usr/bin/time) to read the peak memory with")
        for args in (["info"], ["decode"]):
            result = subprocess.run(["/usr/bin/time", "-f", "%M"] + [ARGS.tool] + args + [path],
                                    cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    timeout=120)
            lines = result.stderr.decode().splitlines()
            self.assertEqual(result.returncode, 1, lines)
            self.assertEqual(lines[0], "Error : header ID error [%s]" % path)
            # Peak memory in KiB: far below the file's 3 GiB.
            self.assertLess(int(lines[-1]), 512 * 1024, lines)


class Names(ToolCase):
    """Names as long as the file system allows, long paths, and names with
    control bytes in the error lines."""

    def test_name_lengths(self):
        self.red4x4("a.QMG")
        self.assertSucceeds("decode", "-o", "expected.bmp", "a.QMG")
        deep = os.path.join(*["d%03d" % i + "x" * 96 for i in range(38)])  # 3,837 bytes
        os.makedirs(self.path(deep))
        # (folder, name length, outcome)
        cases = [("", 245, 0), ("", 250, 0), ("", 255, 0), ("", 256, 1),
                 (deep[:1100 - 1].rsplit("/", 1)[0], 200, 0), (deep, 80, 0)]
        for folder, length, expected in cases:
            with self.subTest(folder=len(folder), length=length):
                name = os.path.join(folder, "n" * (length - 4) + ".bmp")
                code, _, err = self.tool("decode", "-o", name, "a.QMG")
                self.assertEqual(code, expected, err)
                where = self.path(folder)
                self.assertEqual(temporary_files(where), [])
                if expected == 0:
                    self.assertEqual(err, "")
                    self.assertEqual(self.read(name), self.read("expected.bmp"))
                    os.remove(self.path(name))
                else:
                    self.assertTrue(err.startswith("File Not Found : at open write file ["), err)
                    self.assertEqual(err.count("\n"), 1)
        # An input whose own name is the longest: its output has as long a name.
        long_source = "s" * 251 + ".QMG"
        shutil.copy(self.path("a.QMG"), self.path(long_source))
        self.assertSucceeds("decode", long_source)
        self.assertEqual(self.read("s" * 251 + ".BMP"), self.read("expected.bmp"))

    def test_a_shortened_path_is_followed_by_the_whole_name(self):
        # A detail holds a path whole, and then names the file itself; a path
        # too long for the detail is shortened in its middle, and the whole
        # name of the file follows in brackets.
        self.red4x4("a.QMG")
        long_source = "s" * 1200 + ".QMG"
        long_target = os.path.join("missing", "t" * 1200 + ".bmp")
        cases = [  # (arguments, the whole line or its start, the file named after it)
            (["info", "missing.QMG"], "File Not Found : at open missing.QMG ", None),
            (["info", long_source], "File Not Found : at open " + "s" * 100, long_source),
            (["decode", "-o", "missing/a.bmp", "a.QMG"],
             "File Not Found : at open write file [missing/a.bmp]", None),
            (["decode", "-o", long_target, "a.QMG"],
             "File Not Found : at open write file [missing/" + "t" * 100, "a.QMG"),
        ]
        for args, start, named in cases:
            with self.subTest(args=[arg[:20] for arg in args]):
                code, _, err = self.tool(*args)
                self.assertEqual(code, 1)
                if named is None:
                    self.assertEqual(err, start + "\n")
                else:
                    self.assertTrue(err.startswith(start), err[:200])
                    text, _, rest = err.partition(" [" + named + "]")
                    self.assertEqual(rest, "\n", err[-200:])
                    self.assertIn("...", text)
                    self.assertLess(len(text), 1100)

    def test_control_bytes_are_escaped(self):
        self.red4x4("a.QMG")
        self.write("x.BMP", b"")
        names = ["line\nbreak.QMG", "\x1b[31mred.QMG", "tab\there.QMG", "del\x7fete.QMG"]
        code, _, err = self.tool("info", *names)
        self.assertEqual(code, 1)
        self.assertEqual(err, "File Not Found : at open line\\x0Abreak.QMG \n"
                              "File Not Found : at open \\x1B[31mred.QMG \n"
                              "File Not Found : at open tab\\x09here.QMG \n"
                              "File Not Found : at open del\\x7Fete.QMG \n")
        # Files that exist and fail: the name in the " [file]" that ends the
        # line, after a detail of its own, and after a detail whose long
        # path was shortened.
        self.write("bad\x1b[31m.QMG", b"\x10" + bytes(11))
        self.write("x" * 200 + "\x7f.QMG", b"\x10" + bytes(11))
        code, _, err = self.tool("info", "bad\x1b[31m.QMG", "x" * 200 + "\x7f.QMG")
        self.assertEqual(code, 1)
        self.assertEqual(err, "Error : header ID error [bad\\x1B[31m.QMG]\n"
                              "Error : header ID error [%s\\x7F.QMG]\n" % ("x" * 200))
        long_target = os.path.join("missing\x1b", "t" * 1200 + "\x7f.bmp")
        code, _, err = self.tool("decode", "-o", long_target, "bad\x1b[31m.QMG")
        self.assertEqual(code, 1)
        self.assertEqual(err, "Error : header ID error [bad\\x1B[31m.QMG]\n")
        self.red4x4("ok\x1b.QMG")
        code, _, err = self.tool("decode", "-o", long_target, "ok\x1b.QMG")
        self.assertEqual(code, 1)
        self.assertTrue(err.startswith("File Not Found : at open write file [missing\\x1B/"), err)
        self.assertTrue(err.endswith(" [ok\\x1B.QMG]\n"), err)
        self.assertNotIn("\x1b", err)
        self.assertNotIn("\x7f", err)
        code, _, err = self.tool("decode", "-o", "x.BMP", "a.QMG", "-\n")
        self.assertEqual(code, 2)
        self.assertEqual(err.count("\n"), 2, err)
        self.assertIn("\\x0A", err)


def watch(process, found, seconds=60):
    """Calls found() until it gives something or the process ends, for at
    most `seconds`: a process that does neither (one that spins) is killed,
    and the test fails then rather than at CTest's limit."""
    deadline = time.monotonic() + seconds
    seen = found()
    while not seen and process.poll() is None:
        if time.monotonic() > deadline:
            process.kill()
            process.communicate()
            raise AssertionError("qmgtool neither ended nor got there in %d s" % seconds)
        seen = found()
    return seen


def finish(process, seconds=60):
    """The end of `process`, waited for at most `seconds`; one still running
    then is killed and the test fails."""
    try:
        return process.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise AssertionError("qmgtool did not end within %d s" % seconds) from None


class Signals(ToolCase):
    """An interrupt during a write removes the temporary file and ends the
    program as the signal would; the old output stays as it was."""

    def test_signals_mid_write(self):
        # 8192 x 8192 at 24 bits: a BMP of 192 MiB from a file of 1 MiB.
        self.write("big.QMG", flat_qmg(8192, 8192))
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name):
                self.write("out.BMP", b"old")
                process = subprocess.Popen([ARGS.tool, "decode", "-f", "-o", "out.BMP",
                                            "big.QMG"], cwd=self.dir,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                seen = watch(process, lambda: temporary_files(self.dir))
                if seen:
                    process.send_signal(signal.SIGSTOP)
                    # Stopped with its temporary file there: in the middle.
                    still = temporary_files(self.dir)
                    process.send_signal(number)
                    process.send_signal(signal.SIGCONT)
                finish(process)
                self.assertTrue(seen and still, "the write ended before it was seen")
                # As the shell shows it: 128 + N.
                self.assertEqual(process.returncode, -number)
                self.assertEqual(temporary_files(self.dir), [])
                self.assertEqual(self.read("out.BMP"), b"old")

    def test_interrupt_after_a_finished_output(self):
        # The first output is complete and its temporary file gone when the
        # interrupt comes during the second: the program still ends at once
        # as the signal would, with the first output whole, the second's
        # temporary file removed and the old second output as it was.
        self.red4x4("a.QMG")
        self.write("big.QMG", flat_qmg(8192, 8192))
        self.write("big.BMP", b"old")
        process = subprocess.Popen([ARGS.tool, "decode", "-f", "-j", "1", "a.QMG", "big.QMG"],
                                   cwd=self.dir, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        seen = watch(process, lambda: os.path.exists(self.path("a.BMP")) and
                     temporary_files(self.dir))
        if seen:
            process.send_signal(signal.SIGSTOP)
            process.send_signal(signal.SIGTERM)
            process.send_signal(signal.SIGCONT)
        finish(process, 30)
        self.assertTrue(seen, "the second write ended before it was seen")
        self.assertEqual(process.returncode, -signal.SIGTERM)
        self.assertEqual(temporary_files(self.dir), [])
        self.assertEqual(pixels_of(self.path("a.BMP")), ((4, 4), [(255, 0, 0)] * 16))
        self.assertEqual(self.read("big.BMP"), b"old")


def interrupt_once_two_are_written(process, in_progress):
    """Waits until `in_progress()` lists two outputs being written, then
    sends one SIGINT (with the process stopped, so that it arrives mid-write)
    and waits for the end. Returns what was last listed."""
    def two_listed():
        listed = in_progress()
        return listed if len(listed) >= 2 else []

    seen = watch(process, two_listed)
    if len(seen) >= 2:
        process.send_signal(signal.SIGSTOP)
        process.send_signal(signal.SIGINT)
        process.send_signal(signal.SIGCONT)
    finish(process)
    return seen


class Jobs(ToolCase):
    """-j N converts several files at once and shows what -j 1 shows: the
    same outputs, the same lines in the order of the inputs, the same exit
    status, with failures among the inputs; Ctrl-C removes every temporary
    file in progress."""

    def corpus_tree(self, root):
        """The corpus of tests/data with failures of every kind among it:
        missing files, a folder, an output that exists, two inputs of one
        output name, an input that an earlier input's output replaces."""
        inputs = []
        for kind in ("good", "bad"):
            folder = os.path.join(ARGS.data, kind)
            for name in sorted(read_manifest(folder)):
                with open(os.path.join(folder, name), "rb") as f:
                    self.write(os.path.join(root, kind, name), f.read())
                inputs.append(os.path.join(kind, name))
                if len(inputs) % 5 == 0:
                    inputs.append("missing%d.QMG" % len(inputs))
        self.write(os.path.join(root, "twin", "a.QMG"), qmg_bytes(24, 4, 4, [1, 2, 3, 16]))
        self.write(os.path.join(root, "a.QMG"), qmg_bytes(24, 4, 4, [3, 2, 1, 16]))
        os.makedirs(self.path(root, "folder.QMG"))
        self.write(os.path.join(root, "out", "exists.BMP"), b"old")
        self.write(os.path.join(root, "exists.QMG"), qmg_bytes(8, 4, 4, [5, 16]))
        # link.QMG names out/late.BMP, a QMG file that the first input's
        # output replaces (with -f) before the second input reads it.
        self.write(os.path.join(root, "late.QMG"), qmg_bytes(8, 4, 4, [6, 16]))
        self.write(os.path.join(root, "out", "late.BMP"), qmg_bytes(8, 4, 4, [7, 16]))
        os.symlink(os.path.join("out", "late.BMP"), self.path(root, "link.QMG"))
        return ["late.QMG", "link.QMG"] + inputs[:7] + ["twin/a.QMG", "folder.QMG"] + \
            inputs[7:] + ["a.QMG", "exists.QMG"]

    def outcome(self, root, *args):
        code, out, err = run(list(args), self.path(root))
        files = {}
        for folder, _, names in os.walk(self.path(root)):
            for name in names:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    files[os.path.relpath(path, self.path(root))] = f.read()
        return code, out, err, files

    def test_same_as_one_job(self):
        case = 0
        for command, extra in (("decode", ["-d", "out"]), ("decode", ["-f", "-d", "out"]),
                               ("info", [])):
            for jobs in (["-j", "2"], ["-j", "7"], ["-j64"], []):
                with self.subTest(command=command, extra=extra, jobs=jobs):
                    case += 1
                    one = "one%d" % case
                    many = "many%d" % case
                    inputs = self.corpus_tree(one)
                    self.corpus_tree(many)
                    want = self.outcome(one, command, "-j", "1", *(extra + inputs))
                    got = self.outcome(many, command, *(jobs + extra + inputs))
                    self.assertEqual(got[:3], want[:3])
                    self.assertEqual(sorted(got[3]), sorted(want[3]))
                    self.assertTrue(got[3] == want[3], "an output differs")
                    # The run had failures of each kind and successes.
                    self.assertEqual(want[0], 1)
                    if command == "decode":
                        self.assertIn("already made from", want[2])
                        self.assertIn("missing5.QMG", want[2])
                        self.assertEqual("header ID error [link.QMG]" in want[2],
                                         "-f" in extra)

    def test_more_outputs_than_may_be_in_progress_at_once(self):
        # Each output of -f is staged in a temporary file that an interrupt
        # would remove, and its place among those in progress (256 at most)
        # is given back once it is done: 300 outputs, one at a time or
        # eight at once, are all written.
        names = []
        for i in range(300):
            names.append("p%03d.QMG" % i)
            self.red4x4(names[-1])
        for jobs in ("1", "8"):
            with self.subTest(jobs=jobs):
                self.assertSucceeds("decode", "-f", "-j", jobs, *names)
                outputs = [n for n in os.listdir(self.dir) if n.endswith(".BMP")]
                self.assertEqual(len(outputs), 300)
                self.assertEqual(temporary_files(self.dir), [])
                for name in outputs:
                    os.remove(self.path(name))

    def test_usage(self):
        for value in ("0", "x", "257", "-1", ""):
            with self.subTest(value=value):
                code, out, err = self.tool("decode", "-j", value, "a.QMG")
                self.assertEqual((code, out), (2, ""))
                self.assertIn("-j", err)

    def interrupt_while_writing(self, force, staged):
        """Four pictures of 4096 x 8192 at 24 bits, 96 MiB of BMP each, in
        four folders, converted at once and interrupted once `staged` (of
        the process) finds two of the outputs being written."""
        names = []
        for i in range(4):
            names.append(self.write("d%d/big.QMG" % i, flat_qmg(4096, 8192)))
        process = subprocess.Popen([ARGS.tool, "decode", "-j", "4"] + force + names,
                                   cwd=self.dir, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        seen = interrupt_once_two_are_written(process, lambda: staged(process))
        self.assertGreaterEqual(len(seen), 2, "the writes ended before two were seen")
        self.assertEqual(process.returncode, -signal.SIGINT)
        for i in range(4):
            self.assertEqual(temporary_files(self.path("d%d" % i)), [])
            self.assertEqual(os.listdir(self.path("d%d" % i)), ["big.QMG"])

    def test_interrupt_removes_every_temporary_file(self):
        # With -f, outputs are written under temporary names first.
        self.interrupt_while_writing(["-f"], lambda process: [
            t for i in range(4) for t in temporary_files(self.path("d%d" % i))])

    def test_interrupt_leaves_no_unnamed_file(self):
        # Without -f, new outputs are files without a name until they are
        # complete (where the system has them): the process holds them
        # open, and they vanish with it.
        def unnamed(process):
            folder = "/proc/%d/fd" % process.pid
            found = []
            for fd in os.listdir(folder) if os.path.isdir(folder) else []:
                try:
                    target = os.readlink(os.path.join(folder, fd))
                except OSError:
                    continue
                if target.startswith(self.dir) and "/#" in target:
                    found.append(target)
            return found
        self.interrupt_while_writing([], unnamed)


def run_with_input(args, cwd, data, env=None):
    """Runs `args` (a whole command line) with `data` on standard input."""
    result = subprocess.run(args, cwd=cwd, input=data, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=300, env=env)
    return (result.returncode, result.stdout.decode("utf-8", "replace"),
            result.stderr.decode("utf-8", "replace"))


class Lists(ToolCase):
    """--files0-from: the inputs as NUL-ended names from a file, a FIFO or
    standard input, which give what the same names on the command line
    give; and the recipes of the README that spread such a list over
    machines, with GNU parallel (its "hosts" here all this machine, `:`)
    and with xargs."""

    def names_tree(self, root):
        """The corpus with failures of every kind (Jobs.corpus_tree), and
        names that a line-based list would break."""
        inputs = Jobs.corpus_tree(self, root)
        for name in ("sp ace.QMG", "new\nline.QMG", "-dash.QMG"):
            self.write(os.path.join(root, name), qmg_bytes(8, 4, 4, [9, 16]))
            inputs.append(name)
        return inputs

    def outcome(self, root, args, data=None):
        command = [ARGS.tool] + args
        code, out, err = run_with_input(command, self.path(root), data)
        return (code, out, err) + (Jobs.outcome(self, root)[3],)

    def test_the_list_gives_what_the_command_line_gives(self):
        case = 0
        for command, extra in (("decode", ["-d", "out"]), ("decode", ["-f", "-t", "png"]),
                               ("encode", ["-d", "out"]), ("info", [])):
            for jobs in (["-j", "1"], []):
                for form in ("file", "stdin", "no last NUL"):
                    with self.subTest(command=command, extra=extra, jobs=jobs, form=form):
                        case += 1
                        given, listed = "given%d" % case, "listed%d" % case
                        inputs = self.names_tree(given)
                        self.names_tree(listed)
                        want = self.outcome(given, [command] + jobs + extra + ["--"] + inputs)
                        names = b"".join(os.fsencode(name) + b"\0" for name in inputs)
                        if form == "no last NUL":
                            names = names[:-1]
                        if form == "stdin":
                            got = self.outcome(listed, [command, "--files0-from", "-"] + jobs +
                                               extra, names)
                        else:
                            with open(self.path("names.list"), "wb") as f:
                                f.write(names)
                            got = self.outcome(listed, [command] + jobs + extra +
                                               ["--files0-from=" + self.path("names.list")])
                        self.assertEqual(got[:3], want[:3])
                        self.assertTrue(got[3] == want[3], "an output differs")
                        self.assertEqual(want[0], 1)

    def test_refusals_and_edges(self):
        self.red4x4("a.QMG")
        self.red4x4("b.QMG")
        self.write("two.list", b"a.QMG\0b.QMG\0")
        self.write("empty.list", b"")
        os.mkfifo(self.path("fifo.list"))
        cases = [
            # args, standard input, exit status, stderr, files made
            (["decode", "--files0-from", "-"], b"a.QMG\0\0b.QMG\0", 1,
             "Error : empty file name (name 2) [-]\n", ["a.BMP", "b.BMP"]),
            (["decode", "--files0-from", "-"], b"a.QMG\0-\0", 1,
             "Error : standard input is the list (name 2) [-]\n", ["a.BMP"]),
            (["info", "--files0-from", "missing.list"], b"", 1,
             "File Not Found : at open missing.list \n", []),
            (["info", "--files0-from", "."], b"", 1, "File Read Error [.]\n", []),
            (["info", "--files0-from", "empty.list"], b"", 0, "", []),
            (["decode", "--files0-from", "two.list", "a.QMG"], b"", 2,
             "qmgtool: file operands cannot be combined with --files0-from\n", []),
            (["thumbnail", "-s", "4", "--files0-from", "two.list"], b"", 2,
             "qmgtool: only decode, encode and info take --files0-from\n", []),
            (["decode", "-o", "x.BMP", "--files0-from", "two.list"], b"", 2,
             "qmgtool: -o takes a single input file\n", []),
            (["decode", "--files0-from", "-"], b"-\0", 1,
             "Error : standard input is the list (name 1) [-]\n", []),
            (["decode", "--files0-from"], b"", 2,
             "qmgtool: option --files0-from needs a value\n", []),
            (["decode", "--files0-from", "a", "--files0-from", "b"], b"", 2,
             "qmgtool: option --files0-from given twice\n", []),
        ]
        for args, data, status, err, made in cases:
            with self.subTest(args=args, data=data):
                code, out, got = run_with_input([ARGS.tool] + args, self.dir, data)
                if status == 2:
                    got = got.replace("Try 'qmgtool --help'.\n", "")
                self.assertEqual((code, got), (status, err))
                self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.endswith(".BMP")),
                                 made)
                for name in made:
                    os.remove(self.path(name))
        # A FIFO, as a shell's <(find ... -print0) gives.
        writer = subprocess.Popen(["sh", "-c", 'printf "a.QMG\\0" > fifo.list'], cwd=self.dir)
        self.assertEqual(self.tool("info", "--files0-from", "fifo.list")[:2],
                         (0, "a.QMG: 24 bits, 4 x 4, 1 run records, 16 of 16 pixels covered; "
                             "decodes whole\n"))
        writer.wait()
        # -o with a list of one name.
        self.write("one.list", b"a.QMG")
        self.assertSucceeds("decode", "-o", "one.BMP", "--files0-from", "one.list")
        self.assertSucceeds("decode", "a.QMG")
        self.assertEqual(self.read("one.BMP"), self.read("a.BMP"))

    def many_pictures(self, count):
        """`count` small pictures in nested folders, and the BMP that each
        must give; their base names differ, so one output folder holds
        them all."""
        want = {}
        for i in range(count):
            depth = 8 if i % 2 else 24
            runs = [i % 256, 16] if depth == 8 else [i % 256, 7, 3, 16]
            self.write("pics/%d/p%04d.QMG" % (i % 7, i), qmg_bytes(depth, 4, 4, runs))
        os.mkdir(self.path("want"))
        self.assertSucceeds("decode", "-d", "want", *sorted(
            os.path.join(folder, name) for folder, _, names in os.walk(self.path("pics"))
            for name in names))
        for name in os.listdir(self.path("want")):
            want[name] = self.read(os.path.join("want", name))
        return want

    def made(self, folder):
        return {name: self.read(os.path.join(folder, name))
                for name in os.listdir(self.path(folder))}

    def test_gnu_parallel_recipe_over_local_hosts(self):
        want = self.many_pictures(300)
        os.mkdir(self.path("out"))
        # Two "machines", both this one: two jobs on the first, one on the
        # second; every job gets 40 names on its standard input.
        self.write("hosts", b"2/:\n1/:\n")
        bin_dir = os.path.dirname(ARGS.tool)
        # GNU parallel keeps its own files in $HOME/.parallel.
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], HOME=self.dir)
        recipe = ('find "$PWD/pics" -name "*.QMG" -print0 | parallel --will-cite --pipe '
                  '--recend "\\0" -N 40 --sshloginfile hosts qmgtool decode --files0-from - '
                  '-d "$PWD/out"')
        code, out, err = run_with_input(["sh", "-c", recipe], self.dir, b"", env)
        self.assertEqual((code, out, err), (0, "", ""))
        self.assertTrue(self.made("out") == want)
        # A failure on one machine is the run's failure, with its line.
        self.write("pics/bad.QMG", b"\x07" * 12)
        code, out, err = run_with_input(["sh", "-c", recipe.replace("-d", "-f -d")], self.dir,
                                        b"", env)
        self.assertEqual((code, err.splitlines()), (1, ["Error : header ID error [%s]" %
                                                        self.path("pics", "bad.QMG")]))

    def test_xargs_recipe_over_machines(self):
        want = self.many_pictures(120)
        os.mkdir(self.path("out"))
        # ssh as this machine's own shell: the recipe's plumbing is tested,
        # the remote login is ssh's.
        self.write("bin/ssh", b'#!/bin/sh\nshift\nexec sh -c "$*"\n')
        os.chmod(self.path("bin/ssh"), 0o755)
        env = dict(os.environ, PATH=os.pathsep.join(
            [self.path("bin"), os.path.dirname(ARGS.tool), os.environ["PATH"]]))
        recipe = ('find "$PWD/pics" -name "*.QMG" -print0 > all.list && '
                  "split -t '\\0' -n r/3 all.list part. && "
                  "printf '%s\\0' node1 part.aa node2 part.ab node3 part.ac | "
                  "xargs -0 -n 2 -P 3 sh -c "
                  "'ssh \"$0\" qmgtool decode --files0-from - -d \"$PWD/out\" < \"$1\"'")
        code, out, err = run_with_input(["sh", "-c", recipe], self.dir, b"", env)
        self.assertEqual((code, out, err), (0, "", ""))
        self.assertTrue(self.made("out") == want)


class Wine(ToolCase):
    """qmgtool.exe under Wine: names in any script reach it whole (the
    manifest's UTF-8 code page), and it behaves as the Linux build does."""

    def test_lists_of_names(self):
        self.red4x4("写真.QMG")
        self.red4x4("ö.QMG")
        names = "写真.QMG\0ö.QMG".encode()
        self.write("names.list", names)
        code, out, err = self.tool("info", "--files0-from", "names.list")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, "".join(
            "%s: 24 bits, 4 x 4, 1 run records, 16 of 16 pixels covered; decodes whole\n" % name
            for name in ("写真.QMG", "ö.QMG")))
        code, out, err = run_with_input([ARGS.emulator, ARGS.tool, "decode", "--files0-from",
                                         "-"], self.dir, names)
        self.assertEqual((code, err), (0, ""))
        for name in ("写真.BMP", "ö.BMP"):
            self.assertEqual(pixels_of(self.path(name)), ((4, 4), [(255, 0, 0)] * 16))

    def test_non_ascii_names(self):
        self.red4x4("写真.QMG")
        os.mkdir(self.path("出力"))
        self.assertSucceeds("decode", "写真.QMG")
        self.assertSucceeds("decode", "-d", "出力", "写真.QMG")
        self.assertEqual(self.read("写真.BMP"), self.read("出力/写真.BMP"))
        self.assertEqual(pixels_of(self.path("写真.BMP")), ((4, 4), [(255, 0, 0)] * 16))
        self.assertSucceeds("encode", "-o", "ö.QMG", "写真.BMP")
        self.assertEqual(self.read("ö.QMG"), self.read("写真.QMG"))
        code, out, err = self.tool("info", "ö.QMG", "なし.QMG")
        self.assertEqual(code, 1)
        self.assertEqual(out, "ö.QMG: 24 bits, 4 x 4, 1 run records, 16 of 16 pixels covered; "
                              "decodes whole\n")
        self.assertEqual(err, "File Not Found : at open なし.QMG \n")
        code, _, err = self.tool("decode", "写真.QMG")
        self.assertEqual((code, err), (1, "Error : output file exists, -f replaces it [写真.BMP]\n"))
        self.assertEqual(self.listing(), sorted(["ö.QMG", "写真.BMP", "写真.QMG", "出力/写真.BMP"]))

    def test_long_names_and_targets_that_cannot_be_replaced(self):
        self.red4x4("a.QMG")
        self.assertSucceeds("decode", "-o", "expected.bmp", "a.QMG")
        # 250 characters: the whole path is beyond MAX_PATH, and the
        # temporary name does not grow with it.
        for length in (245, 250):
            with self.subTest(length=length):
                name = "n" * (length - 4) + ".bmp"
                self.assertSucceeds("decode", "-o", name, "a.QMG")
                self.assertEqual(self.read(name), self.read("expected.bmp"))
                os.remove(self.path(name))
        self.write("read only.bmp", b"old")
        os.chmod(self.path("read only.bmp"), 0o444)
        os.mkdir(self.path("folder.bmp"))
        for name in ("read only.bmp", "folder.bmp"):
            with self.subTest(name=name):
                code, _, err = self.tool("decode", "-f", "-o", name, "a.QMG")
                self.assertEqual((code, err),
                                 (1, "Error : output cannot be replaced [%s]\n" % name))
        self.assertEqual(self.read("read only.bmp"), b"old")
        self.assertEqual(os.listdir(self.path("folder.bmp")), [])
        self.assertEqual(self.listing(), ["a.QMG", "expected.bmp", "read only.bmp"])

    def test_standard_streams_and_a_fifo_input(self):
        self.red4x4("a.QMG")
        self.assertSucceeds("decode", "-o", "a.BMP", "a.QMG")
        with open(self.path("a.QMG"), "rb") as source:
            result = subprocess.run([ARGS.emulator, ARGS.tool, "decode", "-o", "-", "-"],
                                    cwd=self.dir, stdin=source, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, timeout=120)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        # Byte for byte: standard output is binary for a picture.
        self.assertEqual(result.stdout, self.read("a.BMP"))
        os.mkfifo(self.path("f.QMG"))
        code, _, err = self.tool("info", "f.QMG")
        self.assertEqual((code, err), (1, "Error : not a regular file [f.QMG]\n"))

    def test_ctrl_c_mid_write(self):
        # Wine turns SIGINT into the console's Ctrl-C event.
        self.write("big.QMG", flat_qmg(8192, 8192))
        self.write("out.BMP", b"old")
        process = subprocess.Popen([ARGS.emulator, ARGS.tool, "decode", "-f", "-o", "out.BMP",
                                    "big.QMG"], cwd=self.dir, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        seen = []
        while process.poll() is None and not seen:
            seen = [n for n in os.listdir(self.dir) if n.startswith("~qmg")]
        if seen:
            process.send_signal(signal.SIGSTOP)
            still = [n for n in os.listdir(self.dir) if n.startswith("~qmg")]
            process.send_signal(signal.SIGINT)
            process.send_signal(signal.SIGCONT)
        process.communicate(timeout=120)
        self.assertTrue(seen and still, "the write ended before it was seen")
        # STATUS_CONTROL_C_EXIT, as a console program ends on Ctrl-C; Linux
        # sees its low byte.
        self.assertEqual(process.returncode, 0xC000013A & 0xFF)
        self.assertEqual(sorted(os.listdir(self.dir)), ["big.QMG", "out.BMP"])
        self.assertEqual(self.read("out.BMP"), b"old")

    def test_killed_from_outside_leaves_no_temporary_file(self):
        """SIGTERM or SIGKILL ends a Windows program without running any
        handler of its own: the temporary file is marked for deletion until
        it is moved into place, so the system removes it. New outputs and
        -f alike; an existing output stays as it was."""
        self.write("big.QMG", flat_qmg(8192, 8192))
        for kill, force in ((signal.SIGTERM, False), (signal.SIGTERM, True),
                            (signal.SIGKILL, False), (signal.SIGKILL, True)):
            with self.subTest(signal=kill.name, force=force):
                if force:
                    self.write("out.BMP", b"old")
                process = subprocess.Popen(
                    [ARGS.emulator, ARGS.tool, "decode"] + (["-f"] if force else [])
                    + ["-o", "out.BMP", "big.QMG"], cwd=self.dir, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
                seen = []
                # Killed once the first block is written, after the mark.
                while process.poll() is None and not seen:
                    seen = [n for n in os.listdir(self.dir) if n.startswith("~qmg")
                            and os.path.getsize(self.path(n)) > 0]
                process.send_signal(kill)
                process.wait(timeout=120)
                self.assertTrue(seen, "the write ended before it was seen")
                # The server closes the killed program's handles soon after.
                left = seen
                for _ in range(100):
                    left = [n for n in os.listdir(self.dir) if n.startswith("~qmg")]
                    if not left:
                        break
                    time.sleep(0.1)
                try:
                    self.assertEqual(left, [])
                    self.assertEqual(sorted(os.listdir(self.dir)),
                                     ["big.QMG", "out.BMP"] if force else ["big.QMG"])
                    if force:
                        self.assertEqual(self.read("out.BMP"), b"old")
                finally:
                    for name in os.listdir(self.dir):
                        if name != "big.QMG":
                            os.remove(self.path(name))

    def test_jobs_same_as_one_and_ctrl_c_removes_every_temporary_file(self):
        inputs = []
        for kind in ("good", "bad"):
            folder = os.path.join(ARGS.data, kind)
            for name in sorted(read_manifest(folder))[:8]:
                with open(os.path.join(folder, name), "rb") as f:
                    self.write(os.path.join("one", name), f.read())
                    f.seek(0)
                    self.write(os.path.join("many", name), f.read())
                inputs.append(name)
        inputs.append("missing.QMG")
        want = run(["decode", "-j", "1"] + inputs, self.path("one"))
        got = run(["decode", "-j", "4"] + inputs, self.path("many"))
        self.assertEqual(got, want)
        self.assertEqual(want[0], 1)
        for name in sorted(os.listdir(self.path("one"))):
            self.assertEqual(self.read(os.path.join("many", name)),
                             self.read(os.path.join("one", name)), name)

        folders = ["d%d" % i for i in range(4)]
        names = [self.write(os.path.join(folder, "big.QMG"), flat_qmg(4096, 8192))
                 for folder in folders]
        process = subprocess.Popen([ARGS.emulator, ARGS.tool, "decode", "-j", "4"] + names,
                                   cwd=self.dir, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)

        def temporaries():
            return [n for folder in folders for n in os.listdir(self.path(folder))
                    if n.startswith("~qmg")]
        seen = interrupt_once_two_are_written(process, temporaries)
        self.assertGreaterEqual(len(seen), 2, "the writes ended before two were seen")
        self.assertEqual(process.returncode, 0xC000013A & 0xFF)
        self.assertEqual(temporaries(), [])

    def test_windows_separators_and_corpus_sample(self):
        os.makedirs(self.path("in.d"))
        folder = os.path.join(ARGS.data, "good")
        manifest = read_manifest(folder)
        names = sorted(n for n, (outcome, _) in manifest.items() if outcome == "ok")[:4]
        for name in names:
            shutil.copy(os.path.join(folder, name), self.path("in.d", name))
        os.mkdir(self.path("out"))
        self.assertSucceeds("decode", "-d", "out", *["in.d\\" + n for n in names])
        for name in names:
            stem = name.rsplit(".", 1)[0]
            with open(self.path("out", stem + ".BMP"), "rb") as f:
                self.assertEqual(fnv1a64(f.read()), manifest[name][1].split(" ")[8], name)
        code, _, err = self.tool("encode", "-d", "out", "in.d\\" + names[0])
        self.assertEqual(code, 1)
        self.assertTrue(err.startswith("Error : BMP ID error"), err)
        # Its own output name (in another case) is the source itself.
        code, _, err = self.tool("encode", "in.d\\" + names[0])
        self.assertEqual((code, err), (1, "Error : output is the source itself [in.d\\%s.QMG]\n"
                                          % names[0].rsplit(".", 1)[0]))
        self.assertEqual(self.tool("frobnicate")[0], 2)


def mixed_runs_qmg(depth, width, height, seed, uncovered_rows=0):
    """A QMG file of runs of 1 to 255 pixels in random colours, which stop
    `uncovered_rows` rows before the end."""
    rand = random.Random(seed)
    bpp = depth // 8
    left = width * (height - uncovered_rows)
    runs = bytearray()
    while left > 0:
        count = min(rand.choice((1, 2, 7, 100, 255, 255)), left)
        runs += bytes(rand.randrange(256) for _ in range(bpp)) + bytes([count])
        left -= count
    palette = bytes(rand.randrange(256) for _ in range(1024)) if depth == 8 else None
    return qmg_bytes(depth, width, height, runs, palette)


class WineBlocks(ToolCase):
    """qmgtool.exe over pictures of several blocks (1 MiB of rows each),
    every command against the Linux build's output over the same inputs:
    the same BMP and QMG bytes, the same info lines, and PNG outputs and
    thumbnails of the same pixels (the two PNG writers compress alike but
    not to the same bytes)."""

    CASES = [(24, 1024, 344, 0), (24, 1024, 768, 0), (8, 4096, 4096, 0), (24, 400000, 4, 1),
             (8, 1024, 2048, 700)]

    def linux(self, *args):
        result = subprocess.run([ARGS.linux_tool] + list(args), cwd=self.dir,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode(
            "utf-8", "replace")

    def assertSamePng(self, got, want):
        with Image.open(self.path(got)) as image, Image.open(self.path(want)) as expected:
            self.assertEqual(image.mode, expected.mode)
            if image.mode == "P":
                self.assertEqual(image.getpalette(), expected.getpalette())
            self.assertSamePixels(image, expected)

    def test_every_command_as_the_linux_build(self):
        if not ARGS.linux_tool or not os.access(ARGS.linux_tool, os.X_OK):
            self.skipTest("no Linux build of qmgtool to compare with (--linux-tool %s)"
                          % ARGS.linux_tool)
        for index, (depth, width, height, uncovered) in enumerate(self.CASES):
            with self.subTest(depth=depth, width=width, height=height):
                try:
                    self.write("p.QMG", mixed_runs_qmg(depth, width, height, 30 + index,
                                                       uncovered))
                    self.check_every_command()
                finally:
                    for name in os.listdir(self.dir):
                        os.remove(self.path(name))

    def check_every_command(self):
        for tool, mark in ((self.linux, "linux"), (self.tool, "win")):
            self.assertEqual(tool("decode", "-o", mark + ".BMP", "p.QMG"), (0, "", ""))
            self.assertEqual(tool("decode", "-o", mark + ".png", "p.QMG"), (0, "", ""))
            self.assertEqual(tool("thumbnail", "-s", "200", "p.QMG", mark + "_t.png"),
                             (0, "", ""))
            # Back from the Linux build's BMP and PNG files.
            self.assertEqual(tool("encode", "-o", mark + "_bmp.QMG", "linux.BMP"), (0, "", ""))
            self.assertEqual(tool("encode", "-o", mark + "_png.QMG", "linux.png"), (0, "", ""))
        self.assertTrue(self.read("win.BMP") == self.read("linux.BMP"), "the BMP differs")
        self.assertTrue(self.read("win_bmp.QMG") == self.read("linux_bmp.QMG"),
                        "the QMG encoded from the BMP differs")
        self.assertTrue(self.read("win_png.QMG") == self.read("linux_png.QMG"),
                        "the QMG encoded from the PNG differs")
        self.assertSamePng("win.png", "linux.png")
        self.assertSamePng("win_t.png", "linux_t.png")
        self.assertEqual(self.tool("info", "p.QMG", "linux_bmp.QMG"),
                         self.linux("info", "p.QMG", "linux_bmp.QMG"))

def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--emulator")
    parser.add_argument("--wine", action="store_true", help="run the Wine cases only")
    parser.add_argument("--linux-tool", help="the Linux build, for the Wine cases to compare with")
    ARGS, rest = parser.parse_known_args()
    ARGS.tool = os.path.abspath(ARGS.tool)
    ARGS.data = os.path.abspath(ARGS.data)
    if ARGS.linux_tool:
        ARGS.linux_tool = os.path.abspath(ARGS.linux_tool)
    if ARGS.wine:
        rest = rest + ["-k", "Wine"]
    elif "-k" not in rest:
        # The Wine cases need qmgtool.exe's own path rules.
        rest = rest + ["-k", "Usage", "-k", "Decode", "-k", "Encode", "-k", "Info", "-k",
                       "Corpus", "-k", "RoundTrip", "-k", "Progress", "-k", "Failures", "-k",
                       "Targets", "-k", "Streams", "-k", "Names", "-k", "Signals", "-k", "Jobs",
                       "-k", "Lists"]
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()

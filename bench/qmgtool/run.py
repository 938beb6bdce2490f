#!/usr/bin/python3
"""How fast `qmgtool decode` turns a QMG file into a BMP file, against other
programs that turn the same pixels, stored run-length compressed, into a BMP
file, and against `cp` of a file of the BMP's size (the floor for moving that
many bytes).

Pictures: 4096 x 4096, flat (64 rectangles of one colour), mixed (runs of
many lengths with patches of noise) and noise, at 8 and 24 bits. The peers
read the same pixels from an RLE-compressed TGA and, at 8 bits, also from a
BMP with RLE8; each of them is timed on both and the faster counts. Every
command runs as a whole process, several times; the table shows medians.
Every output is checked: qmgtool's byte for byte against the BMP built here,
the peers' pixel for pixel with Pillow.

Then the peak memory (GNU time) of every command (decode to BMP and to PNG,
encode from BMP and from PNG, thumbnail, info) at 4096 x 4096 and for a
picture of 32768 x 32768 at 8 bits (a BMP of 1 GiB), every output checked;
and one `qmgtool decode -d` call over many small pictures (many_files.py).

Each target is printed beside its floor, measured in the same run
(floors.py): reading the QMG file alone (`cat` into /dev/null) plus `cp` of
the BMP, the floor of moving the bytes; one file written from several
threads against one, on each file system of the machine; files made in one
folder from several threads against one.

Needs (Debian): imagemagick, graphicsmagick, netpbm, python3-pil, time. It
installs nothing.

    bench/qmgtool/run.py --tool build/bench/tools/qmgtool/qmgtool \
        --floor build/bench/bench/qmgtool/qmgtool_write_floor [--runs 7] [--work DIR]
"""

import argparse
import hashlib
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
sys.path.insert(0, HERE)
# viewer_bmp also for the other benchmarks, as run.viewer_bmp.
from qmg_testing import bmp_headers, qmg_file, viewer_bmp  # noqa: E402,F401
import floors  # noqa: E402  what the machine allows, and the peaks of every command
import many_files  # noqa: E402  one call over many small pictures

SIDE = 4096
KINDS = ("flat", "mixed", "noise")

# ImageMagick's own program: /usr/local/bin may hold a wrapper script.
IMAGEMAGICK = next((p for p in ("/usr/bin/convert-im6.q16", "/usr/bin/convert")
                    if os.path.exists(p)), None)
PILLOW_CONVERT = "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).save(sys.argv[2])\n"


def peers(depth):
    """name -> function(input, output) giving the command line."""
    kind = "Palette" if depth == 8 else "TrueColor"
    bpp = "8" if depth == 8 else "24"

    def netpbm(source, target):
        reader = "tgatoppm" if source.endswith(".tga") else "bmptopnm"
        return ["sh", "-c", '%s "$1" 2>/dev/null | ppmtobmp -bpp %s > "$2" 2>/dev/null' % (
            reader, bpp), "sh", source, target]

    return {
        "ImageMagick": lambda s, t: [IMAGEMAGICK, s, "-compress", "None", "-type", kind,
                                     "BMP3:" + t],
        "GraphicsMagick": lambda s, t: ["gm", "convert", s, "-compress", "None", "-type", kind,
                                        "BMP3:" + t],
        "netpbm": netpbm,
        "Pillow": lambda s, t: ["/usr/bin/python3", "-c", PILLOW_CONVERT, s, t],
    }


# ---------------------------------------------------------------- pictures

def colour_maker(depth, rand):
    if depth == 8:
        return lambda: bytes([rand.randrange(256)])
    return lambda: bytes([rand.randrange(256), rand.randrange(256), rand.randrange(256)])


def make_rows(depth, kind, width, height, seed):
    """The picture's pixel rows, top row first: indices at 8 bits, blue,
    green, red at 24."""
    rand = random.Random(seed)
    colour = colour_maker(depth, rand)
    bpp = depth // 8
    if kind == "noise":
        data = rand.randbytes(width * height * bpp)
        return [data[y * width * bpp:(y + 1) * width * bpp] for y in range(height)]
    if kind == "flat":
        cells = 8
        rows = []
        for band in range(cells):
            row = b"".join(colour() * (width // cells) for _ in range(cells))
            rows.extend([row] * (height // cells))
        return rows
    # mixed: 256 row patterns of runs (1 to 128 pixels, short ones most
    # often) and noise patches (4 to 32 pixels), rows taken in a scrambled
    # order so that neighbouring rows differ.
    patterns = []
    for _ in range(256):
        parts = []
        length = 0
        while length < width:
            if rand.random() < 0.25:
                n = rand.randrange(4, 33)
                parts.append(rand.randbytes(n * bpp))
            else:
                n = min(rand.choice((1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 128)), width)
                parts.append(colour() * n)
            length += n
        patterns.append(b"".join(parts)[:width * bpp])
    return [patterns[(y * 37 + y // 16) % 256] for y in range(height)]


def make_palette(seed):
    rand = random.Random(seed)
    return b"".join(bytes([rand.randrange(256), rand.randrange(256), rand.randrange(256), 0])
                    for _ in range(256))


def pillow_picture(depth, width, height, rows, palette):
    data = b"".join(rows)
    if depth == 24:
        return Image.frombytes("RGB", (width, height), data, "raw", "BGR")
    image = Image.frombytes("P", (width, height), data)
    image.putpalette(b"".join(palette[i * 4:i * 4 + 3][::-1] for i in range(256)))
    return image


def rgb_of(path):
    with Image.open(path) as image:
        return image.convert("RGB").tobytes()


def bmp_form(path):
    with open(path, "rb") as f:
        head = f.read(54)
    bits, compression = struct.unpack("<HI", head[28:34])
    return bits, compression


# ---------------------------------------------------------------- timing

def run_once(command, cwd):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    return time.perf_counter() - start


def median_time(command, output, runs, cwd):
    """Median wall time of `runs` runs after one warm-up; the output is
    removed before each run, outside the time."""
    times = []
    for i in range(runs + 1):
        if os.path.exists(output):
            os.remove(output)
        elapsed = run_once(command, cwd)
        if i > 0:
            times.append(elapsed)
    return statistics.median(times)


def peak_kib(command, output, cwd):
    if os.path.exists(output):
        os.remove(output)
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, cwd=cwd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(result.stderr.decode().strip().splitlines()[-1])


# ---------------------------------------------------------------- main

def check_tools():
    missing = []
    for program in (IMAGEMAGICK, shutil.which("gm"), shutil.which("tgatoppm"),
                    shutil.which("bmptopnm"), shutil.which("ppmtobmp"), "/usr/bin/time"):
        if program is None or not os.path.exists(program):
            missing.append(program)
    if missing or IMAGEMAGICK is None:
        sys.exit("missing programs; install imagemagick graphicsmagick netpbm time python3-pil")


def bench_large(args, work):
    results = []
    seed = 100
    for depth in (8, 24):
        for kind in KINDS:
            seed += 1
            name = "%s_%d" % (kind, depth)
            print("%-9s making the pictures" % name, file=sys.stderr, flush=True)
            rows = make_rows(depth, kind, SIDE, SIDE, seed)
            palette = make_palette(seed)
            expected_bmp = viewer_bmp(depth, SIDE, SIDE, rows, palette)
            source_bmp = os.path.join(work, name + ".bmp")
            with open(source_bmp, "wb") as f:
                f.write(expected_bmp)
            picture = pillow_picture(depth, SIDE, SIDE, rows, palette)
            expected_rgb = picture.convert("RGB").tobytes()
            del rows
            tga = os.path.join(work, name + ".tga")
            picture.save(tga, compression="tga_rle", orientation=1)
            del picture
            inputs = {"tga": tga}
            if depth == 8:
                rle8 = os.path.join(work, name + "_rle8.bmp")
                subprocess.run([IMAGEMAGICK, source_bmp, "-compress", "RLE", "BMP3:" + rle8],
                               check=True)
                if bmp_form(rle8) != (8, 1):
                    sys.exit("ImageMagick did not write RLE8 for " + name)
                inputs["rle8"] = rle8
            qmg = os.path.join(work, name + ".QMG")
            subprocess.run([args.tool, "encode", "-f", "-o", qmg, source_bmp], check=True)
            for form, path in inputs.items():
                if rgb_of(path) != expected_rgb:
                    sys.exit("the %s input of %s does not hold the picture" % (form, name))

            print("%-9s timing" % name, file=sys.stderr, flush=True)
            out = os.path.join(work, "out.bmp")
            row = {"case": "%d-bit %s" % (depth, kind), "kind": kind, "depth": depth,
                   "qmg": os.path.getsize(qmg), "bmp": len(expected_bmp)}
            qmgtool = [args.tool, "decode", "-o", out, qmg]
            row["qmgtool"] = median_time(qmgtool, out, args.runs, work)
            with open(out, "rb") as f:
                if f.read() != expected_bmp:
                    sys.exit("qmgtool's BMP of %s is not the expected file" % name)
            encoded = os.path.join(work, "again.QMG")
            subprocess.run([args.tool, "encode", "-o", encoded, source_bmp], check=True)
            with open(encoded, "rb") as f, open(qmg, "rb") as g:
                if f.read() != g.read():
                    sys.exit("qmgtool's encoding of %s is not the first QMG file" % name)
            os.remove(encoded)
            row["peaks"] = floors.every_command_peaks(args.tool, work, qmg, source_bmp)
            row["cat"] = median_time(["sh", "-c", 'cat "$1" > /dev/null', "sh", qmg], out,
                                     args.runs, work)
            row["cp"] = median_time(["cp", source_bmp, out], out, args.runs, work)
            for peer, command in peers(depth).items():
                for form, path in inputs.items():
                    key = "%s/%s" % (peer, form)
                    row[key] = median_time(command(path, out), out, args.runs, work)
                    if bmp_form(out) != (depth, 0) or rgb_of(out) != expected_rgb:
                        sys.exit("%s made a different picture of %s from %s" % (peer, name, form))
            for path in list(inputs.values()) + [qmg, source_bmp, out]:
                os.remove(path)
            results.append(row)
    return results


def bench_huge(args, work):
    """Peak memory of decode and encode for 32768 x 32768 at 8 bits: eight
    bands of one colour each, whose runs of 255 go on across rows. The BMP
    is checked by its hash, the QMG encoded back from it byte for byte."""
    side = 32768
    band_rows = side // 8
    palette = make_palette(7)
    colours = [17, 230, 5, 99, 142, 64, 255, 0]
    runs = bytearray()
    per_band = band_rows * side
    for colour in colours:
        runs += bytes([colour, 255]) * (per_band // 255)
        if per_band % 255:
            runs += bytes([colour, per_band % 255])
    qmg = os.path.join(work, "huge.QMG")
    with open(qmg, "wb") as f:
        f.write(qmg_file(8, side, side, runs, palette))
    head = bmp_headers(8, side, side, side * side, palette)
    want = hashlib.sha256(head + palette)
    for colour in reversed(colours):
        row = bytes([colour]) * side
        for _ in range(band_rows):
            want.update(row)
    out = os.path.join(work, "huge.BMP")
    figures = {}
    start = time.perf_counter()
    figures["decode_peak"] = peak_kib([args.tool, "decode", "-o", out, qmg], out, work)
    figures["decode_seconds"] = time.perf_counter() - start
    got = hashlib.sha256()
    with open(out, "rb") as f:
        for piece in iter(lambda: f.read(1 << 24), b""):
            got.update(piece)
    if got.digest() != want.digest():
        sys.exit("qmgtool's BMP of the 32768 x 32768 picture is not the expected file")
    again = os.path.join(work, "again.QMG")
    start = time.perf_counter()
    figures["encode_peak"] = peak_kib([args.tool, "encode", "-o", again, out], again, work)
    figures["encode_seconds"] = time.perf_counter() - start
    with open(again, "rb") as f, open(qmg, "rb") as g:
        if f.read() != g.read():
            sys.exit("qmgtool's encoding of the 32768 x 32768 BMP is not the first QMG file")
    os.remove(again)
    figures["peaks"] = floors.every_command_peaks(args.tool, work, qmg, out)
    for path in (qmg, out):
        os.remove(path)
    return figures


def report_floors(write_floors, results):
    print()
    print("what the machine allows: one new file of %d MiB written in blocks of 1 MiB from"
          " N threads, median ms" % WRITE_FLOOR_MIB)
    for folder, figures in write_floors.items():
        one = figures[1]
        best = min(figures.values())
        print("    %-28s %s; the fastest / 1 thread: %.2f" % (
            folder, ", ".join("%d: %.1f" % (t, v * 1000) for t, v in sorted(figures.items())),
            best / one))
    print("    several threads writing one file are kept only where they beat one; qmgtool"
          " writes each output from one thread")


def report_decode(results, runs):
    ms = lambda s: "%8.1f" % (s * 1000)
    print()
    print("qmgtool decode, 4096 x 4096, medians of %d runs, milliseconds" % runs)
    header = "%-14s %8s %8s %8s" % ("case", "qmgtool", "cp", "cat QMG")
    columns = []
    for peer in ("ImageMagick", "GraphicsMagick", "netpbm", "Pillow"):
        for form in ("tga", "rle8"):
            columns.append("%s/%s" % (peer, form))
    short = {"ImageMagick": "IM", "GraphicsMagick": "GM", "netpbm": "netpbm", "Pillow": "Pillow"}
    for column in columns:
        peer, form = column.split("/")
        header += " %11s" % ("%s/%s" % (short[peer], form))
    print(header)
    for row in results:
        line = "%-14s %s %s %s" % (row["case"], ms(row["qmgtool"]), ms(row["cp"]), ms(row["cat"]))
        for column in columns:
            line += " %11s" % (ms(row[column]).strip() if column in row else "-")
        print(line)

    print()
    print("qmgtool decode against (cat of the QMG + cp of the BMP), the floor of moving the"
          " bytes; the fastest peer")
    print("%-14s %10s %12s %18s %16s" % ("case", "cat + cp", "qmgtool", "qmgtool/(cat+cp)",
                                          "fastest peer/qmg"))
    misses = 0
    for row in results:
        fastest = min(row[k] for k in row if "/" in k)
        ratio = row["qmgtool"] / (row["cat"] + row["cp"])
        ok = ratio <= 1.0
        misses += not ok
        print("%-14s %10.1f %12.1f %13.2f %-4s %15.1fx" % (
            row["case"], (row["cat"] + row["cp"]) * 1000, row["qmgtool"] * 1000, ratio,
            "ok" if ok else "MISS", fastest / row["qmgtool"]))
    print("target: qmgtool decode / (cat + cp) at most 1.0 in every case")
    return misses


def report_peaks(results, huge):
    print()
    print("peak memory of every command, MiB (GNU time); target: at most 16 in every one")
    print("%-22s" % "picture" + "".join(" %14s" % c for c in floors.PEAK_COMMANDS))
    rows = [(row["case"] + " 4096^2", row["peaks"]) for row in results]
    rows.append(("8-bit flat 32768^2", huge["peaks"]))
    misses = 0
    for name, peaks in rows:
        cells = []
        for command in floors.PEAK_COMMANDS:
            mib = peaks[command] / 1024
            misses += mib > 16
            cells.append(" %9.1f %-4s" % (mib, "ok" if mib <= 16 else "MISS"))
        print("%-22s" % name + "".join(cells))
    print("32768 x 32768, 8 bits (BMP of 1 GiB): decode %.1f s, encode %.1f s" % (
        huge["decode_seconds"], huge["encode_seconds"]))
    return misses


WRITE_FLOOR_MIB = 48


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", required=True, help="the qmgtool to time")
    parser.add_argument("--floor", required=True, help="qmgtool_write_floor of the same build")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--small-count", type=int, default=10000)
    parser.add_argument("--small-runs", type=int, default=5)
    parser.add_argument("--list-count", type=int, default=200000)
    parser.add_argument("--list-runs", type=int, default=3)
    parser.add_argument("--work", help="folder for the pictures (default: a new one in /tmp)")
    args = parser.parse_args()
    args.tool = os.path.abspath(args.tool)
    check_tools()
    work = tempfile.mkdtemp(prefix="qmgtool-bench-", dir=args.work)
    try:
        # Where the outputs go, and the other file system of this machine.
        folders = {"the work folder " + work: work}
        for other in ("/dev/shm", "/var/tmp"):
            if os.path.isdir(other) and os.stat(other).st_dev != os.stat(work).st_dev:
                folders[other] = other
        write_floors = {name: floors.write_one_file(args.floor, folder, WRITE_FLOOR_MIB,
                                                     args.runs)
                        for name, folder in folders.items()}
        results = bench_large(args, work)
        huge = bench_huge(args, work)
        small = many_files.bench_small(args, work)
        listed = many_files.bench_list(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    report_floors(write_floors, results)
    misses = report_decode(results, args.runs)
    misses += report_peaks(results, huge)
    misses += many_files.report_files(small, listed, args)
    print()
    print("targets missed: %d" % misses)
    sys.exit(1 if misses else 0)


if __name__ == "__main__":
    main()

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

Then the files per second of one `qmgtool decode -d` call over 10,000
pictures of 64 x 64 at each depth, and qmgtool's peak memory (GNU time)
against the file plus the picture.

Needs (Debian): imagemagick, graphicsmagick, netpbm, python3-pil, time. It
installs nothing.

    bench/qmgtool/run.py --tool build/bench/tools/qmgtool/qmgtool [--runs 7]
"""

import argparse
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


def viewer_bmp(depth, width, height, rows, palette):
    """The BMP that the viewer's save writes: info header as its surface
    holds it, 256 colours at 8 bits, rows bottom-up."""
    colours = 256 if depth == 8 else 0
    size_image = width * depth // 8 * height
    off_bits = 54 + 4 * colours
    head = b"BM" + struct.pack("<IHHI", off_bits + size_image, 0, 0, off_bits)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, depth, 0, size_image, 0, 0,
                       colours, colours)
    return head + info + (palette if depth == 8 else b"") + b"".join(reversed(rows))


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
            row["peak"] = peak_kib(qmgtool, out, work)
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


def bench_small(args, work):
    """Files per second of one call over `count` pictures of 64 x 64."""
    figures = {}
    for depth in (8, 24):
        folder = os.path.join(work, "small_%d" % depth)
        os.mkdir(folder)
        distinct = []
        for i in range(50):
            rows = make_rows(depth, ("flat", "mixed", "noise")[i % 3], 64, 64, 1000 + i)
            bmp = os.path.join(folder, "p%d.bmp" % i)
            with open(bmp, "wb") as f:
                f.write(viewer_bmp(depth, 64, 64, rows, make_palette(i)))
            distinct.append(bmp)
        subprocess.run([args.tool, "encode"] + distinct, check=True)
        sources = []
        for i in range(len(distinct)):
            with open(os.path.join(folder, "p%d.QMG" % i), "rb") as f:
                sources.append(f.read())
        names = []
        for n in range(args.small_count):
            name = "s%05d.QMG" % n
            with open(os.path.join(folder, name), "wb") as f:
                f.write(sources[n % len(sources)])
            names.append(name)
        times = []
        out = os.path.join(folder, "out")
        for i in range(args.small_runs + 1):
            shutil.rmtree(out, ignore_errors=True)
            os.mkdir(out)
            elapsed = run_once([args.tool, "decode", "-d", "out"] + names, folder)
            if i > 0:
                times.append(elapsed)
        written = sorted(os.listdir(out))
        if len(written) != args.small_count:
            sys.exit("the small pictures were not all written")
        for n in (0, 1, args.small_count - 1):
            with open(os.path.join(out, "s%05d.BMP" % n), "rb") as f, \
                    open(distinct[n % len(distinct)], "rb") as g:
                if f.read() != g.read():
                    sys.exit("a small picture was decoded wrongly")
        seconds = statistics.median(times)
        figures[depth] = (seconds, args.small_count / seconds)
        shutil.rmtree(folder)
    return figures


def report(results, small, runs):
    ms = lambda s: "%8.1f" % (s * 1000)
    print()
    print("qmgtool decode, 4096 x 4096, medians of %d runs, milliseconds" % runs)
    header = "%-14s %8s %8s" % ("case", "qmgtool", "cp")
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
        line = "%-14s %s %s" % (row["case"], ms(row["qmgtool"]), ms(row["cp"]))
        for column in columns:
            line += " %11s" % (ms(row[column]).strip() if column in row else "-")
        print(line)

    print()
    print("ratios (peer time / qmgtool time, the peer's faster input), and targets")
    print("%-14s %10s %10s %10s %10s %14s %9s %9s %s" % (
        "case", "IM", "GM", "netpbm", "Pillow", "qmgtool/cp", "QMG MiB", "peak MiB",
        "peak - file - picture"))
    misses = 0
    for row in results:
        best = {}
        for peer in ("ImageMagick", "GraphicsMagick", "netpbm", "Pillow"):
            best[peer] = min(row[k] for k in row if k.startswith(peer + "/"))
        ratio = {peer: best[peer] / row["qmgtool"] for peer in best}
        im_target = 4.0 if row["depth"] == 8 and row["kind"] in ("flat", "mixed") else 2.0
        cells = []
        for peer in ("ImageMagick", "GraphicsMagick", "netpbm", "Pillow"):
            target = im_target if peer == "ImageMagick" else 1.0
            ok = ratio[peer] > target if target == 1.0 else ratio[peer] >= target
            misses += not ok
            cells.append("%5.1fx %s" % (ratio[peer], "ok" if ok else "MISS"))
        cp_ratio = row["qmgtool"] / row["cp"]
        if row["kind"] == "flat":
            ok = cp_ratio <= 2.5
            misses += not ok
            cp_cell = "%5.2f %s" % (cp_ratio, "ok" if ok else "MISS")
        else:
            cp_cell = "%5.2f" % cp_ratio
        picture = row["bmp"] - (1078 if row["depth"] == 8 else 54)
        overhead = row["peak"] / 1024 - (row["qmg"] + picture) / 2 ** 20
        print("%-14s %10s %10s %10s %10s %14s %9.1f %9.1f %+.1f MiB" % (
            row["case"], cells[0], cells[1], cells[2], cells[3], cp_cell, row["qmg"] / 2 ** 20,
            row["peak"] / 1024, overhead))
    print("targets: faster than every peer; ImageMagick at least 4x (8-bit flat and mixed)"
          " or 2x (the rest); within 2.5x of cp for flat pictures")

    print()
    for depth, (seconds, rate) in small.items():
        print("%d-bit 64 x 64: %d files in one call: %.3f s, %.0f files per second" % (
            depth, round(rate * seconds), seconds, rate))
    print()
    print("targets missed: %d" % misses)
    return misses


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", required=True, help="the qmgtool to time")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--small-count", type=int, default=10000)
    parser.add_argument("--small-runs", type=int, default=5)
    parser.add_argument("--work", help="folder for the pictures (default: a new one in /tmp)")
    args = parser.parse_args()
    args.tool = os.path.abspath(args.tool)
    check_tools()
    work = tempfile.mkdtemp(prefix="qmgtool-bench-", dir=args.work)
    try:
        results = bench_large(args, work)
        small = bench_small(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    misses = report(results, small, args.runs)
    sys.exit(1 if misses else 0)


if __name__ == "__main__":
    main()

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

Then qmgtool's peak memory (GNU time) in decode and encode, at 4096 x 4096
and for a picture of 32768 x 32768 at 8 bits (a BMP of 1 GiB), every output
checked; and the files per second of one `qmgtool decode -d` call over
10,000 pictures of 64 x 64 at each depth, with -j 1 and with the default
number of jobs (the processors the program may use).

Where a target is missed, the figures beside it say why: the time to read
the QMG file alone (`cat` into /dev/null), and the floor of reading it and
writing the BMP (that read plus `cp` of the BMP's size).

Needs (Debian): imagemagick, graphicsmagick, netpbm, python3-pil, time. It
installs nothing.

    bench/qmgtool/run.py --tool build/bench/tools/qmgtool/qmgtool [--runs 7]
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
            encoded = os.path.join(work, "again.QMG")
            row["encode_peak"] = peak_kib([args.tool, "encode", "-o", encoded, source_bmp],
                                          encoded, work)
            with open(encoded, "rb") as f, open(qmg, "rb") as g:
                if f.read() != g.read():
                    sys.exit("qmgtool's encoding of %s is not the first QMG file" % name)
            os.remove(encoded)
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
        out = os.path.join(folder, "out")
        expected = []
        for path in distinct:
            with open(path, "rb") as f:
                expected.append(f.read())
        for jobs in (["-j", "1"], []):
            times = []
            for i in range(args.small_runs + 1):
                shutil.rmtree(out, ignore_errors=True)
                os.mkdir(out)
                elapsed = run_once([args.tool, "decode"] + jobs + ["-d", "out"] + names, folder)
                if i > 0:
                    times.append(elapsed)
            written = sorted(os.listdir(out))
            if len(written) != args.small_count:
                sys.exit("the small pictures were not all written")
            for n in range(args.small_count):
                with open(os.path.join(out, "s%05d.BMP" % n), "rb") as f:
                    if f.read() != expected[n % len(expected)]:
                        sys.exit("a small picture was decoded wrongly")
            seconds = statistics.median(times)
            figures[(depth, "default" if not jobs else "1")] = (seconds, args.small_count / seconds)
        # What the folder itself allows: the same files copied into one
        # folder by one cp, and by one cp for each processor at once.
        copies = os.path.join(folder, "copies")
        names = sorted(os.listdir(out))
        processors = len(os.sched_getaffinity(0))
        for label, parallel in (("cp 1", 1), ("cp default", processors)):
            times = []
            for i in range(args.small_runs + 1):
                shutil.rmtree(copies, ignore_errors=True)
                os.mkdir(copies)
                per = (len(names) + parallel - 1) // parallel
                command = ["sh", "-c", 'cd out && printf "%%s\\n" "$@" | xargs -P %d -n %d cp -t '
                           '../copies' % (parallel, per), "sh"] + names
                elapsed = run_once(command, folder)
                if i > 0:
                    times.append(elapsed)
            if len(os.listdir(copies)) != len(names):
                sys.exit("the copies of the small pictures were not all made")
            figures[(depth, label)] = (statistics.median(times), 0)
        shutil.rmtree(folder)
    return figures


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
        f.write(bytes([8, 0, 0, 0]) + struct.pack("<II", side // 4, side // 4) + palette + runs)
    size_image = side * side
    head = b"BM" + struct.pack("<IHHI", 1078 + size_image, 0, 0, 1078) + \
        struct.pack("<IiiHHIIiiII", 40, side, side, 1, 8, 0, size_image, 0, 0, 256, 256)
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
    for path in (qmg, out, again):
        os.remove(path)
    return figures


def report(results, small, huge, runs):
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
    print("ratios and targets (peers: their faster input)")
    print("%-14s %6s %6s %6s %6s %14s %12s %16s %14s %14s" % (
        "case", "IM", "GM", "netpbm", "Pillow", "fastest/qmg", "qmgtool/cp", "(cat+cp)/cp",
        "decode peak", "encode peak"))
    misses = 0
    for row in results:
        best = {}
        for peer in ("ImageMagick", "GraphicsMagick", "netpbm", "Pillow"):
            best[peer] = min(row[k] for k in row if k.startswith(peer + "/"))
        ratio = {peer: best[peer] / row["qmgtool"] for peer in best}
        fastest = min(ratio.values())
        ok_peer = fastest >= 5.0
        cp_ratio = row["qmgtool"] / row["cp"]
        ok_cp = cp_ratio <= 1.3
        # What reading the input and writing the output cost on their own.
        floor = (row["cat"] + row["cp"]) / row["cp"]
        peaks = (row["peak"] / 1024, row["encode_peak"] / 1024)
        ok_peaks = [peak <= 16 for peak in peaks]
        misses += (not ok_peer) + (not ok_cp) + ok_peaks.count(False)
        verdict = lambda ok: "ok" if ok else "MISS"
        print("%-14s %5.1fx %5.1fx %5.1fx %5.1fx %9.1fx %-4s %6.2f %-4s %16.2f %8.1f MiB %-4s"
              " %6.1f MiB %s" % (
                  row["case"], ratio["ImageMagick"], ratio["GraphicsMagick"], ratio["netpbm"],
                  ratio["Pillow"], fastest, verdict(ok_peer), cp_ratio, verdict(ok_cp), floor,
                  peaks[0], verdict(ok_peaks[0]), peaks[1], verdict(ok_peaks[1])))
    print("targets: the fastest peer at least 5x slower than qmgtool; qmgtool at most 1.3x cp"
          " of the BMP's size; peak memory of decode and encode at most 16 MiB")

    print()
    for job in ("decode", "encode"):
        peak = huge[job + "_peak"] / 1024
        ok = peak <= 16
        misses += not ok
        print("32768 x 32768, 8 bits (BMP of 1 GiB): %s %.1f s, peak %.1f MiB %s" % (
            job, huge[job + "_seconds"], peak, "ok" if ok else "MISS"))

    print()
    cores = os.cpu_count() or 1
    try:
        cores = len(os.sched_getaffinity(0))
    except AttributeError:
        pass
    used = min(cores, 8)
    for depth in (8, 24):
        one_seconds, one_rate = small[(depth, "1")]
        all_seconds, all_rate = small[(depth, "default")]
        speedup = all_rate / one_rate
        ok = speedup >= 0.6 * used
        misses += not ok
        print("%d-bit 64 x 64, %d files in one call: -j 1 %.3f s (%.0f files/s), -j default"
              " (%d processors) %.3f s (%.0f files/s): %.2fx, target %.1fx %s" % (
                  depth, round(one_rate * one_seconds), one_seconds, one_rate, cores, all_seconds,
                  all_rate, speedup, 0.6 * used, "ok" if ok else "MISS"))
        cp_one = small[(depth, "cp 1")][0]
        cp_all = small[(depth, "cp default")][0]
        print("    the folder's own limit: cp of the same BMP files into one folder, one cp %.3f s,"
              " %d at once %.3f s: %.2fx" % (cp_one, cores, cp_all, cp_one / cp_all))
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
        huge = bench_huge(args, work)
        small = bench_small(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    misses = report(results, small, huge, args.runs)
    sys.exit(1 if misses else 0)


if __name__ == "__main__":
    main()

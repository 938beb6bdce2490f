#!/usr/bin/python3
"""How fast `qmgtool decode` turns a QMG file into a PNG file, and how large
that file is, against ImageMagick, Pillow and libvips writing PNG from the
same pixels with the compression each uses by default; and how long
`qmgtool thumbnail -s 256` takes against `qmgtool decode` to BMP of the
same picture, and the thumbnail's peak memory (GNU time).

Pictures: those of run.py (4096 x 4096, flat, mixed and noise, at 8 and 24
bits). Each peer reads the pixels from the input it reads fastest (an
uncompressed BMP, or a PPM for libvips, which has no BMP reader of its
own). Every command runs as a whole process; the table shows medians.
Every output is checked pixel for pixel with Pillow.

Needs (Debian): imagemagick, python3-pil, libvips-tools. It installs
nothing.

    bench/qmgtool/png_bench.py --tool build/bench/tools/qmgtool/qmgtool [--runs 5]
        [--thumbnails-only]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402  the pictures and the timing of the BMP benchmark

PILLOW_SAVE = "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).save(sys.argv[2])\n"
VIPS = shutil.which("vips")
THUMBNAIL_SIZE = 256
# The most memory that any picture may take, as for decode and encode.
PEAK_MIB = 16

PEERS = {
    "ImageMagick": lambda bmp, ppm, out: [run.IMAGEMAGICK, bmp, out],
    "Pillow": lambda bmp, ppm, out: ["/usr/bin/python3", "-c", PILLOW_SAVE, bmp, out],
    "libvips": lambda bmp, ppm, out: [VIPS, "copy", ppm, out],
}


def box_filter_256(rgb):
    """The thumbnail of run.SIDE x run.SIDE RGB bytes: each pixel the mean
    of the block of pixels it covers, rounded to nearest."""
    block = run.SIDE // THUMBNAIL_SIZE
    sums = [0] * (3 * THUMBNAIL_SIZE * THUMBNAIL_SIZE)
    for y in range(run.SIDE):
        row = rgb[3 * run.SIDE * y:3 * run.SIDE * (y + 1)]
        at = 3 * THUMBNAIL_SIZE * (y // block)
        for channel in range(3):
            samples = row[channel::3]
            for x in range(THUMBNAIL_SIZE):
                sums[at + 3 * x + channel] += sum(samples[block * x:block * (x + 1)])
    area = block * block
    means = [(s + area // 2) // area for s in sums]
    return [tuple(means[at:at + 3]) for at in range(0, len(means), 3)]


def bench(args, work):
    rows = []
    seed = 100
    for depth in (8, 24):
        for kind in run.KINDS:
            seed += 1
            name = "%s_%d" % (kind, depth)
            print("%-9s making the pictures" % name, file=sys.stderr, flush=True)
            pixel_rows = run.make_rows(depth, kind, run.SIDE, run.SIDE, seed)
            palette = run.make_palette(seed)
            bmp = os.path.join(work, name + ".bmp")
            with open(bmp, "wb") as f:
                f.write(run.viewer_bmp(depth, run.SIDE, run.SIDE, pixel_rows, palette))
            picture = run.pillow_picture(depth, run.SIDE, run.SIDE, pixel_rows, palette)
            del pixel_rows
            expected = picture.convert("RGB").tobytes()
            ppm = os.path.join(work, name + ".ppm")
            if not args.thumbnails_only:
                picture.convert("RGB").save(ppm)
            del picture
            qmg = os.path.join(work, name + ".QMG")
            subprocess.run([args.tool, "encode", "-f", "-o", qmg, bmp], check=True)

            print("%-9s timing" % name, file=sys.stderr, flush=True)
            out = os.path.join(work, "out.png")
            row = {"case": "%d-bit %s" % (depth, kind), "times": {}, "sizes": {}}
            commands = {}
            if not args.thumbnails_only:
                commands["qmgtool"] = [args.tool, "decode", "-o", out, qmg]
                for peer, command in PEERS.items():
                    commands[peer] = command(bmp, ppm, out)
            for who, command in commands.items():
                row["times"][who] = run.median_time(command, out, args.runs, work)
                row["sizes"][who] = os.path.getsize(out)
                if run.rgb_of(out) != expected:
                    sys.exit("%s wrote a different picture of %s" % (who, name))
                if who == "qmgtool":
                    with Image.open(out) as image:
                        if image.mode != ("P" if depth == 8 else "RGB"):
                            sys.exit("qmgtool wrote %s of %s" % (image.mode, name))

            thumb = os.path.join(work, "thumb.png")
            thumbnail = [args.tool, "thumbnail", "-s", str(THUMBNAIL_SIZE), qmg, thumb]
            row["thumbnail"] = run.median_time(thumbnail, thumb, args.runs, work)
            row["thumbnail_peak"] = run.peak_kib(thumbnail, thumb, work)
            with Image.open(thumb) as image:
                if image.size != (THUMBNAIL_SIZE, THUMBNAIL_SIZE):
                    sys.exit("the thumbnail of %s is %d x %d" % ((name,) + image.size))
                if list(image.getdata()) != box_filter_256(expected):
                    sys.exit("the thumbnail of %s is not the mean of its pixels" % name)
            out_bmp = os.path.join(work, "out.bmp")
            row["decode_bmp"] = run.median_time([args.tool, "decode", "-o", out_bmp, qmg],
                                                out_bmp, args.runs, work)
            for path in (bmp, ppm, qmg, out, thumb, out_bmp):
                if os.path.exists(path):
                    os.remove(path)
            rows.append(row)
    return rows


def report_thumbnails(rows, runs):
    print()
    print("thumbnail -s %d against decode to BMP, 4096 x 4096, medians of %d runs"
          % (THUMBNAIL_SIZE, runs))
    print("%-14s %12s %12s %10s %16s" % ("case", "thumbnail ms", "decode ms", "ratio",
                                          "thumbnail peak"))
    misses = 0
    for row in rows:
        thumb = row["thumbnail"] / row["decode_bmp"]
        peak = row["thumbnail_peak"] / 1024
        misses += (thumb > 1.0) + (peak > PEAK_MIB)
        print("%-14s %12.1f %12.1f %7.2f %s %9.1f MiB %s" % (
            row["case"], row["thumbnail"] * 1000, row["decode_bmp"] * 1000, thumb,
            "ok" if thumb <= 1.0 else "MISS", peak, "ok" if peak <= PEAK_MIB else "MISS"))
    print("targets: thumbnail no slower than decode to BMP, peak memory at most %d MiB;"
          " targets missed: %d" % (PEAK_MIB, misses))
    return misses


def report(rows, runs):
    who = ["qmgtool"] + list(PEERS)
    print()
    print("QMG to PNG, 4096 x 4096, medians of %d runs: milliseconds, and KiB written" % runs)
    print("%-14s" % "case" + "".join(" %18s" % w for w in who))
    for row in rows:
        print("%-14s" % row["case"] + "".join(
            " %8.1f %9.0f" % (row["times"][w] * 1000, row["sizes"][w] / 1024) for w in who))

    print()
    print("qmgtool against the fastest peer and the smallest output; thumbnail against"
          " decode to BMP, and its peak memory")
    print("%-14s %16s %22s %26s %16s" % ("case", "fastest / qmgtool", "qmgtool / smallest size",
                                          "thumbnail -s %d / decode" % THUMBNAIL_SIZE,
                                          "thumbnail peak"))
    misses = 0
    for row in rows:
        times, sizes = row["times"], row["sizes"]
        fastest = min(times[p] for p in PEERS)
        smallest = min(sizes[p] for p in PEERS)
        speed = fastest / times["qmgtool"]
        size = sizes["qmgtool"] / smallest
        thumb = row["thumbnail"] / row["decode_bmp"]
        peak = row["thumbnail_peak"] / 1024
        marks = [speed > 1.0, size <= 1.10, thumb <= 1.0, peak <= PEAK_MIB]
        misses += marks.count(False)
        cell = lambda value, ok, form: (form % value) + (" ok" if ok else " MISS")
        print("%-14s %16s %22s %26s %16s" % (row["case"], cell(speed, marks[0], "%5.2fx"),
                                              cell(size, marks[1], "%5.3f"),
                                              cell(thumb, marks[2], "%5.2f"),
                                              cell(peak, marks[3], "%5.1f MiB")))
    print("targets: faster than every peer; output at most 1.10 x the smallest peer's;"
          " thumbnail no slower than decode to BMP, its peak memory at most %d MiB" % PEAK_MIB)
    print("targets missed: %d" % misses)
    return misses


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", required=True, help="the qmgtool to time")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work", help="folder for the pictures (default: a new one in /tmp)")
    parser.add_argument("--thumbnails-only", action="store_true",
                        help="time only the thumbnails against decode to BMP")
    args = parser.parse_args()
    args.tool = os.path.abspath(args.tool)
    if run.IMAGEMAGICK is None or VIPS is None:
        sys.exit("missing programs; install imagemagick libvips-tools python3-pil")
    work = tempfile.mkdtemp(prefix="qmgtool-png-bench-", dir=args.work)
    try:
        rows = bench(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    show = report_thumbnails if args.thumbnails_only else report
    sys.exit(1 if show(rows, args.runs) else 0)


if __name__ == "__main__":
    main()

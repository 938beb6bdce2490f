#!/usr/bin/python3
"""How fast `qmgtool decode` turns a QMG file into a PNG file, and how large
that file is, against ImageMagick, Pillow and libvips writing PNG from the
same pixels with the compression each uses by default; beside it, what the
cores give: qmgtool on one processor, and the floor of work that shares
nothing (the same command on one processor, alone and then on N processors
at once). And how long `qmgtool thumbnail -s 256` takes against
`vipsthumbnail -s 256` from its fastest input (a PPM or a PNG file), and
against `qmgtool decode` to BMP of the same picture, and the thumbnail's
peak memory (GNU time).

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

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
sys.path.insert(0, HERE)
from qmg_testing import box_filter_blocks  # noqa: E402
import run  # noqa: E402  the pictures and the timing of the BMP benchmark
import floors  # noqa: E402  what several cores give work that shares nothing

PILLOW_SAVE = "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).save(sys.argv[2])\n"
VIPS = shutil.which("vips")
VIPSTHUMBNAIL = shutil.which("vipsthumbnail")
THUMBNAIL_SIZE = 256
# The most memory that any picture may take, as for decode and encode.
PEAK_MIB = 16

PEERS = {
    "ImageMagick": lambda bmp, ppm, out: [run.IMAGEMAGICK, bmp, out],
    "Pillow": lambda bmp, ppm, out: ["/usr/bin/python3", "-c", PILLOW_SAVE, bmp, out],
    "libvips": lambda bmp, ppm, out: [VIPS, "copy", ppm, out],
}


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

            if not args.thumbnails_only:
                one = row["times"]["qmgtool"]
                row["one processor"] = run.median_time(
                    ["taskset", "-c", str(min(os.sched_getaffinity(0)))] + commands["qmgtool"],
                    out, args.runs, work)
                row["cores floor"] = floors.independent_cores(
                    lambda i: [args.tool, "decode", "-o", out + str(i), qmg],
                    lambda i: out + str(i), args.runs)
                row["speedup"] = row["one processor"] / one

            thumb = os.path.join(work, "thumb.png")
            png_in = os.path.join(work, name + "-in.png")
            subprocess.run([args.tool, "decode", "-o", png_in, qmg], check=True)
            row["vipsthumbnail"] = {}
            for form, source in (("ppm", ppm), ("png", png_in)):
                row["vipsthumbnail"][form] = run.median_time(
                    [VIPSTHUMBNAIL, "-s", str(THUMBNAIL_SIZE), "-o", thumb, source], thumb,
                    args.runs, work)
                with Image.open(thumb) as image:
                    if image.size != (THUMBNAIL_SIZE, THUMBNAIL_SIZE):
                        sys.exit("vipsthumbnail made %d x %d of %s" % (image.size + (name,)))
            os.remove(png_in)
            thumbnail = [args.tool, "thumbnail", "-s", str(THUMBNAIL_SIZE), qmg, thumb]
            row["thumbnail"] = run.median_time(thumbnail, thumb, args.runs, work)
            row["thumbnail_peak"] = run.peak_kib(thumbnail, thumb, work)
            with Image.open(thumb) as image:
                if image.size != (THUMBNAIL_SIZE, THUMBNAIL_SIZE):
                    sys.exit("the thumbnail of %s is %d x %d" % ((name,) + image.size))
                if list(image.getdata()) != box_filter_blocks(expected, run.SIDE, THUMBNAIL_SIZE):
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
    print("thumbnail -s %d against vipsthumbnail (its faster input) and decode to BMP,"
          " 4096 x 4096, medians of %d runs, ms" % (THUMBNAIL_SIZE, runs))
    print("%-14s %12s %14s %10s %18s %16s %16s" % ("case", "thumbnail", "vipsthumbnail", "decode",
                                                   "vips / thumbnail", "thumbnail/decode",
                                                   "thumbnail peak"))
    misses = 0
    for row in rows:
        vips = min(row["vipsthumbnail"].values())
        form = min(row["vipsthumbnail"], key=row["vipsthumbnail"].get)
        ratio = vips / row["thumbnail"]
        ok = ratio >= 6
        peak = row["thumbnail_peak"] / 1024
        misses += (not ok) + (peak > PEAK_MIB)
        print("%-14s %12.1f %9.1f %4s %10.1f %13.1fx %-4s %13.2f %9.1f MiB %s" % (
            row["case"], row["thumbnail"] * 1000, vips * 1000, form, row["decode_bmp"] * 1000,
            ratio, "ok" if ok else "MISS", row["thumbnail"] / row["decode_bmp"], peak,
            "ok" if peak <= PEAK_MIB else "MISS"))
    print("targets: vipsthumbnail from its fastest input at least 6 x slower than qmgtool"
          " thumbnail; the thumbnail's peak memory at most %d MiB; targets missed: %d"
          % (PEAK_MIB, misses))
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
    print("qmgtool against the fastest peer and the smallest output; what its threads gain"
          " against what N cores give work that shares nothing")
    print("%-14s %18s %22s %14s %26s" % ("case", "fastest / qmgtool", "qmgtool / smallest",
                                          "1 cpu / all", "floor: N x alone / N at once"))
    misses = 0
    for row in rows:
        times, sizes = row["times"], row["sizes"]
        fastest = min(times[p] for p in PEERS)
        smallest = min(sizes[p] for p in PEERS)
        speed = fastest / times["qmgtool"]
        size = sizes["qmgtool"] / smallest
        marks = [speed >= 3.0, size <= 1.05]
        misses += marks.count(False)
        alone, together, floor = row["cores floor"]
        cell = lambda value, ok, form: (form % value) + (" ok" if ok else " MISS")
        print("%-14s %18s %22s %13.2fx %17.2fx of %d" % (
            row["case"], cell(speed, marks[0], "%5.2fx"), cell(size, marks[1], "%5.3f"),
            row["speedup"], floor, min(8, len(os.sched_getaffinity(0)))))
    print("targets: the fastest peer at least 3 x slower; an output at most 1.05 x the"
          " smallest peer's")
    return misses + report_thumbnails(rows, runs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", required=True, help="the qmgtool to time")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work", help="folder for the pictures (default: a new one in /tmp)")
    parser.add_argument("--thumbnails-only", action="store_true",
                        help="time only the thumbnails against decode to BMP")
    args = parser.parse_args()
    args.tool = os.path.abspath(args.tool)
    if run.IMAGEMAGICK is None or VIPS is None or VIPSTHUMBNAIL is None:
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

#!/usr/bin/python3
"""PNG in qmgtool on both platforms: figures against their limits, measured
in the same run. Run by bench/qmgtool/png_platforms_bench.sh, which builds
both programs and starts Wine.

- PNG output of qmgtool.exe under Wine grows with the pixels: the time of
  an added pixel of `decode -t png` from 2048^2 to 4096^2 over that from
  1024^2 to 2048^2 (noise, 24 bits), at most 1.5; a time in the square of
  the picture gives 4.
- PNG input takes memory of a band, not of the picture: the peak resident
  size (GNU time) of `encode` from a 2 MB indexed PNG of 46336 x 46336 and
  from PNG files whose zTXt or iCCP chunk inflates to 1 GiB, above that for
  an 8 x 4 picture, at most 16 MiB; natively and under Wine.

Every output is checked: the PNG against the Linux build's pixels, each QMG
against the Linux build's bytes.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "qmgtool"))
from qmg_testing import qmg_header  # noqa: E402
import test_png_cli as shapes  # noqa: E402  (the PNG files are built as the tests build them)

from PIL import Image  # noqa: E402


def timed(command, cwd):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def peak_kib(command, cwd):
    measured = os.path.join(cwd, "peak.txt")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", measured] + command, cwd=cwd, check=True)
    with open(measured) as f:
        return int(f.read().split()[-1])


def noise_qmg(path, side):
    count = side * side
    runs = bytearray(os.urandom(4 * count))
    runs[3::4] = b"\x01" * count
    with open(path, "wb") as f:
        f.write(qmg_header(24, side, side) + runs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, help="the optimised Linux build")
    parser.add_argument("--wine-tool", required=True, help="qmgtool.exe")
    parser.add_argument("--emulator", required=True, help="Wine's 64-bit loader")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    wine = [args.emulator, args.wine_tool]
    linux = [args.tool]
    work = tempfile.mkdtemp(prefix="qmgtool-png-platforms-")
    missed = []
    try:
        # The cost of each added pixel, from 1024^2 to 2048^2 and from 2048^2
        # to 4096^2: Wine's start-up falls out, and a time in the square of
        # the picture would make the second four times the first.
        seconds = {}
        for side in (1024, 2048, 4096):
            noise_qmg(os.path.join(work, "n.QMG"), side)
            times = []
            for _ in range(args.runs):
                times.append(timed(wine + ["decode", "-f", "-o", "w.png", "n.QMG"], work))
            subprocess.run(linux + ["decode", "-f", "-o", "l.png", "n.QMG"], cwd=work, check=True)
            with Image.open(os.path.join(work, "w.png")) as got, \
                    Image.open(os.path.join(work, "l.png")) as want:
                if got.tobytes() != want.tobytes():
                    sys.exit("qmgtool.exe wrote other pixels at %d x %d" % (side, side))
            seconds[side] = statistics.median(times)
            print("PNG output under Wine, %d x %d noise at 24 bits: %.3f s" % (side, side,
                                                                                 seconds[side]))
        first = (seconds[2048] - seconds[1024]) / (2048 ** 2 - 1024 ** 2)
        second = (seconds[4096] - seconds[2048]) / (4096 ** 2 - 2048 ** 2)
        print("time of an added pixel, 2048^2 to 4096^2 / 1024^2 to 2048^2: %.2f (at most 1.5)"
              % (second / first))
        if second > 1.5 * first:
            missed.append("PNG output time per pixel")

        palette = bytes(range(256)) * 3
        tiny = shapes.png_bytes(8, 4, 8, 3, [list(range(8))] * 4, palette)
        ihdr, plte, idat, iend = shapes.chunks_of(tiny)
        packer = zlib.compressobj(9)
        inflating = packer.compress(bytes(1 << 30)) + packer.flush()
        inputs = [("8 x 4 indexed", tiny),
                  ("46336 x 46336 indexed", shapes.zeros_png(46336, 46336, 3, palette)),
                  ("zTXt of 1 GiB", shapes.png_of([ihdr, plte, [b"zTXt", b"t\0\0" + inflating],
                                                   idat, iend])),
                  ("iCCP of 1 GiB", shapes.png_of([ihdr, [b"iCCP", b"p\0\0" + inflating], plte,
                                                   idat, iend]))]
        baseline = {}
        for label, data in inputs:
            with open(os.path.join(work, "in.png"), "wb") as f:
                f.write(data)
            figures = []
            for platform, command in (("Linux", linux), ("Wine", wine)):
                out = platform + ".QMG"
                peak = peak_kib(command + ["encode", "-f", "-o", out, "in.png"], work)
                baseline.setdefault(platform, peak)
                above = (peak - baseline[platform]) / 1024
                figures.append("%s %.1f MiB (%.2f MiB above, %.2f of 16)"
                               % (platform, peak / 1024, above, above / 16))
                if above > 16:
                    missed.append("%s memory, %s" % (platform, label))
            with open(os.path.join(work, "Linux.QMG"), "rb") as a, \
                    open(os.path.join(work, "Wine.QMG"), "rb") as b:
                if a.read() != b.read():
                    sys.exit("the QMG files of %s differ" % label)
            print("PNG input %s %d bytes: %s" % (label, len(data), "; ".join(figures)))
    finally:
        shutil.rmtree(work, True)
    if missed:
        print("missed: " + ", ".join(missed))
        return 1
    print("all targets met")
    return 0


if __name__ == "__main__":
    sys.exit(main())

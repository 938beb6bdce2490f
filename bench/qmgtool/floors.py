"""What the machine allows, measured in the same run as qmgtool's figures,
so that each target is printed beside its floor; and qmgtool's peak memory
in every command.

- one file written from several threads (qmgtool_write_floor one-file),
  against one thread, on each file system the benchmark writes to;
- new files made in one folder from several threads (qmgtool_write_floor
  many-files), against one thread;
- what several cores give work that shares nothing: the same qmgtool
  command on one processor, once alone and then once on each of N
  processors at the same time (N x the time alone / the time of all).
"""

import os
import shutil
import statistics
import subprocess
import time


def median_of(command, runs, cwd=None, before=None):
    times = []
    for i in range(runs + 1):
        if before:
            before()
        start = time.perf_counter()
        subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        if i > 0:
            times.append(time.perf_counter() - start)
    return statistics.median(times)


def median_printed(command, runs):
    """The median of the seconds that the floor program prints itself."""
    values = []
    for i in range(runs + 1):
        out = subprocess.run(command, stdout=subprocess.PIPE, check=True).stdout
        if i > 0:
            values.append(float(out.decode().strip()))
    return statistics.median(values)


def thread_counts():
    processors = len(os.sched_getaffinity(0))
    return sorted({1, 2, 4, min(8, processors), processors})


def write_one_file(floor, folder, mib, runs):
    """threads -> median seconds to write `mib` MiB into one new file of
    `folder` from that many threads."""
    path = os.path.join(folder, "write-floor.bin")
    return {threads: median_printed([floor, "one-file", str(mib), str(threads), path], runs)
            for threads in thread_counts()}


def make_files(floor, folder, count, size, runs):
    """threads -> median seconds to make `count` files of `size` bytes in one
    new folder of `folder` from that many threads."""
    inside = os.path.join(folder, "files-floor")
    figures = {}
    for threads in thread_counts():
        os.mkdir(inside)
        figures[threads] = median_printed(
            [floor, "many-files", str(count), str(size), str(threads), inside], runs)
        shutil.rmtree(inside)
    return figures


def independent_cores(command, output, runs, count=None):
    """(seconds of one process on one processor, seconds of `count` such
    processes at once, each on a processor of its own, the speedup they
    give): how much of N cores work that shares nothing gets here.
    `command(i)` is the command line of process i, writing `output(i)`."""
    processors = sorted(os.sched_getaffinity(0))
    count = count or min(8, len(processors))

    def clear():
        for i in range(count):
            if os.path.exists(output(i)):
                os.remove(output(i))

    alone = median_of(["taskset", "-c", str(processors[0])] + command(0), runs, before=clear)
    times = []
    for i in range(runs + 1):
        clear()
        start = time.perf_counter()
        running = [subprocess.Popen(["taskset", "-c", str(processors[k])] + command(k),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                   for k in range(count)]
        for process in running:
            if process.wait() != 0:
                raise RuntimeError("a process of the cores floor failed")
        if i > 0:
            times.append(time.perf_counter() - start)
    clear()
    together = statistics.median(times)
    return alone, together, count * alone / together


def peak_kib(command, cwd, remove=None):
    if remove and os.path.exists(remove):
        os.remove(remove)
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, cwd=cwd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(result.stderr.decode().strip().splitlines()[-1])


def every_command_peaks(tool, work, qmg, bmp):
    """KiB of peak memory of each command over the picture `qmg` (its BMP
    `bmp` beside it), every output checked by the caller's files: decode to
    BMP and PNG, encode from BMP and PNG, thumbnail, info."""
    out_bmp = os.path.join(work, "peak.BMP")
    out_png = os.path.join(work, "peak.png")
    again = os.path.join(work, "peak.QMG")
    thumb = os.path.join(work, "peak-thumb.png")
    peaks = {
        "decode": peak_kib([tool, "decode", "-o", out_bmp, qmg], work, out_bmp),
        "decode -t png": peak_kib([tool, "decode", "-o", out_png, qmg], work, out_png),
        "encode BMP": peak_kib([tool, "encode", "-o", again, bmp], work, again),
        "encode PNG": peak_kib([tool, "encode", "-o", again, out_png], work, again),
        "thumbnail": peak_kib([tool, "thumbnail", "-s", "256", qmg, thumb], work, thumb),
        "info": peak_kib([tool, "info", qmg], work),
    }
    with open(again, "rb") as f, open(qmg, "rb") as g:
        if f.read() != g.read():
            raise RuntimeError("encoding the PNG of %s back did not give the QMG file" % qmg)
    for path in (out_bmp, out_png, again, thumb):
        os.remove(path)
    return peaks


PEAK_COMMANDS = ("decode", "decode -t png", "encode BMP", "encode PNG", "thumbnail", "info")

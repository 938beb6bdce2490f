"""One call of `qmgtool decode` over many small pictures: 10,000 of 64 x 64
named on the command line, with -j 1 and the default jobs, beside `cp` of
the same BMP files into one folder by one process and by one for each
processor; and 200,000 (--list-count) named by --files0-from, against the
same names on the command line, beside as many files made in one folder
by one thread and by several (qmgtool_write_floor many-files)."""

import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

import floors
import run  # the pictures and the timing; used at call time (run imports this module)


def bench_small(args, work):
    """Files per second of one call over `count` pictures of 64 x 64."""
    figures = {}
    for depth in (8, 24):
        folder = os.path.join(work, "small_%d" % depth)
        os.mkdir(folder)
        distinct = []
        for i in range(50):
            rows = run.make_rows(depth, ("flat", "mixed", "noise")[i % 3], 64, 64, 1000 + i)
            bmp = os.path.join(folder, "p%d.bmp" % i)
            with open(bmp, "wb") as f:
                f.write(run.viewer_bmp(depth, 64, 64, rows, run.make_palette(i)))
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
                elapsed = run.run_once([args.tool, "decode"] + jobs + ["-d", "out"] + names, folder)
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
                elapsed = run.run_once(command, folder)
                if i > 0:
                    times.append(elapsed)
            if len(os.listdir(copies)) != len(names):
                sys.exit("the copies of the small pictures were not all made")
            figures[(depth, label)] = (statistics.median(times), 0)
        shutil.rmtree(folder)
    return figures


def bench_list(args, work):
    """`--list-count` pictures of 64 x 64 at 8 bits decoded by one call, from
    --files0-from and with the same names on the command line (a stack
    large enough for them), each with -j 1 and the default jobs; and what
    the folder allows: as many files made in one folder by one thread and
    by several."""
    folder = os.path.join(work, "list")
    os.mkdir(folder)
    distinct = []
    for i in range(50):
        rows = run.make_rows(8, run.KINDS[i % 3], 64, 64, 2000 + i)
        bmp = run.viewer_bmp(8, 64, 64, rows, run.make_palette(i))
        with open(os.path.join(folder, "d%d.bmp" % i), "wb") as f:
            f.write(bmp)
        distinct.append(bmp)
    subprocess.run([args.tool, "encode", "-d", folder] +
                   [os.path.join(folder, "d%d.bmp" % i) for i in range(50)], check=True)
    sources = []
    for i in range(50):
        with open(os.path.join(folder, "d%d.QMG" % i), "rb") as f:
            sources.append(f.read())
    names = ["l%06d.QMG" % n for n in range(args.list_count)]
    for n, name in enumerate(names):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(sources[n % 50])
    with open(os.path.join(folder, "names.list"), "wb") as f:
        f.write(b"".join(name.encode() + b"\0" for name in names))

    def larger_stack():
        soft, hard = resource.getrlimit(resource.RLIMIT_STACK)
        wanted = 256 << 20
        if hard != resource.RLIM_INFINITY:
            wanted = min(wanted, hard)
        resource.setrlimit(resource.RLIMIT_STACK, (wanted, hard))

    figures = {}
    out = os.path.join(folder, "out")
    for form in ("names", "list"):
        for jobs in (["-j", "1"], []):
            given = ["--files0-from", "names.list"] if form == "list" else names
            command = [args.tool, "decode"] + jobs + ["-d", "out"] + given
            times = []
            for i in range(args.list_runs + 1):
                shutil.rmtree(out, ignore_errors=True)
                os.mkdir(out)
                start = time.perf_counter()
                subprocess.run(command, cwd=folder, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, check=True, preexec_fn=larger_stack)
                if i > 0:
                    times.append(time.perf_counter() - start)
            if len(os.listdir(out)) != args.list_count:
                sys.exit("the listed pictures were not all written")
            for n in range(0, args.list_count, 997):
                with open(os.path.join(out, "l%06d.BMP" % n), "rb") as f:
                    if f.read() != distinct[n % 50]:
                        sys.exit("a listed picture was decoded wrongly")
            figures[(form, "1" if jobs else "default")] = statistics.median(times)
    shutil.rmtree(out)
    figures["folder"] = floors.make_files(args.floor, folder, args.list_count, len(distinct[0]),
                                          args.list_runs)
    shutil.rmtree(folder)
    return figures


def report_files(small, listed, args):
    print()
    cores = len(os.sched_getaffinity(0))
    for depth in (8, 24):
        one_seconds, one_rate = small[(depth, "1")]
        all_seconds, all_rate = small[(depth, "default")]
        print("%d-bit 64 x 64, %d files in one call: -j 1 %.3f s (%.0f files/s), -j default"
              " (%d processors) %.3f s (%.0f files/s): %.2fx" % (
                  depth, round(one_rate * one_seconds), one_seconds, one_rate, cores,
                  all_seconds, all_rate, all_rate / one_rate))
        cp_one = small[(depth, "cp 1")][0]
        cp_all = small[(depth, "cp default")][0]
        print("    the folder's own limit: cp of the same BMP files into one folder, one cp %.3f s,"
              " %d at once %.3f s: %.2fx" % (cp_one, cores, cp_all, cp_one / cp_all))
    names = listed[("names", "1")] / listed[("names", "default")]
    listed_ratio = listed[("list", "1")] / listed[("list", "default")]
    ok = listed_ratio >= names * 0.95
    print("8-bit 64 x 64, %d files, medians of %d: --files0-from -j 1 %.2f s, -j default %.2f s:"
          " %.2fx; the same names on the command line -j 1 %.2f s, -j default %.2f s: %.2fx;"
          " %s" % (args.list_count, args.list_runs, listed[("list", "1")],
                   listed[("list", "default")], listed_ratio, listed[("names", "1")],
                   listed[("names", "default")], names, "ok" if ok else "MISS"))
    folder = listed["folder"]
    print("    the folder's own limit: %d files made in one folder from N threads: %s s;"
          " the fastest / 1 thread: %.2f" % (
              args.list_count, ", ".join("%d: %.2f" % item for item in sorted(folder.items())),
              min(folder.values()) / folder[1]))
    print("target: the ratio from --files0-from at least that of the command line (within the"
          " 5 % that runs differ by)")
    return 0 if ok else 1

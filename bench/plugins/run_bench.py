#!/usr/bin/python3
"""The plugins' targets, each a ratio measured in this one run.

    bench/plugins/run_bench.py --build build/bench [--runs 5]

The plugins are those of the build folder, found by each client through
its own variables (QT_PLUGIN_PATH, GDK_PIXBUF_MODULE_FILE with a loaders
cache made here, the MIME database of packaging/ for names, PYTHONPATH).
The pictures are made by bench_make: 4096 x 4096 of short runs at both
depths, and 32768 x 32768 of long runs at 8 bits (17 MB; 1 GiB at full
size, 3 GiB as colours).
Every benchmark first checks that the plugin's pixels are the library's
(or, for Pillow, the PNG's)."""

import argparse
import glob
import os
import resource
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
TRIPLET = "x86_64-linux-gnu"
MIB = 1024 * 1024


def run(command, env, **options):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                            **options)
    if result.returncode != 0:
        sys.exit("run_bench: %s failed:\n%s" % (" ".join(command), result.stderr.decode()))
    return dict(line.split() for line in result.stdout.decode().splitlines() if " " in line)




def peak_of(command, env):
    """Peak resident bytes of command (its own process, by wait4)."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(process.pid, 0)
    out, err = process.stdout.read(), process.stderr.read()
    if status != 0:
        sys.exit("run_bench: %s failed:\n%s" % (" ".join(command), err.decode()))
    values = dict(line.split() for line in out.decode().splitlines() if " " in line)
    return usage.ru_maxrss * 1024, int(values["result_bytes"])


def client_env(build, work):
    mime = os.path.join(work, "share", "mime")
    os.makedirs(os.path.join(mime, "packages"), exist_ok=True)
    shutil.copy(os.path.join(SOURCE, "packaging", "qmgtool-mime.xml"),
                os.path.join(mime, "packages", "qmg.xml"))
    subprocess.run(["update-mime-database", mime], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    loaders = sorted(glob.glob("/usr/lib/%s/gdk-pixbuf-2.0/2.10.0/loaders/*.so" % TRIPLET))
    loaders.append(os.path.join(build, "plugins", "gdkpixbuf", "loaders",
                                "libpixbufloader-qmg.so"))
    cache = os.path.join(work, "loaders.cache")
    with open(cache, "wb") as f:
        f.write(subprocess.run(["/usr/lib/%s/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders" % TRIPLET]
                               + loaders, check=True, stdout=subprocess.PIPE).stdout)
    env = dict(os.environ, GDK_PIXBUF_MODULE_FILE=cache, XDG_DATA_HOME=os.path.join(work, "share"),
               XDG_DATA_DIRS=os.path.join(work, "share") + ":/usr/share",
               PYTHONPATH=os.path.join(build, "plugins", "pillow"))
    qt = {major: dict(env, QT_PLUGIN_PATH=os.path.join(build, "plugins", "qt", "qt%d" % major))
          for major in (5, 6)}
    return env, qt


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(SOURCE, "build", "bench"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.join(build, "bench", "plugins", "work")
    os.makedirs(work, exist_ok=True)
    env, qt_env = client_env(build, work)
    tools = os.path.join(build, "bench", "plugins")
    python = "/usr/bin/python3"
    pictures = {}
    for name, depth, side, kind in (("busy24", 24, 4096, "busy"), ("busy8", 8, 4096, "busy"),
                                    ("huge", 8, 32768, "flat"), ("tiny", 24, 64, "busy")):
        pictures[name] = os.path.join(work, name + ".qmg")
        if not os.path.exists(pictures[name]):
            run([os.path.join(tools, "bench_make"), pictures[name], str(depth), str(side),
                 str(side), kind], env)
    png = os.path.join(work, "busy24.png")
    if not os.path.exists(png):
        subprocess.run([python, "-c", "import sys, pillow_qmg; from PIL import Image; "
                        "Image.open(sys.argv[1]).save(sys.argv[2])", pictures["busy24"], png],
                       env=env, check=True)

    rows = []

    def ratio(measure, value, target, note=""):
        rows.append((measure, value, target, note))

    clients = [("Qt 5", [os.path.join(tools, "bench_qt5")], qt_env[5]),
               ("Qt 6", [os.path.join(tools, "bench_qt6")], qt_env[6]),
               ("GdkPixbuf", [os.path.join(tools, "bench_gdkpixbuf")], env)]
    for label, command, client in clients:
        for picture in ("busy24", "busy8"):
            got = run(command + ["time", pictures[picture], str(args.runs)], client)
            load, library = float(got["load_s"]), float(got["library_s"])
            depth = picture[4:]
            ratio("%s load / library decode, 4096^2 at %s bits" % (label, depth),
                  load / library, 1.2, "%.1f ms / %.1f ms" % (1e3 * load, 1e3 * library))
            thumb, library_thumb = float(got["thumb_s"]), float(got["library_thumb_s"])
            ratio("%s 256-pixel thumbnail / full load, %s bits" % (label, depth),
                  thumb / load, 0.5, "%.1f ms; the library's own reduced decode %.1f ms "
                  "(%.2f of its full decode)" % (1e3 * thumb, 1e3 * library_thumb,
                                                 library_thumb / library))
    pillow = [python, os.path.join(HERE, "bench_pillow.py")]
    got = run(pillow + ["time", pictures["busy24"], png, str(args.runs)], env)
    load, png_load = float(got["load_s"]), float(got["png_s"])
    library = float(got["library_s"])
    ratio("Pillow open().load() / Pillow's PNG load, 4096^2 at 24 bits", load / png_load, 0.3,
          "%.1f ms / %.1f ms; the library's own decode into Pillow's 4 bytes a pixel "
          "%.1f ms (%.2f of the PNG load)" % (1e3 * load, 1e3 * png_load, 1e3 * library,
                                             library / png_load))
    ratio("Pillow 256-pixel thumbnail / full load, 24 bits", float(got["thumb_s"]) / load, 0.5)

    peaks = [("Qt 5", [os.path.join(tools, "bench_qt5"), "peak"], qt_env[5]),
             ("Qt 6", [os.path.join(tools, "bench_qt6"), "peak"], qt_env[6]),
             ("GdkPixbuf", [os.path.join(tools, "bench_gdkpixbuf"), "peak"], env),
             ("Pillow", pillow + ["peak"], env)]
    for label, command, client in peaks:
        # The same program on a tiny picture: what the client itself takes.
        base, _ = peak_of(command + [pictures["tiny"], "256"], client)
        peak, result = peak_of(command + [pictures["huge"], "256"], client)
        above = (peak - base - result) / MIB
        ratio("%s peak above the result, 256 px from 32768^2 (MiB / 16 MiB)" % label,
              above / 16, 1.0, "%.1f MiB above %.0f KiB" % (above, result / 1024))

    width = max(len(row[0]) for row in rows)
    print("%-*s  %7s  %7s  %s" % (width, "measure", "ratio", "target", "figures"))
    failed = 0
    for measure, value, target, note in rows:
        mark = "" if value <= target else "  OVER"
        failed += value > target
        print("%-*s  %7.3f  %7.2f  %s%s" % (width, measure, value, target, note, mark))
    print("%d of %d within their targets" % (len(rows) - failed, len(rows)))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Debian packages of the plugins, from a built CMake folder.

    make_debs.py --build DIR --out DIR

Each package is one install component of the build (`cmake --install
--component NAME`), staged with its documents, stripped, and given a
control file whose Depends list the shared libraries that its files link
(dpkg-shlibdeps; libqmg.so.1 is libqmg1) and the packages named below.
Packages whose component the build did not make (no Qt 6 on the machine,
say) are left out with a note. Prints the path of each package made.
"""

import argparse
import gzip
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MAINTAINER = "QMG viewer project <qmgview@example.org>"

# name, architecture, section, extra Depends, Recommends, summary, description
PACKAGES = [
    ("qmg-common", "all", "graphics", ["shared-mime-info"], ["qmgtool"],
     "QMG picture file type for Linux desktops",
     "The file type image/x-qmg for files named *.qmg in any case, for the\n"
     "shared MIME database, and the thumbnailer entry through which file\n"
     "managers show QMG thumbnails. QMG has no magic number, so programs know\n"
     "QMG files by this file type alone: every QMG plugin depends on it."),
    ("qt5-image-formats-plugin-qmg", "any", "libs", ["qmg-common (= {version})"], [],
     "QMG image format plugin for Qt 5",
     "Lets every Qt 5 program that reads pictures through QImageReader open\n"
     "QMG pictures (Gwenview, and Dolphin's thumbnails, on KDE). Size and\n"
     "format come from the header alone, and a smaller size is decoded\n"
     "directly, so thumbnails do not decode the whole picture."),
    ("qt6-image-formats-plugin-qmg", "any", "libs", ["qmg-common (= {version})"], [],
     "QMG image format plugin for Qt 6",
     "Lets every Qt 6 program that reads pictures through QImageReader open\n"
     "QMG pictures. Size and format come from the header alone, and a smaller\n"
     "size is decoded directly, so thumbnails do not decode the whole picture."),
    ("qmg-pixbuf-loader", "any", "graphics", ["qmg-common (= {version})"], [],
     "QMG image loader for GdkPixbuf",
     "Lets every program that reads pictures through GdkPixbuf open QMG\n"
     "pictures: Eye of GNOME, gThumb, Ristretto, GTK programs and\n"
     "gdk-pixbuf-thumbnailer. Loading is incremental, and a smaller size asked\n"
     "for as soon as the header has arrived is decoded directly."),
    ("python3-pillow-qmg", "any", "python",
     ["python3 (>= {py}~)", "python3 (<< {py_next})", "python3-pil", "qmg-common (= {version})"],
     [], "QMG plugin for the Python Imaging Library (Python 3)",
     "After `import pillow_qmg`, Pillow opens and saves QMG pictures: mode P\n"
     "with the palette at 8 bits, RGB at 24. Decoding is done by libqmg in a C\n"
     "extension; draft() and thumbnail() decode a smaller picture directly,\n"
     "and save() writes the same bytes as `qmgtool encode`."),
]


def run(command, **options):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, **options).stdout.decode()


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return None


def elf_files(root):
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    yield path


def add_documents(stage, package):
    doc = os.path.join(stage, "usr", "share", "doc", package)
    os.makedirs(doc, exist_ok=True)
    shutil.copyfile(os.path.join(SOURCE, "packaging", "plugins", "copyright"),
                    os.path.join(doc, "copyright"))
    with open(os.path.join(SOURCE, "packaging", "plugins", "changelog"), "rb") as f:
        text = f.read()
    # Debian wants it compressed without a time stamp (gzip -n).
    with open(os.path.join(doc, "changelog.gz"), "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as z:
            z.write(text)


def library_depends(stage, work, library_dirs):
    """The Depends of the shared libraries that the package's ELF files
    link, as dpkg-shlibdeps finds them."""
    objects = list(elf_files(stage))
    if not objects:
        return []
    debian = os.path.join(work, "debian")
    os.makedirs(debian, exist_ok=True)
    with open(os.path.join(debian, "control"), "w") as f:
        f.write("Source: qmg-plugins\n\nPackage: plugin\nArchitecture: any\n")
    # libqmg is built here, not installed: its package (libqmg1) and version.
    with open(os.path.join(debian, "shlibs.local"), "w") as f:
        f.write("libqmg 1 libqmg1 (>= 1.0.0)\n")
    command = ["dpkg-shlibdeps", "-O", "-e"] + objects
    command[2:2] = ["-l" + d for d in library_dirs]
    line = run(command, cwd=work, stderr=subprocess.DEVNULL)
    depends = line.strip().split("=", 1)[1] if "=" in line else ""
    return [part.strip() for part in depends.split(",") if part.strip()]


def write_control(stage, fields):
    control = os.path.join(stage, "DEBIAN")
    os.makedirs(control, exist_ok=True)
    with open(os.path.join(control, "control"), "w") as f:
        for key, value in fields:
            if value:
                f.write("%s: %s\n" % (key, value))
    sums = []
    for folder, _, names in os.walk(stage):
        if folder.startswith(control):
            continue
        for name in sorted(names):
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            with open(path, "rb") as data:
                digest = hashlib.md5(data.read()).hexdigest()
            sums.append("%s  %s\n" % (digest, os.path.relpath(path, stage)))
    with open(os.path.join(control, "md5sums"), "w") as f:
        f.writelines(sorted(sums, key=lambda line: line[34:]))


def installed_size(stage):
    total = 0
    for folder, _, names in os.walk(stage):
        for name in names:
            total += (os.lstat(os.path.join(folder, name)).st_size + 1023) // 1024
    return str(max(total, 1))


def make_package(package, build, out, work, values, library_dirs):
    name, arch, section, depends, recommends, summary, description = package
    stage = os.path.join(work, name)
    shutil.rmtree(stage, ignore_errors=True)
    os.makedirs(stage)
    env = dict(os.environ, DESTDIR=stage)
    run(["cmake", "--install", build, "--component", name, "--prefix", "/usr"], env=env)
    if not os.path.isdir(os.path.join(stage, "usr")):
        print("make_debs: the build has no %s; skipped" % name, file=sys.stderr)
        return None
    return make_deb(name, stage, out, work, values, library_dirs, arch, section, depends,
                    recommends, summary, description)


def make_deb(name, stage, out, work, values, library_dirs, arch, section, depends, recommends,
             summary, description):
    for path in elf_files(stage):
        run(["strip", "--strip-unneeded", "--remove-section=.comment",
             "--remove-section=.note", path])
        os.chmod(path, 0o644)
    add_documents(stage, name)
    architecture = values["arch"] if arch == "any" else arch
    depends = library_depends(stage, os.path.join(work, name + "-shlibs"), library_dirs) + \
        [d.format(**values) for d in depends]
    long_description = "\n".join(" " + (line if line else ".") for line in
                                 description.splitlines())
    write_control(stage, [
        ("Package", name),
        ("Version", values["version"]),
        ("Architecture", architecture),
        ("Multi-Arch", "same" if arch == "any" and section != "python" else None),
        ("Maintainer", MAINTAINER),
        ("Installed-Size", installed_size(stage)),
        ("Depends", ", ".join(depends)),
        ("Recommends", ", ".join(recommends)),
        ("Section", section),
        ("Priority", "optional"),
        ("Description", summary + "\n" + long_description),
    ])
    target = os.path.join(out, "%s_%s_%s.deb" % (name, values["version"], architecture))
    run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", stage, target])
    return target


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="a built CMake folder")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    os.makedirs(args.out, exist_ok=True)
    py = "%d.%d" % sys.version_info[:2]
    values = {
        "version": cache_value(build, "CMAKE_PROJECT_VERSION"),
        "arch": run(["dpkg", "--print-architecture"]).strip(),
        "py": py,
        "py_next": "%d.%d" % (sys.version_info[0], sys.version_info[1] + 1),
    }
    library_dirs = sorted({os.path.dirname(path) for path in
                           run(["find", build, "-name", "libqmg.so*"]).split()})
    with tempfile.TemporaryDirectory(prefix="qmg-debs-") as work:
        for package in PACKAGES:
            made = make_package(package, build, os.path.abspath(args.out), work, values,
                                library_dirs)
            if made:
                print(made)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""The .deb files, the .zip and the .msi that scripts/package.sh builds,
unpacked into temporary roots and used from there, or installed.

    test_packages.py --source ROOT --work DIR --emulator /usr/bin/wine
                     [--wic-client64 X.exe --wic-client32 Y.exe]

The qmgtool .deb, unpacked with qmg-common (the QMG file type and the
thumbnailer entry), on which it depends: its files in their standard places, lintian without an
error or a warning, qmgtool and its manual page working from the unpacked
root, the MIME type taken up by update-mime-database, and the thumbnailer
entry's Exec line run with its fields substituted, as a file manager runs
it, giving a PNG of the expected size whose pixels match a box-filter
reference; installed, its thumbnails as XFCE's and GNOME's thumbnail
services make them (Desktop), the two installed together. (The plugins'
packages are tested in tests/plugins.) libqmg1 and libqmg-dev: their files and control files, lintian,
the exports against qmg.h and the symbols file, examples/qmg2ppm.c built
with `cc examples/qmg2ppm.c $(pkg-config --cflags --libs qmg)` against the
unpacked root and matching `qmgtool decode` on the corpus (refusals
included) in memory that does not grow with the picture, and a CMake
project that finds the package as qmg and as QMG. The .zip: both programs,
qmg.dll with its header and import library, the README for the zip's
reader and the samples, stripped;
qmgtool.exe converts under Wine, a program built against the DLL from the
zip decodes under Wine, and qmgview.exe opens its window and closes with
exit code 0. The .msi:
installed and removed with msiexec under Wine by tests/wic/msi_session.sh,
with the WIC codec's test clients of both widths before, during and after.
"""

import argparse
import configparser
import glob
import json
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import qmg_testing  # noqa: E402

ARGS = None
PACKAGES = None


def run(command, **options):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=300, **options)


def lintian_findings(deb):
    """lintian's errors and warnings about a package."""
    result = run(["lintian", deb])
    return [line for line in result.stdout.decode().splitlines() if line[:2] in ("E:", "W:")]


def corpus_files():
    return sorted(glob.glob(os.path.join(ARGS.source, "tests", "data", "*", "*.qmg")))


def read_ppm(data):
    """Width, height and the red, green, blue bytes of a binary PPM."""
    fields = data.split(b"\n", 3)
    assert fields[0] == b"P6" and fields[2] == b"255", fields[:3]
    width, height = (int(v) for v in fields[1].split())
    return width, height, fields[3]


# A user's program of the DLL: the picture decoded whole, as RGB, and the
# FNV-1a hash of its bytes with its size.
DLL_USER = r"""
#include <stdio.h>
#include <stdlib.h>
#include <qmg.h>

int main(int argc, char** argv) {
    static unsigned char file[1 << 22];
    FILE* in = fopen(argv[argc - 1], "rb");
    size_t size = in ? fread(file, 1, sizeof file, in) : 0;
    qmg_info info = QMG_INFO_INIT;
    qmg_decode_options options = QMG_DECODE_OPTIONS_INIT;
    unsigned long long hash = 0xcbf29ce484222325ULL;
    unsigned char* pixels;
    size_t at;
    if (qmg_read_header(file, size, &info, NULL) != QMG_OK)
        return 1;
    options.layout = QMG_LAYOUT_RGB;
    pixels = malloc((size_t)info.width * info.height * 3);
    if (qmg_decode_memory(file, size, &options, pixels, (ptrdiff_t)info.width * 3, NULL) != QMG_OK)
        return 1;
    for (at = 0; at < (size_t)info.width * info.height * 3; ++at)
        hash = (hash ^ pixels[at]) * 0x100000001b3ULL;
    printf("%s %lu %lu %016llx\n", qmg_version(), (unsigned long)info.width,
           (unsigned long)info.height, hash);
    return 0;
}
"""


class Deb(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = PACKAGES["deb"]
        cls.root = os.path.join(ARGS.work, "deb-root")
        shutil.rmtree(cls.root, ignore_errors=True)
        for deb in (cls.deb, PACKAGES["common"]):
            subprocess.run(["dpkg-deb", "-x", deb, cls.root], check=True)
        cls.tool = os.path.join(cls.root, "usr", "bin", "qmgtool")
        cls.out = os.path.join(ARGS.work, "deb-out")
        shutil.rmtree(cls.out, ignore_errors=True)
        os.makedirs(cls.out)

    def test_files_in_their_places(self):
        for path in ("usr/bin/qmgtool", "usr/share/man/man1/qmgtool.1.gz",
                     "usr/share/mime/packages/qmg.xml",
                     "usr/share/thumbnailers/qmg.thumbnailer",
                     "usr/share/doc/qmgtool/copyright", "usr/share/doc/qmgtool/changelog.gz"):
            self.assertTrue(os.path.isfile(os.path.join(self.root, path)), path)
        fields = run(["dpkg-deb", "-f", self.deb, "Package", "Depends"]).stdout.decode()
        self.assertIn("Package: qmgtool", fields)
        self.assertIn("zlib1g", fields)
        self.assertIn("qmg-common (= %s)" % ARGS.version, fields)
        contents = run(["dpkg-deb", "-c", self.deb]).stdout.decode()
        self.assertNotIn("share/mime", contents)
        self.assertNotIn("share/thumbnailers", contents)

    def test_lintian_reports_no_error(self):
        self.assertEqual(lintian_findings(self.deb), [])
        self.assertEqual(lintian_findings(PACKAGES["common"]), [])

    def test_qmgtool_converts_from_the_root(self):
        version = run([self.tool, "--version"]).stdout.decode().strip()
        self.assertEqual(version, "qmgtool %s" % ARGS.version)
        for sample in sorted(glob.glob(os.path.join(ARGS.source, "samples", "*.QMG"))):
            name = os.path.splitext(os.path.basename(sample))[0]
            png = os.path.join(self.out, name + ".png")
            qmg = os.path.join(self.out, name + ".QMG")
            self.assertEqual(run([self.tool, "decode", "-f", "-o", png, sample]).returncode, 0)
            self.assertEqual(run([self.tool, "encode", "-f", "-o", qmg, png]).returncode, 0)
            with open(qmg, "rb") as a, open(sample, "rb") as b:
                self.assertEqual(a.read(), b.read(), name)

    def test_manual_page_renders(self):
        page = os.path.join(self.root, "usr/share/man/man1/qmgtool.1.gz")
        result = run(["man", "-l", page], env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
        self.assertEqual(result.returncode, 0)
        self.assertIn("thumbnail", result.stdout.decode())

    def test_mime_type_is_taken_up(self):
        mime = os.path.join(ARGS.work, "mime")
        shutil.rmtree(mime, ignore_errors=True)
        shutil.copytree(os.path.join(self.root, "usr/share/mime"), mime)
        subprocess.run(["update-mime-database", mime], check=True)
        with open(os.path.join(mime, "globs2")) as f:
            globs = f.read().splitlines()
        # Weight, type, pattern, and no ":cs" flag: any case matches.
        self.assertIn("50:image/x-qmg:*.qmg", globs)
        with open(os.path.join(mime, "image", "x-qmg.xml")) as f:
            self.assertIn("QMG picture", f.read())

    def test_thumbnailer_entry_as_a_file_manager_runs_it(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(os.path.join(self.root, "usr/share/thumbnailers/qmg.thumbnailer"))
        section = entry["Thumbnailer Entry"]
        self.assertIn("image/x-qmg", section["MimeType"].split(";"))
        self.assertEqual(section["TryExec"], "qmgtool")
        for sample, size in (("sunset.QMG", 128), ("rings.QMG", 100), ("tiles.QMG", 512)):
            with self.subTest(sample=sample, size=size):
                source = os.path.join(ARGS.source, "samples", sample)
                target = os.path.join(self.out, "thumb-%s-%d.png" % (sample, size))
                fields = {"%s": str(size), "%i": source, "%o": target, "%u": "file://" + source}
                command = [fields.get(word, word) for word in shlex.split(section["Exec"])]
                env = dict(os.environ, PATH=os.path.join(self.root, "usr/bin") + ":/usr/bin:/bin")
                result = run(command, env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(source, "rb") as f:
                    qmg = f.read()
                _, width, height = qmg_testing.qmg_parts(qmg)
                scale = min(1.0, size / max(width, height))
                expected = (max(1, round(width * scale)), max(1, round(height * scale)))
                with Image.open(target) as image:
                    self.assertEqual(image.size, expected)
                    got = list(image.convert("RGB").getdata())
                self.assertEqual(got, qmg_testing.box_filter(qmg_testing.qmg_pixels(qmg), width,
                                                             height, *expected))


class Desktop(unittest.TestCase):
    """The .deb installed, and QMG thumbnails asked of the services that
    desktops run: XFCE's tumbler over D-Bus on a session bus of the test's
    own, and GNOME's thumbnail factory, both at the sizes of their two
    flavours. desktop_thumbnails.py installs the package in a mount
    namespace of its own, so the machine is left as it was. Each thumbnail
    against the box filter over the decoded picture: the samples, and a
    picture whose records fill several of the pieces that qmgtool reads."""

    @classmethod
    def setUpClass(cls):
        work = os.path.join(ARGS.work, "desktop")
        shutil.rmtree(work, ignore_errors=True)
        cls.pictures = os.path.join(work, "pictures")
        os.makedirs(cls.pictures)
        for sample in glob.glob(os.path.join(ARGS.source, "samples", "*.QMG")):
            shutil.copy(sample, cls.pictures)
        # 512 x 384 at 24 bits, one pixel a run: 768 KiB of records.
        width, height = 512, 384
        noise = bytearray(random.Random(11).randbytes(4 * width * height))
        noise[3::4] = b"\x01" * (width * height)
        with open(os.path.join(cls.pictures, "noise.QMG"), "wb") as f:
            f.write(qmg_testing.qmg_header(24, width, height) + noise)
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "desktop_thumbnails.py")
        cls.skip = None
        if not shutil.which("unshare"):
            cls.skip = "no unshare here"
            return
        result = subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable,
                                 script, "--deb", PACKAGES["deb"], "--deb", PACKAGES["common"],
                                 "--pictures", cls.pictures,
                                 "--work", work], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=600)
        if result.returncode == 3 or (result.returncode == 1 and b"unshare:" in result.stdout):
            cls.skip = ("no mount namespace with overlays of /usr, /var and /etc here (needs "
                        "root): the .deb cannot be installed for the desktop's services")
            return
        if result.returncode != 0:
            raise AssertionError("desktop_thumbnails.py: " + result.stdout.decode())
        with open(os.path.join(work, "results.json")) as f:
            cls.results = json.load(f)
        cls.expected = {}

    def setUp(self):
        if self.skip:
            self.skipTest(self.skip)

    def expected_thumbnail(self, name, size):
        if (name, size) not in self.expected:
            with open(os.path.join(self.pictures, name), "rb") as f:
                qmg = f.read()
            _, width, height = qmg_testing.qmg_parts(qmg)
            scale = min(1.0, size / max(width, height))
            shape = (max(1, round(width * scale)), max(1, round(height * scale)))
            self.expected[name, size] = (shape, qmg_testing.box_filter(
                qmg_testing.qmg_pixels(qmg), width, height, *shape))
        return self.expected[name, size]

    def check_service(self, service):
        self.assertTrue(self.results["installed"])
        for flavour, size in (("normal", 128), ("large", 256)):
            made = self.results["%s-%s" % (service, flavour)]
            for name in sorted(os.listdir(self.pictures)):
                with self.subTest(flavour=flavour, picture=name):
                    path = made["file://" + os.path.join(self.pictures, name)]
                    self.assertTrue(path.endswith(".png"), path)
                    shape, pixels = self.expected_thumbnail(name, size)
                    with Image.open(path) as image:
                        self.assertEqual(image.size, shape)
                        self.assertTrue(list(image.convert("RGB").getdata()) == pixels,
                                        "the thumbnail's pixels differ from the box filter's")

    def test_xfce_tumbler_over_d_bus(self):
        self.check_service("tumbler")

    def test_gnome_thumbnail_factory(self):
        self.check_service("gnome")


class Library(unittest.TestCase):
    """libqmg1 and libqmg-dev, unpacked with qmgtool into one root."""

    @classmethod
    def setUpClass(cls):
        cls.debs = [PACKAGES["libqmg1"], PACKAGES["libqmg-dev"]]
        cls.root = os.path.join(ARGS.work, "lib-root")
        shutil.rmtree(cls.root, ignore_errors=True)
        for deb in cls.debs + [PACKAGES["deb"]]:
            subprocess.run(["dpkg-deb", "-x", deb, cls.root], check=True)
        cls.libdir = os.path.join(cls.root, "usr", "lib", "x86_64-linux-gnu")
        cls.out = os.path.join(ARGS.work, "lib-out")
        shutil.rmtree(cls.out, ignore_errors=True)
        os.makedirs(cls.out)
        # The unpacked root stands for /: pkg-config, the compiler and the
        # loader look there.
        cls.env = dict(os.environ, PKG_CONFIG_SYSROOT_DIR=cls.root,
                       PKG_CONFIG_LIBDIR=os.path.join(cls.libdir, "pkgconfig"),
                       LD_LIBRARY_PATH=cls.libdir)
        cls.example = os.path.join(cls.out, "qmg2ppm")
        cls.built = run(["sh", "-c", "cc examples/qmg2ppm.c $(pkg-config --cflags --libs qmg) "
                         "-o " + shlex.quote(cls.example)], cwd=ARGS.source, env=cls.env)

    def test_files_and_fields(self):
        for path in ("usr/lib/x86_64-linux-gnu/libqmg.so.1", "usr/lib/x86_64-linux-gnu/libqmg.so",
                     "usr/include/qmg.h", "usr/lib/x86_64-linux-gnu/pkgconfig/qmg.pc",
                     "usr/lib/x86_64-linux-gnu/cmake/qmg/qmg-config.cmake",
                     "usr/share/man/man3/qmg.3.gz", "usr/share/doc/libqmg1/copyright",
                     "usr/share/doc/libqmg-dev/changelog.gz"):
            self.assertTrue(os.path.exists(os.path.join(self.root, path)), path)
        with open(os.path.join(ARGS.source, "libqmg", "qmg.h"), "rb") as a, \
                open(os.path.join(self.root, "usr", "include", "qmg.h"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        library = run(["dpkg-deb", "-f", PACKAGES["libqmg1"], "Depends", "Section"]).stdout
        self.assertIn(b"libc6", library)
        self.assertIn(b"Section: libs", library)
        dev = run(["dpkg-deb", "-f", PACKAGES["libqmg-dev"], "Depends"]).stdout.decode()
        self.assertEqual(dev.strip(), "libqmg1 (= %s)" % ARGS.version)
        control = os.path.join(ARGS.work, "lib-control")
        shutil.rmtree(control, ignore_errors=True)
        subprocess.run(["dpkg-deb", "-e", PACKAGES["libqmg1"], control], check=True)
        self.assertEqual(sorted(os.listdir(control)),
                         ["control", "md5sums", "shlibs", "symbols", "triggers"])
        with open(os.path.join(control, "triggers")) as f:
            self.assertEqual(f.read(), "activate-noawait ldconfig\n")
        with open(os.path.join(control, "shlibs")) as f:
            self.assertEqual(f.read().strip(), "libqmg 1 libqmg1 (>= %s)" % ARGS.version)

    def test_lintian_reports_nothing(self):
        for deb in self.debs:
            self.assertEqual(lintian_findings(deb), [], deb)

    def test_exports_are_the_interface_and_the_symbols_file(self):
        control = os.path.join(ARGS.work, "lib-symbols")
        shutil.rmtree(control, ignore_errors=True)
        subprocess.run(["dpkg-deb", "-e", PACKAGES["libqmg1"], control], check=True)
        result = run(["cmake", "-DLIBRARY=" + os.path.join(self.libdir, "libqmg.so.1"),
                      "-DHEADER=" + os.path.join(self.root, "usr", "include", "qmg.h"),
                      "-DSYMBOLS=" + os.path.join(control, "symbols"), "-DTOOLS=nm;readelf",
                      "-DFORMAT=elf", "-P",
                      os.path.join(ARGS.source, "tests", "libqmg", "check_library.cmake")])
        self.assertEqual(result.returncode, 0, result.stderr.decode())

    def test_example_matches_qmgtool_decode_on_the_corpus(self):
        self.assertEqual(self.built.returncode, 0, self.built.stderr.decode())
        tool = os.path.join(self.root, "usr", "bin", "qmgtool")
        for source in corpus_files():
            name = os.path.relpath(source, os.path.join(ARGS.source, "tests", "data"))
            with self.subTest(file=name):
                ppm = run([self.example, source], env=self.env)
                bmp = os.path.join(self.out, name.replace(os.sep, "_") + ".bmp")
                decoded = run([tool, "decode", "-f", "-o", bmp, source])
                if decoded.returncode != 0:
                    # Refused: one line each, the same words.
                    self.assertEqual(ppm.returncode, 1)
                    self.assertEqual(ppm.stdout, b"")
                    line = ppm.stderr.decode()
                    prefix = "qmg2ppm: %s: " % source
                    self.assertTrue(line.startswith(prefix) and line.count("\n") == 1, line)
                    detail = line[len(prefix):].strip()
                    self.assertIn("Error : %s [" % detail, decoded.stderr.decode())
                    continue
                self.assertEqual(ppm.returncode, 0, ppm.stderr)
                width, height, pixels = read_ppm(ppm.stdout)
                with Image.open(bmp) as image:
                    self.assertEqual(image.size, (width, height))
                    self.assertEqual(image.convert("RGB").tobytes(), pixels)

    def test_example_memory_does_not_grow_with_the_picture(self):
        self.assertEqual(self.built.returncode, 0, self.built.stderr.decode())
        peaks = {}
        for side in (64, 16384):
            # 8 bits, a palette, one run; the rest palette entry 0.
            data = qmg_testing.qmg_file(8, side, side)
            path = os.path.join(self.out, "side_%d.qmg" % side)
            with open(path, "wb") as f:
                f.write(data + bytes([9, 200]))
            peak = os.path.join(self.out, "peak_%d" % side)
            # The output counted as it goes, not held.
            result = run(["bash", "-c", "set -o pipefail; /usr/bin/time -f %M -o \"$1\" \"$2\" \"$3\" "
                          "| wc -c", "bash", peak, self.example, path], env=self.env)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(int(result.stdout), len("P6\n%d %d\n255\n" % (side, side)) +
                             3 * side * side)
            with open(peak) as f:
                peaks[side] = int(f.read().split()[-1])
        # 805 MB of output in a few MB more than a picture of 12 KB.
        self.assertLess(peaks[16384], peaks[64] + 4096, peaks)

    def test_cmake_finds_the_package_as_qmg_and_as_QMG(self):
        for name in ("qmg", "QMG"):
            with self.subTest(name=name):
                project = os.path.join(self.out, "cmake-" + name)
                shutil.rmtree(project, ignore_errors=True)
                os.makedirs(project)
                with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
                    f.write("cmake_minimum_required(VERSION 3.20)\n"
                            "project(user C)\n"
                            "find_package(%s 1.0 REQUIRED)\n"
                            "add_executable(qmg2ppm %s)\n"
                            "target_link_libraries(qmg2ppm PRIVATE qmg::qmg)\n"
                            % (name, os.path.join(ARGS.source, "examples", "qmg2ppm.c")))
                build = os.path.join(project, "build")
                for command in (["cmake", "-S", project, "-B", build,
                                 "-DCMAKE_PREFIX_PATH=" + os.path.join(self.root, "usr")],
                                ["cmake", "--build", build]):
                    result = run(command)
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                sample = os.path.join(ARGS.source, "samples", "sunset.QMG")
                converted = run([os.path.join(build, "qmg2ppm"), sample], env=self.env)
                self.assertEqual(converted.returncode, 0, converted.stderr)
                self.assertEqual(converted.stdout, run([self.example, sample], env=self.env).stdout)


class Zip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = os.path.join(ARGS.work, "zip-root")
        shutil.rmtree(cls.root, ignore_errors=True)
        subprocess.run(["unzip", "-q", PACKAGES["zip"], "-d", cls.root], check=True)
        folders = os.listdir(cls.root)
        cls.folder = os.path.join(cls.root, folders[0])

    def test_contents(self):
        names = sorted(os.listdir(self.folder))
        self.assertEqual(names, ["README.md", "include", "lib", "qmg.dll", "qmgtool.exe",
                                 "qmgview.exe", "samples"])
        for path in ("include/qmg.h", "lib/libqmg.dll.a", "lib/cmake/qmg/qmg-config.cmake"):
            self.assertTrue(os.path.isfile(os.path.join(self.folder, path)), path)
        samples = sorted(os.listdir(os.path.join(self.folder, "samples")))
        expected = sorted(os.path.basename(p)
                          for p in glob.glob(os.path.join(ARGS.source, "samples", "*.QMG")))
        self.assertEqual(samples, expected)
        for program in ("qmgtool.exe", "qmgview.exe"):
            imports = run(["x86_64-w64-mingw32-objdump", "-p",
                           os.path.join(self.folder, program)]).stdout.decode()
            dlls = {line.split()[-1].lower() for line in imports.splitlines()
                    if "DLL Name" in line}
            self.assertTrue(dlls <= {"kernel32.dll", "msvcrt.dll", "ole32.dll", "user32.dll",
                                     "gdi32.dll", "comdlg32.dll", "shell32.dll"}, dlls)
            # Stripped: no debugging sections, and no symbol table.
            sections = run(["x86_64-w64-mingw32-objdump", "-h",
                            os.path.join(self.folder, program)]).stdout.decode()
            self.assertNotIn(".debug", sections, program)
            symbols = run(["x86_64-w64-mingw32-objdump", "-t",
                           os.path.join(self.folder, program)]).stdout.decode()
            self.assertNotIn("[  0]", symbols, program)

        result = run(["cmake", "-DLIBRARY=" + os.path.join(self.folder, "qmg.dll"),
                      "-DHEADER=" + os.path.join(self.folder, "include", "qmg.h"),
                      "-DTOOLS=x86_64-w64-mingw32-objdump", "-DFORMAT=pe", "-P",
                      os.path.join(ARGS.source, "tests", "libqmg", "check_library.cmake")])
        self.assertEqual(result.returncode, 0, result.stderr.decode())

    def test_readme_is_for_the_zips_reader(self):
        # It tells a Windows user what the folder holds and how to use both
        # programs, and links or shows nothing that the zip lacks.
        with open(os.path.join(self.folder, "README.md"), encoding="utf-8") as f:
            text = f.read()
        for name in ("qmgview.exe", "qmgtool.exe", "samples"):
            self.assertIn(name, text)
        for sample in os.listdir(os.path.join(self.folder, "samples")):
            self.assertIn(sample, text)
        for target in re.findall(r"\]\(([^)]+)\)", text):
            if re.match(r"[a-z]+://", target):
                continue
            self.assertTrue(os.path.exists(os.path.join(self.folder, target.split("#")[0])),
                            "the README links %s, which the zip does not hold" % target)
        # Nothing of the sources' own build on Linux.
        for word in ("scripts/", "cmake", "Wine", "Linux", "build/", "docs/"):
            self.assertNotIn(word, text)


    def test_a_program_built_against_the_dll_decodes(self):
        work = os.path.join(ARGS.work, "zip-dll")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        with open(os.path.join(work, "user.c"), "w") as f:
            f.write(DLL_USER)
        program = os.path.join(work, "user.exe")
        built = run(["x86_64-w64-mingw32-gcc-posix", "-std=c99", "-Wall", "-Werror",
                     os.path.join(work, "user.c"), "-I" + os.path.join(self.folder, "include"),
                     "-L" + os.path.join(self.folder, "lib"), "-lqmg", "-o", program])
        self.assertEqual(built.returncode, 0, built.stderr.decode())
        shutil.copy(os.path.join(self.folder, "qmg.dll"), work)
        for sample in ("sunset.QMG", "tiles.QMG"):
            source = os.path.join(self.folder, "samples", sample)
            with open(source, "rb") as f:
                data = f.read()
            _, width, height = qmg_testing.qmg_parts(data)
            rgb = bytes(channel for pixel in qmg_testing.qmg_pixels(data) for channel in pixel)
            result = run([ARGS.emulator, program, source], cwd=work)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stdout.decode().split(),
                             [ARGS.version, str(width), str(height), qmg_testing.fnv1a64_text(rgb)])

    def test_qmgtool_exe_converts(self):
        tool = os.path.join(self.folder, "qmgtool.exe")
        work = os.path.join(ARGS.work, "zip-out")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        for sample in ("sunset.QMG", "rings.QMG"):
            source = os.path.join(self.folder, "samples", sample)
            png = os.path.join(work, sample + ".png")
            qmg = os.path.join(work, sample)
            for args in (["decode", "-o", png, source], ["encode", "-o", qmg, png]):
                result = run([ARGS.emulator, tool] + args)
                self.assertEqual(result.returncode, 0, result.stderr)
            with open(qmg, "rb") as a, open(source, "rb") as b:
                self.assertEqual(a.read(), b.read())

    def test_qmgview_exe_opens_and_closes(self):
        if not os.environ.get("DISPLAY") or not shutil.which("xdotool"):
            self.skipTest("no display or no xdotool")
        viewer = subprocess.Popen([ARGS.emulator, os.path.join(self.folder, "qmgview.exe")],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, cwd=self.folder)
        try:
            window = ""
            for _ in range(300):
                window = run(["xdotool", "search", "--onlyvisible", "--name",
                              "^VOLKEP Load$"]).stdout.decode().split()
                if window:
                    break
                time.sleep(0.1)
            self.assertTrue(window, "no window titled VOLKEP Load")
            run(["xdotool", "windowfocus", "--sync", window[0]])
            run(["xdotool", "key", "alt+F4"])
            self.assertEqual(viewer.wait(timeout=30), 0)
        finally:
            if viewer.poll() is None:
                viewer.kill()
                viewer.wait()


class Msi(unittest.TestCase):
    def test_installed_and_removed_with_msiexec(self):
        if not ARGS.wic_client64 or not ARGS.wic_client32:
            self.skipTest("no WIC clients to run around the installer")
        result = subprocess.run(
            ["bash", os.path.join(ARGS.source, "tests", "wic", "msi_session.sh"),
             "--msi", PACKAGES["msi"], "--work", os.path.join(ARGS.work, "msi"),
             "--client64", ARGS.wic_client64, "--client32", ARGS.wic_client32],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
            timeout=900)
        output = result.stdout.decode(errors="replace")
        print(output)
        self.assertEqual(result.returncode, 0, output[-3000:])


def main():
    global ARGS, PACKAGES
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--wic-client64")
    parser.add_argument("--wic-client32")
    ARGS, rest = parser.parse_known_args()
    with open(os.path.join(ARGS.source, "CMakeLists.txt")) as f:
        ARGS.version = next(line.split("VERSION")[1].split()[0] for line in f
                            if line.startswith("project("))
    out = os.path.join(ARGS.work, "packages")
    shutil.rmtree(out, ignore_errors=True)
    subprocess.run([os.path.join(ARGS.source, "scripts", "package.sh"), out], check=True)
    PACKAGES = {"deb": glob.glob(os.path.join(out, "qmgtool_*.deb"))[0],
                "libqmg1": glob.glob(os.path.join(out, "libqmg1_*.deb"))[0],
                "libqmg-dev": glob.glob(os.path.join(out, "libqmg-dev_*.deb"))[0],
                "common": glob.glob(os.path.join(out, "qmg-common_*.deb"))[0],
                "zip": glob.glob(os.path.join(out, "*.zip"))[0],
                "msi": glob.glob(os.path.join(out, "*.msi"))[0]}
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

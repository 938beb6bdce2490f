#!/usr/bin/python3
"""The .deb, the .zip and the .msi that scripts/package.sh builds, unpacked
into temporary roots and used from there, or installed.

    test_packages.py --source ROOT --work DIR --emulator /usr/bin/wine
                     [--wic-client64 X.exe --wic-client32 Y.exe]

The .deb: its files in their standard places, lintian without an error,
qmgtool and its manual page working from the unpacked root, the MIME type
taken up by update-mime-database, and the thumbnailer entry's Exec line run
with its fields substituted, as a file manager runs it, giving a PNG of the
expected size whose pixels match a box-filter reference. The .zip: both
programs, the README and the samples; qmgtool.exe converts under Wine, and
qmgview.exe opens its window and closes with exit code 0. The .msi:
installed and removed with msiexec under Wine by tests/wic/msi_session.sh,
with the WIC codec's test clients of both widths before, during and after.
"""

import argparse
import configparser
import glob
import os
import shlex
import shutil
import subprocess
import sys
import time
import unittest

from PIL import Image

ARGS = None
PACKAGES = None


def run(command, **options):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=300, **options)


def png_helpers():
    sys.path.insert(0, os.path.join(ARGS.source, "tests", "png"))
    import test_png_cli
    return test_png_cli


class Deb(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = PACKAGES["deb"]
        cls.root = os.path.join(ARGS.work, "deb-root")
        shutil.rmtree(cls.root, ignore_errors=True)
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)
        cls.tool = os.path.join(cls.root, "usr", "bin", "qmgtool")
        cls.out = os.path.join(ARGS.work, "deb-out")
        shutil.rmtree(cls.out, ignore_errors=True)
        os.makedirs(cls.out)

    def test_files_in_their_places(self):
        for path in ("usr/bin/qmgtool", "usr/share/man/man1/qmgtool.1.gz",
                     "usr/share/mime/packages/qmgtool.xml",
                     "usr/share/thumbnailers/qmg.thumbnailer",
                     "usr/share/doc/qmgtool/copyright", "usr/share/doc/qmgtool/changelog.gz"):
            self.assertTrue(os.path.isfile(os.path.join(self.root, path)), path)
        fields = run(["dpkg-deb", "-f", self.deb, "Package", "Depends"]).stdout.decode()
        self.assertIn("Package: qmgtool", fields)
        self.assertIn("libspng0", fields)

    def test_lintian_reports_no_error(self):
        result = run(["lintian", self.deb])
        errors = [line for line in result.stdout.decode().splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [])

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
        helpers = png_helpers()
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
                _, width, height = helpers.qmg_parts(qmg)
                scale = min(1.0, size / max(width, height))
                expected = (max(1, round(width * scale)), max(1, round(height * scale)))
                with Image.open(target) as image:
                    self.assertEqual(image.size, expected)
                    got = list(image.convert("RGB").getdata())
                self.assertEqual(got, helpers.box_filter(helpers.qmg_pixels(qmg), width, height,
                                                         *expected))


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
        self.assertEqual(names, ["README.md", "qmgtool.exe", "qmgview.exe", "samples"])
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
    PACKAGES = {"deb": glob.glob(os.path.join(out, "*.deb"))[0],
                "zip": glob.glob(os.path.join(out, "*.zip"))[0],
                "msi": glob.glob(os.path.join(out, "*.msi"))[0]}
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

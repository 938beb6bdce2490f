#!/usr/bin/python3
"""The plugins' packages as Debian sees them: lintian finds nothing to
report, each plugin depends on libqmg1 and on qmg-common of its own
version, and each file lies where its client looks.

    test_packages.py --work DIR
"""

import json
import os
import subprocess

import plugin_support as support

TRIPLET = "x86_64-linux-gnu"
FILES = {
    "qmg-common": ["usr/share/mime/packages/qmg.xml", "usr/share/thumbnailers/qmg.thumbnailer"],
    "qt5-image-formats-plugin-qmg": ["usr/lib/%s/qt5/plugins/imageformats/libqqmg.so" % TRIPLET],
    "qt6-image-formats-plugin-qmg": ["usr/lib/%s/qt6/plugins/imageformats/libqqmg.so" % TRIPLET],
    "qmg-pixbuf-loader":
        ["usr/lib/%s/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-qmg.so" % TRIPLET],
    "python3-pillow-qmg": ["usr/lib/python3/dist-packages/pillow_qmg/__init__.py"],
}


def packages():
    with open(os.path.join(support.ARGS.work, "clients.json")) as f:
        debs = json.load(f)["packages"]
    return {os.path.basename(deb).split("_")[0]: deb for deb in debs}


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], check=True,
                          stdout=subprocess.PIPE).stdout.decode().strip()


class Packages(support.ClientCase):
    def test_lintian_reports_nothing(self):
        debs = [deb for name, deb in packages().items() if name in FILES]
        result = self.run_client(["lintian", "--no-tag-display-limit"] + debs)
        tags = [line for line in result.stdout.decode().splitlines()
                if line[:2] in ("E:", "W:")]
        self.assertEqual(tags, [])

    def test_each_plugin_depends_on_the_library_and_the_file_type(self):
        found = packages()
        version = field(found["qmg-common"], "Version")
        for name in FILES:
            if name == "qmg-common":
                continue
            with self.subTest(package=name):
                depends = [d.strip() for d in field(found[name], "Depends").split(",")]
                self.assertIn("qmg-common (= %s)" % version, depends)
                self.assertTrue(any(d.startswith("libqmg1 ") for d in depends), depends)
        self.assertIn("qmg-common (= %s)" % version, field(found["qmgtool"], "Depends"))

    def test_files_where_each_client_looks(self):
        found = packages()
        for name, paths in FILES.items():
            listing = subprocess.run(["dpkg-deb", "-c", found[name]], check=True,
                                     stdout=subprocess.PIPE).stdout.decode()
            for path in paths:
                with self.subTest(package=name, path=path):
                    self.assertIn("./" + path, listing)
            for other in ("share/mime", "share/thumbnailers"):
                if name != "qmg-common":
                    self.assertNotIn(other, listing)


if __name__ == "__main__":
    support.main()

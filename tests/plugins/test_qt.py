#!/usr/bin/python3
"""The Qt plugin through QImageReader, in a small Qt program built for Qt 5
and for Qt 6 (qt_probe), with the plugin installed from its package.

    test_qt.py --work DIR --probe5 PROGRAM --probe6 PROGRAM
"""

import os

import plugin_support as support

FORMAT_INDEXED8, FORMAT_RGB888 = 3, 13


class QtReader(support.ClientCase):
    def probes(self):
        for major, probe in ((5, support.ARGS.probe5), (6, support.ARGS.probe6)):
            yield major, probe

    def probe(self, probe, path, size=None, pixels=None):
        command = [probe, path]
        if size:
            command.append("%dx%d" % size)
            if pixels:
                command.append(pixels)
        # The probe is built with AddressSanitizer; Qt's caches at exit are
        # not this test's leaks.
        env = dict(support.ARGS.env, ASAN_OPTIONS="detect_leaks=0")
        result = self.run_client(command, env=env)
        lines = dict(line.split(" ", 1) for line in result.stdout.decode().splitlines()
                     if " " in line)
        return result, lines

    def read_pixels(self, probe, path, size):
        out = self.path("pixels.rgb")
        result, lines = self.probe(probe, path, size, out)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(out, "rb") as f:
            return lines, support.rgb_rows(f.read(), *size)

    def test_size_and_format_from_the_header_then_the_pixels(self):
        """Both depths and the malformed files that decode: size and format
        before decoding, then every pixel, at full size (8 bits keep their
        palette as Format_Indexed8) and reduced by the library's area
        average, whatever the case of the suffix."""
        files = support.client_cases(0)
        for major, probe in self.probes():
            for name, data in sorted(files.items()):
                with self.subTest(qt=major, file=name):
                    path = self.write(name, data)
                    depth, width, height = support.qmg_parts(data)
                    expected = support.qmg_pixels(data)
                    lines, got = self.read_pixels(probe, path, (width, height))
                    self.assertEqual(lines["size"], "60 44")
                    self.assertEqual(lines["name"], "qmg")
                    full_format = FORMAT_INDEXED8 if depth == 8 else FORMAT_RGB888
                    self.assertEqual(lines["image"], "60 44 %d" % full_format)
                    self.assertEqual(got, expected)
                    lines, got = self.read_pixels(probe, path, (17, 13))
                    self.assertEqual(lines["image"], "17 13 %d" % FORMAT_RGB888)
                    self.assertEqual(got, support.box_filter(expected, width, height, 17, 13))

    def test_a_larger_size_is_qt_scaling_the_whole_picture(self):
        data = support.whole_qmg(24, 16, 8, 3)
        for major, probe in self.probes():
            with self.subTest(qt=major):
                result, lines = self.probe(probe, self.write("up.qmg", data), (32, 16))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(lines["image"].split()[:2], ["32", "16"])

    def test_refused_files_give_the_readers_error(self):
        for major, probe in self.probes():
            for name, data in sorted(support.REFUSED.items()):
                with self.subTest(qt=major, file=name):
                    result, lines = self.probe(probe, self.write(name + ".qmg", data))
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn(lines.get("error"), ("Unsupported image format",
                                                       "Unable to read image data"))
                    self.assertNotIn("image", lines)

    def test_other_formats_are_not_taken_for_qmg(self):
        """A file without the suffix is left to the other plugins even when
        its bytes would pass for QMG."""
        data = support.whole_qmg(24, 8, 8, 5)
        for major, probe in self.probes():
            with self.subTest(qt=major):
                result, lines = self.probe(probe, self.write("picture.dat", data))
                self.assertEqual(result.returncode, 2)
                self.assertNotEqual(lines.get("name"), "qmg")

    def test_a_huge_claim_is_refused_or_reduced_in_small_memory(self):
        """A file of a few bytes that claims 2 GiB, at each depth: refused
        at full size (Qt 6 by its allocation limit, Qt 5 by the plugin's),
        and a 256-pixel thumbnail made in memory of its own size."""
        env = dict(support.ARGS.env, ASAN_OPTIONS="detect_leaks=0")
        for depth in (8, 24):
            path = self.write("huge%d.qmg" % depth, support.huge_header_only(depth))
            for major, probe in self.probes():
                with self.subTest(qt=major, depth=depth):
                    result, peak = support.peak_kib([probe, path], env)
                    self.assertEqual(result.returncode, 2, result.stdout)
                    self.assertLess(peak, 256 * 1024)
                    out = self.path("huge.rgb")
                    result, peak = support.peak_kib([probe, path, "256x256", out], env)
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                    self.assertIn(b"image 256 256 %d" % FORMAT_RGB888, result.stdout)
                    self.assertLess(peak, 256 * 1024)
                    with open(out, "rb") as f:
                        self.assertEqual(set(f.read()), {0})

if __name__ == "__main__":
    support.main([("--probe5", "qt_probe built for Qt 5"), ("--probe6", "for Qt 6")])

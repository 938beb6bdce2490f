#!/usr/bin/python3
"""The Pillow plugin as a Python program uses it: `import pillow_qmg`, then
Pillow's own calls, with the plugin installed from its package.

    test_pillow.py --work DIR
"""

import io
import os
import subprocess
import sys
import textwrap

from PIL import Image, ImageFile, UnidentifiedImageError

import plugin_support as support


def load_plugin():
    import pillow_qmg
    return pillow_qmg


def cases():
    return support.client_cases(20)


class PillowOpen(support.ClientCase):
    def test_registered_after_pillows_own_formats(self):
        load_plugin()
        self.assertEqual(Image.ID[-1], "QMG")
        self.assertEqual(Image.registered_extensions()[".qmg"], "QMG")
        self.assertEqual(Image.MIME["QMG"], "image/x-qmg")
        # A TGA file whose first byte (its ID length) is 24, as a QMG
        # header's depth is, stays a TGA file.
        tga = self.path("look_alike.tga")
        Image.new("RGB", (8, 8), (1, 2, 3)).save(tga, id_section=b"x" * 24)
        with open(tga, "rb") as f:
            self.assertEqual(f.read(1), b"\x18")
        with Image.open(tga) as image:
            self.assertEqual(image.format, "TGA")

    def test_open_reads_the_header_then_load_decodes(self):
        load_plugin()
        for name, data in sorted(cases().items()):
            with self.subTest(file=name):
                depth, width, height = support.qmg_parts(data)
                stream = io.BytesIO(data)
                with Image.open(stream) as image:
                    self.assertEqual(stream.tell(), min(len(data), 1036))
                    self.assertEqual((image.format, image.size), ("QMG", (width, height)))
                    self.assertEqual(image.mode, "P" if depth == 8 else "RGB")
                    if depth == 8:
                        palette = data[12:1036]
                        self.assertEqual(image.getpalette()[:768],
                                         [palette[4 * e + c] for e in range(256)
                                          for c in (2, 1, 0)])
                    got = list(image.convert("RGB").getdata())
                self.assertEqual(got, support.qmg_pixels(data))
                with Image.open(self.write(name, data)) as image:
                    self.assertEqual(list(image.convert("RGB").getdata()),
                                     support.qmg_pixels(data))

    def test_draft_and_thumbnail_decode_reduced(self):
        load_plugin()
        for name, data in sorted(cases().items()):
            with self.subTest(file=name):
                _, width, height = support.qmg_parts(data)
                expected = support.qmg_pixels(data)
                with Image.open(io.BytesIO(data)) as image:
                    mode, box = image.draft(None, (20, 10))
                    # The smallest size of the picture's proportion that
                    # covers the size asked for.
                    self.assertEqual(image.size, (20, 15))
                    self.assertEqual((mode, box), ("RGB", (0, 0, 20, 15)))
                    self.assertEqual(list(image.getdata()),
                                     support.box_filter(expected, width, height, 20, 15))
                with Image.open(io.BytesIO(data)) as image:
                    image.thumbnail((15, 15))
                    self.assertEqual(image.size, (15, 11))
                with Image.open(io.BytesIO(data)) as image:
                    self.assertIsNone(image.draft(None, (60, 44)))
                    self.assertEqual(image.size, (60, 44))

    def test_refused_files_are_not_identified(self):
        load_plugin()
        for name, data in sorted(support.REFUSED.items()):
            with self.subTest(file=name):
                with self.assertRaises(UnidentifiedImageError):
                    Image.open(self.write(name + ".qmg", data))

    def test_the_decompression_bomb_limit_applies(self):
        """A file of a few bytes claiming 2 GiB, at each depth: Pillow's
        limit refuses it at open; with the limit lifted, a thumbnail is
        made in memory of its own size (peak memory of another process)."""
        load_plugin()
        script = textwrap.dedent("""
            import sys
            from PIL import Image
            import pillow_qmg
            Image.MAX_IMAGE_PIXELS = None
            with Image.open(sys.argv[1]) as image:
                image.thumbnail((256, 256))
                print(image.size, image.convert("RGB").getextrema())
        """)
        for depth in (8, 24):
            with self.subTest(depth=depth):
                path = self.write("huge%d.qmg" % depth, support.huge_header_only(depth))
                with self.assertRaises(Image.DecompressionBombError):
                    Image.open(path)
                result, peak = support.peak_kib([sys.executable, "-c", script, path],
                                                support.ARGS.env)
                self.assertEqual(result.stdout.decode().strip(),
                                 "(256, 256) ((0, 0), (0, 0), (0, 0))", result.stderr)
                self.assertLess(peak, 128 * 1024)

class PillowSave(support.ClientCase):
    def qmgtool_encode(self, image):
        png = self.path("source.png")
        image.save(png)
        out = self.path("tool.qmg")
        result = self.run_client(["qmgtool", "encode", "-f", "-o", out, png])
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out, "rb") as f:
            return f.read()

    def test_save_writes_the_bytes_of_qmgtool_encode(self):
        load_plugin()
        from test_png_cli import random_image
        for mode, flat in (("P", False), ("P", True), ("RGB", False), ("RGB", True),
                           ("L", True)):
            with self.subTest(mode=mode, flat=flat):
                image = random_image(mode, 64, 40, 7, flat=flat)
                out = self.path("pillow.qmg")
                image.save(out)
                with open(out, "rb") as f:
                    saved = f.read()
                self.assertEqual(saved, self.qmgtool_encode(image))
                stream = io.BytesIO()
                image.save(stream, format="QMG")
                self.assertEqual(stream.getvalue(), saved)
                with Image.open(out) as back:
                    self.assertEqual(list(back.convert("RGB").getdata()),
                                     list(image.convert("RGB").getdata()))

    def test_save_refuses_what_qmg_cannot_hold(self):
        load_plugin()
        cases = [(Image.new("RGB", (30, 40)), ValueError, "encode size error"),
                 (Image.new("RGB", (40, 30)), ValueError, "encode size error"),
                 (Image.new("RGBA", (8, 8), (1, 2, 3, 100)), OSError, "transparent"),
                 (Image.new("CMYK", (8, 8)), OSError, "cannot write mode CMYK")]
        for image, error, text in cases:
            with self.subTest(mode=image.mode, size=image.size):
                out = self.path("refused.qmg")
                with self.assertRaises(error) as caught:
                    image.save(out)
                self.assertIn(text, str(caught.exception))
                self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    support.main()

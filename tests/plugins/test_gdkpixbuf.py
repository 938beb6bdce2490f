#!/usr/bin/python3
"""The GdkPixbuf loader through GdkPixbuf's own callers, with the loader
installed from its package: Python's GdkPixbuf (new_from_file, at a size,
a PixbufLoader fed 1 byte or 64 KiB at a time), gdk-pixbuf-thumbnailer,
and GNOME's thumbnail factory with the thumbnailer entry of qmg-common.

    test_gdkpixbuf.py --work DIR
"""

import os
import subprocess
import sys
import textwrap

import plugin_support as support


def gdk():
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf, GLib
    return GdkPixbuf, GLib


def pixbuf_pixels(pixbuf):
    width, height = pixbuf.get_width(), pixbuf.get_height()
    channels, stride = pixbuf.get_n_channels(), pixbuf.get_rowstride()
    data = pixbuf.get_pixels()
    return [tuple(data[y * stride + x * channels:y * stride + x * channels + 3])
            for y in range(height) for x in range(width)]


def cases():
    return support.client_cases(10)


class PixbufLoading(support.ClientCase):
    def test_the_format_is_known_by_type_and_extension(self):
        GdkPixbuf, _ = gdk()
        formats = {f.get_name(): f for f in GdkPixbuf.Pixbuf.get_formats()}
        self.assertIn("qmg", formats)
        self.assertEqual(formats["qmg"].get_mime_types(), ["image/x-qmg"])
        self.assertEqual(formats["qmg"].get_extensions(), ["qmg"])

    def test_from_file_whole_and_at_a_size(self):
        """Found by the file's name through the MIME database (QMG has no
        magic number); full size, and reduced by the loader itself."""
        GdkPixbuf, _ = gdk()
        for name, data in sorted(cases().items()):
            with self.subTest(file=name):
                path = self.write(name, data)
                _, width, height = support.qmg_parts(data)
                expected = support.qmg_pixels(data)
                pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
                self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), (width, height))
                self.assertEqual(pixbuf_pixels(pixbuf), expected)
                pixbuf = GdkPixbuf.Pixbuf.new_from_file_at_scale(path, 17, 13, False)
                self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), (17, 13))
                self.assertEqual(pixbuf_pixels(pixbuf),
                                 support.box_filter(expected, width, height, 17, 13))
                info, w, h = GdkPixbuf.Pixbuf.get_file_info(path)
                self.assertEqual((info.get_name(), w, h), ("qmg", width, height))

    def feed(self, data, chunk, want=None):
        """A loader fed `chunk` bytes at a time, as a viewer feeds it; with
        `want`, the size asked for when the size is announced. Returns the
        pixbuf and how many bytes had been fed when the size came."""
        GdkPixbuf, _ = gdk()
        loader = GdkPixbuf.PixbufLoader.new_with_mime_type("image/x-qmg")
        fed = [0]
        announced = []

        def size_prepared(loader, width, height):
            announced.append((fed[0], width, height))
            if want:
                loader.set_size(*want)

        loader.connect("size-prepared", size_prepared)
        for at in range(0, len(data), chunk):
            fed[0] = min(len(data), at + chunk)
            loader.write(data[at:at + chunk])
        loader.close()
        return loader.get_pixbuf(), announced

    def test_a_loader_fed_in_pieces(self):
        for name, data in sorted(cases().items()):
            depth, width, height = support.qmg_parts(data)
            header_bytes = 1036 if depth == 8 else 12
            expected = support.qmg_pixels(data)
            for chunk in (1, 65536):
                with self.subTest(file=name, chunk=chunk):
                    pixbuf, announced = self.feed(data, chunk)
                    self.assertEqual(pixbuf_pixels(pixbuf), expected)
                    self.assertEqual(len(announced), 1)
                    if chunk == 1:
                        # As soon as the header and palette are in.
                        self.assertEqual(announced[0], (header_bytes, width, height))
                    pixbuf, _ = self.feed(data, chunk, want=(17, 13))
                    self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), (17, 13))
                    self.assertEqual(pixbuf_pixels(pixbuf),
                                     support.box_filter(expected, width, height, 17, 13))

    def test_refused_files_give_gdkpixbufs_error(self):
        GdkPixbuf, GLib = gdk()
        for name, data in sorted(support.REFUSED.items()):
            with self.subTest(file=name):
                path = self.write(name + ".qmg", data)
                with self.assertRaises(GLib.Error) as caught:
                    GdkPixbuf.Pixbuf.new_from_file(path)
                self.assertEqual(caught.exception.domain, "gdk-pixbuf-error-quark")
                self.assertIn("QMG", caught.exception.message)
                loader = GdkPixbuf.PixbufLoader.new_with_mime_type("image/x-qmg")
                with self.assertRaises(GLib.Error):
                    loader.write(data)
                    loader.close()

    def test_a_huge_claim_is_refused_or_reduced_in_small_memory(self):
        """A file of a few bytes claiming 2 GiB, at each depth: refused at
        full size, a 256-pixel picture at a size, each in another process
        whose peak memory is measured."""
        script = textwrap.dedent("""
            import sys, gi
            gi.require_version("GdkPixbuf", "2.0")
            from gi.repository import GdkPixbuf, GLib
            try:
                if sys.argv[2] == "full":
                    p = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
                else:
                    p = GdkPixbuf.Pixbuf.new_from_file_at_size(sys.argv[1], 256, 256)
                print("pixbuf", p.get_width(), p.get_height(), set(p.get_pixels()))
            except GLib.Error as e:
                print("error", e.message)
        """)
        for depth in (8, 24):
            path = self.write("huge%d.qmg" % depth, support.huge_header_only(depth))
            for how, expected in (("full", "QMG: image size limit error"),
                                  ("size", "pixbuf 256 256 {0}")):
                with self.subTest(depth=depth, load=how):
                    result, peak = support.peak_kib([sys.executable, "-c", script, path, how],
                                                    support.ARGS.env)
                    self.assertIn(expected, result.stdout.decode(), result.stderr)
                    self.assertLess(peak, 128 * 1024)

class Thumbnailers(support.ClientCase):
    def test_gdk_pixbuf_thumbnailer(self):
        """As a file manager runs it: the picture reduced by the loader to
        fit the size, both depths and a malformed file."""
        from PIL import Image
        files = cases()
        for name in ("whole_8.qmg", "whole_24.qmg", "runs_stop_halfway_24.QMG"):
            with self.subTest(file=name):
                data = files[name]
                _, width, height = support.qmg_parts(data)
                path = self.write(name, data)
                out = self.path(name + ".png")
                result = self.run_client(["gdk-pixbuf-thumbnailer", "-s", "32", path, out])
                self.assertEqual(result.returncode, 0, result.stderr)
                with Image.open(out) as image:
                    size = image.size
                    got = list(image.convert("RGB").getdata())
                self.assertEqual(max(size), 32)
                self.assertEqual(got, support.box_filter(support.qmg_pixels(data), width,
                                                         height, *size))

    def test_gdk_pixbuf_thumbnailer_refuses_without_a_picture(self):
        path = self.write("bad.qmg", support.REFUSED["depth_9"])
        out = self.path("bad.png")
        result = self.run_client(["gdk-pixbuf-thumbnailer", "-s", "32", path, out])
        self.assertNotEqual(result.returncode, 0)
        self.assertLess(result.returncode, 128)  # an exit, not a signal
        self.assertFalse(os.path.exists(out))

    def test_gnome_thumbnail_factory(self):
        """GNOME's own factory (gnome-desktop, as Nautilus uses it) finds
        the thumbnailer entry for image/x-qmg and makes the thumbnail."""
        data = support.whole_qmg(24, 300, 200, 7)
        path = self.write("factory.qmg", data)
        home = self.path("home")
        os.makedirs(home)
        script = textwrap.dedent("""
            import sys, gi
            gi.require_version("GnomeDesktop", "3.0")
            from gi.repository import Gio, GnomeDesktop
            f = Gio.File.new_for_path(sys.argv[1])
            info = f.query_info("standard::content-type,time::modified", 0, None)
            mime = info.get_content_type()
            mtime = info.get_attribute_uint64("time::modified")
            factory = GnomeDesktop.DesktopThumbnailFactory.new(
                GnomeDesktop.DesktopThumbnailSize.NORMAL)
            print("mime", mime)
            print("can", factory.can_thumbnail(f.get_uri(), mime, mtime))
            pixbuf = factory.generate_thumbnail(f.get_uri(), mime, None)
            pixbuf.savev(sys.argv[2], "png", [], [])
            print("size", pixbuf.get_width(), pixbuf.get_height())
        """)
        out = self.path("factory.png")
        env = dict(support.ARGS.env, HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"))
        result = self.run_client([sys.executable, "-c", script, path, out], env=env)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("mime image/x-qmg", lines)
        self.assertIn("can True", lines)
        self.assertIn("size 128 85", lines)
        from PIL import Image
        with Image.open(out) as image:
            got = list(image.convert("RGB").getdata())
        self.assertEqual(got, support.box_filter(support.qmg_pixels(data), 300, 200, 128, 85))


if __name__ == "__main__":
    support.main()

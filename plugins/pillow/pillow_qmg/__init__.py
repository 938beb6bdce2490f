"""QMG pictures in Pillow.

``import pillow_qmg`` registers the format: ``Image.open`` reads QMG files
(mode ``P`` with the palette at 8 bits, ``RGB`` at 24), ``save`` writes
them (``format="QMG"`` or a ``.qmg`` name), and ``draft``/``thumbnail``
decode a smaller picture directly, by the library's area average, instead
of the whole one.

QMG has no magic number. Its opener is therefore registered after all of
Pillow's own formats, so that every other file is still tried by its own
plugin first; a file is taken for QMG when its header is one that the
library accepts.
"""

from PIL import Image, ImageFile, ImagePalette

from . import _qmg

__all__ = ["QmgImageFile"]

FORMAT = "QMG"
MIME_TYPE = "image/x-qmg"
_HEADER_BYTES = 12 + 1024


def _accept(prefix):
    # Pillow shows only the first bytes: the depth decides; the rest of the
    # header is checked when the file is opened.
    return len(prefix) >= 12 and prefix[0] in (8, 24)


def _set_mode(image, mode):
    # Pillow 10.1 made `mode` a property over `_mode`.
    if isinstance(getattr(type(image), "mode", None), property):
        image._mode = mode
    else:
        image.mode = mode


class QmgImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "QMG picture"

    def _open(self):
        head = self.fp.read(_HEADER_BYTES)
        try:
            depth, width, height, _ = _qmg.read_header(head)
        except ValueError as refusal:
            # Pillow's sign that a file is not of this format.
            raise SyntaxError(str(refusal)) from None
        self._depth = depth
        self._size = (width, height)
        if depth == 8:
            _set_mode(self, "P")
            self.palette = ImagePalette.raw("BGRX", head[12:_HEADER_BYTES])
        else:
            _set_mode(self, "RGB")
        self._set_tile()

    def _set_tile(self):
        layout = _qmg.LAYOUT_INDEX if self.mode == "P" else _qmg.LAYOUT_RGBA
        self.tile = [("qmg", (0, 0) + self.size, 0, (layout,))]

    def draft(self, mode, size):
        """Makes the picture load at the smallest size of its proportion
        that covers `size` (Pillow's draft contract: at least the size
        asked for); a reduced 8-bit picture becomes RGB. `mode` is kept
        only as far as the format allows. Returns (mode, box) as Pillow's
        own drafts do, or None when nothing changed."""
        if not self.tile or size is None or self.im is not None:
            return None
        full = getattr(self, "_full_size", self.size)
        width, height = _qmg.cover_size(full, max(int(size[0]), 1), max(int(size[1]), 1))
        if (width, height) == self.size:
            return None
        self._full_size = full
        self._size = (width, height)
        if self._depth == 8:
            if (width, height) == full:
                _set_mode(self, "P")
            else:
                _set_mode(self, "RGB")
                self.palette = None
        self._set_tile()
        return self.mode, (0, 0, width, height)


class QmgDecoder(ImageFile.PyDecoder):
    """Reads the whole file itself (from its start) and decodes it into the
    image's own memory."""

    _pulls_fd = True

    def decode(self, buffer):
        (layout,) = self.args
        width, height = self.state.xsize, self.state.ysize
        rows = dict(self.im.unsafe_ptrs)["image"]
        _qmg.decode(self.fd, rows, width, height, layout)
        return -1, 0


def _save(im, fp, filename):
    if im.width % 4 or im.height % 4:
        raise ValueError(
            "QMG: encode size error: %d x %d is not a multiple of 4 on each side"
            % (im.width, im.height)
        )
    if im.mode == "P":
        rgb = (im.getpalette() or [])[: 256 * 3]
        palette = bytearray(1024)
        for entry in range(len(rgb) // 3):
            red, green, blue = rgb[3 * entry : 3 * entry + 3]
            palette[4 * entry : 4 * entry + 3] = bytes((blue, green, red))
        _qmg.encode(fp, im.width, im.height, 8, bytes(palette), im.tobytes())
        return
    if im.mode in ("RGBA", "LA") and im.getchannel("A").getextrema()[0] != 255:
        raise OSError("cannot write mode %s with transparent pixels as QMG" % im.mode)
    if im.mode not in ("RGB", "L", "RGBA", "LA"):
        raise OSError("cannot write mode %s as QMG" % im.mode)
    rgb = im if im.mode == "RGB" else im.convert("RGB")
    _qmg.encode(fp, im.width, im.height, 24, b"", rgb.tobytes("raw", "BGR"))


def _register():
    # Pillow's own formats first: they are then tried before QMG, which has
    # no magic number to tell it from them.
    Image.init()
    Image.register_open(FORMAT, QmgImageFile, _accept)
    Image.register_save(FORMAT, _save)
    Image.register_extensions(FORMAT, [".qmg"])
    Image.register_mime(FORMAT, MIME_TYPE)
    Image.register_decoder("qmg", QmgDecoder)


_register()

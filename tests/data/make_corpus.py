#!/usr/bin/python3
"""Writes the QMG test corpus: tests/data/good/ and tests/data/bad/, each with
a manifest.txt of the expected outcomes (format in tests/data/README.md).

Run from anywhere: /usr/bin/python3 tests/data/make_corpus.py
With --check it writes nothing and fails when the committed files differ
from what it would write (a test runs it so).
The expected pixels and BMP files are computed here, by a decoder and a BMP
writer of this script's own, and the BMP files are read back with Pillow when
it is installed, so that the manifest does not rest on the C++ code it tests.
"""

import io
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from qmg_testing import bmp_row_size, fnv1a64_text, qmg_header_fields, viewer_bmp  # noqa: E402

INT32_MAX = 0x7FFFFFFF

STATUS_DETAIL = {
    "QmgHeaderTooShort": "header size error",
    "QmgBadDepth": "header ID error",
    "QmgPaletteTooShort": "palette size error",
    "QmgPictureZeroSize": "image size error",
    "QmgPictureTooLarge": "image size error",
}


class Lcg:
    """A fixed pseudo-random sequence, the same on every machine."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self, bound):
        self.state = (self.state * 1103515245 + 12345) & 0xFFFFFFFF
        return (self.state >> 8) % bound


def palette_with_fourth_bytes():
    """256 entries of blue, green, red and a fourth byte that is not zero."""
    out = bytearray()
    for i in range(256):
        out += bytes([i, (i * 3) & 255, 255 - i, (i * 37 + 11) & 255])
    return bytes(out)


def qmg(depth, width_field, height_field, runs, palette=None, first_word=None):
    if first_word is None:
        first_word = bytes([depth, 0, 0, 0])
    out = bytearray(qmg_header_fields(first_word, width_field, height_field))
    if depth == 8:
        out += palette if palette is not None else palette_with_fourth_bytes()
    out += runs
    return bytes(out)


def runs8(records):
    return b"".join(bytes([v, n]) for v, n in records)


def runs24(records):
    return b"".join(bytes([b, g, r, n]) for (b, g, r), n in records)


def decode(data):
    """This script's own reading of a QMG file: ('refused', status) or
    ('ok', depth, width, height, palette, pixels, records, covered, partial, cut)."""
    if len(data) < 12:
        return ("refused", "QmgHeaderTooShort")
    depth = data[0]
    if depth not in (8, 24):
        return ("refused", "QmgBadDepth")
    runs_at = 1036 if depth == 8 else 12
    if len(data) < runs_at:
        return ("refused", "QmgPaletteTooShort")
    wf, hf = struct.unpack_from("<II", data, 4)
    width, height = 4 * wf, 4 * hf
    bpp = depth // 8
    if width == 0 or height == 0:
        return ("refused", "QmgPictureZeroSize")
    if not (width <= INT32_MAX and height <= INT32_MAX):
        return ("refused", "QmgPictureTooLarge")
    if width * bpp > INT32_MAX or width * bpp * height > INT32_MAX:
        return ("refused", "QmgPictureTooLarge")
    palette = data[12:1036] if depth == 8 else b""
    runs = data[runs_at:]
    size = bpp + 1
    records = len(runs) // size
    area = width * height
    pixels = bytearray(area * bpp)
    at = 0
    total = 0
    for i in range(records):
        rec = runs[i * size:(i + 1) * size]
        count = rec[-1]
        total += count
        for _ in range(count):
            if at >= area:
                break
            pixels[at * bpp:(at + 1) * bpp] = rec[:bpp]
            at += 1
    return ("ok", depth, width, height, palette, bytes(pixels), records, min(total, area),
            len(runs) % size != 0, total > area)


def bmp(depth, width, height, palette, pixels):
    """The file the writer makes from a top-down surface: bottom-up rows."""
    row = bmp_row_size(width, depth)
    return viewer_bmp(depth, width, height, [pixels[y * row:(y + 1) * row] for y in range(height)],
                      palette)


def check_with_pillow(name, depth, width, height, palette, pixels, data):
    try:
        from PIL import Image
    except ImportError:
        return False
    image = Image.open(io.BytesIO(data))
    image.load()
    if image.size != (width, height):
        sys.exit("%s: Pillow reads size %s" % (name, image.size))
    got = image.convert("RGB").tobytes()
    want = bytearray()
    bpp = depth // 8
    for i in range(width * height):
        if depth == 8:
            entry = palette[pixels[i] * 4:pixels[i] * 4 + 4]
            want += bytes([entry[2], entry[1], entry[0]])
        else:
            b, g, r = pixels[i * bpp:i * bpp + 3]
            want += bytes([r, g, b])
    if got != bytes(want):
        sys.exit("%s: Pillow reads other pixels than were written" % name)
    return True


def good_files():
    files = {}
    # The smallest pictures: all red, and no runs at all.
    files["red_4x4_24bit.qmg"] = bytes.fromhex("180000000100000001000000" "0000FF10")
    files["no_runs_4x4_24bit.qmg"] = bytes.fromhex("180000000100000001000000")
    files["palette_only_4x4_8bit.qmg"] = qmg(8, 1, 1, b"")
    # Bytes 1 to 3 of the first word are not part of the depth.
    files["depth_word_7f_8bit.qmg"] = qmg(8, 1, 1, runs8([(200, 10), (13, 6)]),
                                          first_word=bytes([8, 0x7F, 0x7F, 0x7F]))
    # Runs go on across the end of a row; a count of 0 writes nothing.
    files["row_wrap_8x4_8bit.qmg"] = qmg(8, 2, 1, runs8([(5, 10), (6, 0), (7, 6)]))
    files["row_wrap_8x4_24bit.qmg"] = qmg(24, 2, 1, runs24([((1, 2, 3), 10), ((4, 5, 6), 0),
                                                            ((7, 8, 9), 6)]))
    # Runs of 255, the longest a record holds, ending exactly at the last pixel.
    files["long_runs_64x16_24bit.qmg"] = qmg(24, 16, 4, runs24(
        [((10 * i, 255 - i, 77), 255) for i in range(4)] + [((1, 1, 1), 4)]))
    files["long_runs_64x16_8bit.qmg"] = qmg(8, 16, 4, runs8([(i + 1, 255) for i in range(4)] +
                                                            [(99, 4)]))
    # Records that cover fewer pixels than the picture has.
    files["covers_part_12x8_8bit.qmg"] = qmg(8, 3, 2, runs8([(1, 40), (2, 9)]))
    files["covers_part_12x8_24bit.qmg"] = qmg(24, 3, 2, runs24([((9, 8, 7), 50)]))
    # Count 0 records among the others.
    files["zero_counts_8x8_8bit.qmg"] = qmg(8, 2, 2, runs8(
        [(v, 0 if v % 3 == 0 else 4) for v in range(24)]))
    # A few sizes with runs of 1 to 64 and of single pixels.
    lcg = Lcg(20240611)
    for depth, wf, hf, kind in ((8, 16, 12, "mixed"), (24, 25, 5, "mixed"), (8, 4, 4, "noise"),
                                (24, 4, 4, "noise"), (8, 64, 1, "mixed"), (24, 1, 16, "mixed")):
        area = 16 * wf * hf
        records = []
        left = area
        while left > 0:
            count = 1 if kind == "noise" else min(left, 1 + lcg.next(64))
            if depth == 8:
                records.append((lcg.next(256), count))
            else:
                records.append(((lcg.next(256), lcg.next(256), lcg.next(256)), count))
            left -= count
        name = "%s_%dx%d_%dbit.qmg" % (kind, 4 * wf, 4 * hf, depth)
        files[name] = qmg(depth, wf, hf, runs8(records) if depth == 8 else runs24(records))
    return files


def bad_files():
    files = {}
    valid24 = qmg(24, 1, 1, runs24([((0, 0, 255), 16)]))
    files["empty.qmg"] = b""
    files["header_short.qmg"] = valid24[:11]
    # The length of the header is checked before the depth.
    files["header_short_depth_16.qmg"] = bytes([16, 0, 0, 0, 1])
    for depth in (0, 1, 4, 16, 32):
        files["depth_%d.qmg" % depth] = bytes([depth]) + valid24[1:]
    # The depth is checked before the length of the palette.
    files["depth_16_no_palette.qmg"] = bytes([16, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0])
    files["palette_short_8bit.qmg"] = qmg(8, 1, 1, b"")[:1035]
    files["header_only_8bit.qmg"] = qmg(8, 1, 1, b"")[:12]
    # The palette length is checked before the size.
    files["palette_short_width_zero_8bit.qmg"] = qmg(8, 0, 1, b"")[:100]
    files["width_zero.qmg"] = qmg(24, 0, 1, runs24([((1, 2, 3), 4)]))
    files["height_zero.qmg"] = qmg(24, 1, 0, runs24([((1, 2, 3), 4)]))
    files["width_zero_8bit.qmg"] = qmg(8, 0, 1, runs8([(1, 4)]))
    files["width_negative.qmg"] = qmg(24, 0xFFFFFFFF, 1, b"")
    files["height_negative_8bit.qmg"] = qmg(8, 1, 0x80000000, b"")
    files["width_overflow.qmg"] = qmg(24, 0x20000000, 1, b"")
    files["height_overflow_8bit.qmg"] = qmg(8, 1, 0x20000000, b"")
    # 4 x field fits, 3 bytes per pixel do not.
    files["row_overflow_24bit.qmg"] = qmg(24, 0x0AAAAAAB, 1, b"")
    files["size_overflow.qmg"] = qmg(8, 0x4000, 0x2000, runs8([(1, 255)]))
    files["size_overflow_24bit.qmg"] = qmg(24, 0x1000, 0x2AAB, b"")
    # Files that decode as far as their records go.
    files["tail_odd_8bit.qmg"] = qmg(8, 1, 1, runs8([(3, 5), (4, 2)]) + b"\x09")
    files["tail_partial_24bit.qmg"] = qmg(24, 1, 1, runs24([((1, 2, 3), 7)]) + b"\x11\x22\x33")
    files["tail_one_byte_24bit.qmg"] = qmg(24, 1, 1, b"\x44")
    files["runs_overflow_8bit.qmg"] = qmg(8, 1, 1, runs8([(1, 10), (2, 10), (3, 255)]))
    files["runs_overflow_24bit.qmg"] = qmg(24, 2, 1, runs24([((1, 2, 3), 30), ((4, 5, 6), 30)]))
    files["runs_overflow_tail_odd_8bit.qmg"] = qmg(8, 1, 1, runs8([(7, 255), (8, 255)]) + b"\x01")
    return files


def folder_contents(files):
    """Every file of one folder, manifest.txt included, as name -> bytes."""
    lines = []
    pillow = 0
    for file_name in sorted(files):
        data = files[file_name]
        result = decode(data)
        if result[0] == "refused":
            status = result[1]
            lines.append("%s refused %s %s" % (file_name, status, STATUS_DETAIL[status]))
            continue
        _, depth, width, height, palette, pixels, records, covered, partial, cut = result
        written = bmp(depth, width, height, palette, pixels)
        pillow += check_with_pillow(file_name, depth, width, height, palette, pixels, written)
        lines.append("%s ok %d %d %d %d %d %d %d %s %s" % (
            file_name, depth, width, height, records, covered, int(partial), int(cut),
            fnv1a64_text(pixels), fnv1a64_text(written)))
    contents = dict(files)
    contents["manifest.txt"] = (
        "# Written by make_corpus.py; the fields are described in ../README.md.\n" +
        "\n".join(lines) + "\n").encode("ascii")
    return contents, pillow


def write_dir(name, contents):
    folder = os.path.join(HERE, name)
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        if old.endswith(".qmg"):
            os.remove(os.path.join(folder, old))
    for file_name, data in contents.items():
        with open(os.path.join(folder, file_name), "wb") as f:
            f.write(data)


def differences(name, contents):
    """What differs between the committed folder and what this script makes."""
    folder = os.path.join(HERE, name)
    found = []
    on_disk = {n for n in os.listdir(folder) if n.endswith(".qmg") or n == "manifest.txt"}
    for file_name in sorted(on_disk | set(contents)):
        path = os.path.join(folder, file_name)
        if file_name not in contents:
            found.append("%s/%s is not made by this script" % (name, file_name))
        elif not os.path.exists(path):
            found.append("%s/%s is missing" % (name, file_name))
        else:
            with open(path, "rb") as f:
                if f.read() != contents[file_name]:
                    found.append("%s/%s differs" % (name, file_name))
    return found


def main():
    check = sys.argv[1:] == ["--check"]
    good = good_files()
    for file_name, data in good.items():
        result = decode(data)
        if result[0] != "ok" or result[8] or result[9]:
            sys.exit("%s is meant to be a good file" % file_name)
    found = []
    for name, files in (("good", good), ("bad", bad_files())):
        contents, pillow = folder_contents(files)
        if check:
            found += differences(name, contents)
        else:
            write_dir(name, contents)
        print("%s: %d files, %d BMP files read back with Pillow" % (name, len(files), pillow))
    if found:
        sys.exit("the committed corpus is not what make_corpus.py makes:\n  " +
                 "\n  ".join(found))


if __name__ == "__main__":
    main()

"""What the script tests, the benchmarks and the corpus, seed and sample
makers share: QMG and BMP files built byte by byte, the pixels a QMG file
must give (decoded here, not by the code under test), the box filter that
thumbnails are held to, and the hash of the corpus manifests.

A script finds it from its own folder, whatever runs it (CTest, a bench
runner, a package test in a mount namespace):

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                    "..", "support"))
    import qmg_testing
"""

import struct

# ----- QMG files -----
#
#   0   depth (8 or 24); 1..3 ignored
#   4   width / 4, little-endian 32 bits
#   8   height / 4
#   12  at depth 8: 256 palette entries of blue, green, red, a fourth byte
#   then records: a pixel (an index, or blue, green, red) and a count

# Palette entry i of blue, green and red i: the grey ramp.
GREY_PALETTE = bytes(range(256)) * 4


def qmg_header_fields(first_word, width_field, height_field):
    """The 12-byte header from its raw fields: the first 4 bytes as given,
    then the two size fields, cut to 32 bits."""
    return bytes(first_word) + struct.pack("<II", width_field & 0xFFFFFFFF,
                                           height_field & 0xFFFFFFFF)


def qmg_header(depth, width, height):
    """The header of a width x height picture (multiples of 4)."""
    return qmg_header_fields(bytes([depth, 0, 0, 0]), width // 4, height // 4)


def qmg_file(depth, width, height, runs=b"", palette=None):
    """A QMG file: the header, at depth 8 `palette` (the grey ramp when
    None), then `runs`, the records' bytes."""
    data = qmg_header(depth, width, height)
    if depth == 8:
        data += palette if palette is not None else GREY_PALETTE
    return data + bytes(runs)


def qmg_parts(data):
    """Depth, width and height of a QMG file."""
    depth = data[0]
    width, height = struct.unpack("<II", data[4:12])
    return depth, width * 4, height * 4


def qmg_pixels(data):
    """The pixels of a QMG file as red, green, blue tuples, decoded here;
    those that no run reaches are zero: palette entry 0 at 8 bits."""
    depth, width, height = qmg_parts(data)
    area = width * height
    pixels = []
    if depth == 8:
        palette = data[12:1036]
        for at in range(1036, len(data) - 1, 2):
            value, count = data[at], data[at + 1]
            colour = (palette[4 * value + 2], palette[4 * value + 1], palette[4 * value])
            pixels += [colour] * count
        zero = (palette[2], palette[1], palette[0])
    else:
        for at in range(12, len(data) - 3, 4):
            blue, green, red, count = data[at:at + 4]
            pixels += [(red, green, blue)] * count
        zero = (0, 0, 0)
    pixels = pixels[:area]
    return pixels + [zero] * (area - len(pixels))


# ----- BMP files -----
#
#   0   "BM"            14-byte file header
#   2   bfSize
#   6   bfReserved1, bfReserved2
#   10  bfOffBits
#   14  biSize          the info header (40 bytes, or longer: zeros follow)
#   18  biWidth
#   22  biHeight        negative: rows stored top-down
#   26  biPlanes
#   28  biBitCount
#   30  biCompression
#   34  biSizeImage
#   38  biXPelsPerMeter, 42 biYPelsPerMeter
#   46  biClrUsed
#   50  biClrImportant
#   then the colour table, any gap, and the rows


def bmp_headers(depth, width, height, image_size, table=b"", clr_used=None, clr_important=None,
                top_down=False, info_size=40, gap_size=0, planes=1, compression=0,
                bit_count=None, pixels_per_metre=0):
    """The file header and the info header of a BMP file whose colour table
    is `table`, followed by `gap_size` bytes and `image_size` bytes of rows.
    biClrUsed is the table's entries at depth 8 unless given, and
    biClrImportant biClrUsed unless given."""
    if clr_used is None:
        clr_used = len(table) // 4 if depth == 8 else 0
    if clr_important is None:
        clr_important = clr_used
    off_bits = 14 + info_size + len(table) + gap_size
    info = struct.pack("<IiiHHIIiiII", info_size, width, -height if top_down else height, planes,
                       bit_count or depth, compression, image_size, pixels_per_metre,
                       pixels_per_metre, clr_used, clr_important)
    info += bytes(info_size - len(info))
    return b"BM" + struct.pack("<IHHI", off_bits + image_size, 0, 0, off_bits) + info


def bmp_file(depth, width, height, rows, table=b"", gap=b"", top_down=False, **fields):
    """A BMP file of `rows`, the pixel rows top row first, each already of
    its full (padded) size, stored bottom-up unless `top_down`; `fields` as
    bmp_headers takes them."""
    data = b"".join(rows if top_down else reversed(rows))
    return bmp_headers(depth, width, height, len(data), table, top_down=top_down,
                       gap_size=len(gap), **fields) + table + gap + data


def viewer_bmp(depth, width, height, rows, palette=b""):
    """The BMP that the viewer's save writes of a top-down surface: the
    256-entry palette at 8 bits (none at 24), rows bottom-up."""
    return bmp_file(depth, width, height, rows, palette if depth == 8 else b"")


def bmp_row_size(width, depth):
    """A BMP row's bytes: rounded up to 4."""
    return (width * depth + 31) // 32 * 4


# ----- thumbnails -----

def box_filter(pixels, width, height, thumb_width, thumb_height):
    """Each thumbnail pixel the mean of the source area it covers, worked
    out in exact fractions of a source pixel, rounded to nearest. `pixels`:
    width x height (red, green, blue) tuples, top row first."""
    out = []
    for j in range(thumb_height):
        y0, y1 = j * height / thumb_height, (j + 1) * height / thumb_height
        for i in range(thumb_width):
            x0, x1 = i * width / thumb_width, (i + 1) * width / thumb_width
            sums = [0, 0, 0]
            for y in range(int(y0), min(height, int(y1) + 1)):
                cover_y = min(y1, y + 1) - max(y0, y)
                if cover_y <= 0:
                    continue
                for x in range(int(x0), min(width, int(x1) + 1)):
                    cover = (min(x1, x + 1) - max(x0, x)) * cover_y
                    if cover <= 0:
                        continue
                    for channel in range(3):
                        sums[channel] += cover * pixels[y * width + x][channel]
            area = (x1 - x0) * (y1 - y0)
            out.append(tuple(int(s / area + 0.5 + 1e-9) for s in sums))
    return out


def box_filter_blocks(rgb, side, thumb_side):
    """box_filter of a side x side picture given as red, green, blue bytes
    when thumb_side divides side: each thumbnail pixel the mean of a whole
    block, rounded to nearest, summed a row at a time (fast enough for
    pictures of millions of pixels)."""
    block = side // thumb_side
    sums = [0] * (3 * thumb_side * thumb_side)
    for y in range(side):
        row = rgb[3 * side * y:3 * side * (y + 1)]
        at = 3 * thumb_side * (y // block)
        for channel in range(3):
            samples = row[channel::3]
            for x in range(thumb_side):
                sums[at + 3 * x + channel] += sum(samples[block * x:block * (x + 1)])
    area = block * block
    means = [(s + area // 2) // area for s in sums]
    return [tuple(means[at:at + 3]) for at in range(0, len(means), 3)]


# ----- hashes -----

def fnv1a64(data):
    """64-bit FNV-1a of bytes, as a number."""
    value = 0xCBF29CE484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return value


def fnv1a64_text(data):
    """fnv1a64 as the manifests write it: 16 lower-case hex digits."""
    return "%016x" % fnv1a64(data)

#!/usr/bin/python3
"""Which files each candidate pattern of the QMG decoder claims.

WIC picks a decoder by the byte patterns in the registry; the first
decoder whose pattern matches gets the file, even when it then refuses it.
QMG has no magic number, so a pattern that matches other formats' files
takes those files from their own decoders in every program. This script
counts, for each candidate, the files of other formats it matches and the
QMG files it misses.

    measure_patterns.py [--tga-dir DIR] [FOLDER...]

FOLDERs (default /usr/share /usr/lib) are walked for files of any kind; the
first 12 bytes of each are tested. TGA files are rare on a Linux system, so
the script also has real TGA writers (ImageMagick, GraphicsMagick, netpbm,
Pillow) write a set of TGA files with and without an image ID (of 8 and 24
bytes too, the QMG depths), colour-mapped, true-colour, grey and
run-length-encoded, into --tga-dir (a temporary folder by default). The
QMG files are the test corpus, the samples and what qmgtool's encoder
writes (all in the source tree).
"""

import argparse
import collections
import glob
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# (name, [(position, pattern bytes, mask bytes), ...]): a file is claimed
# when one of the patterns matches.
CANDIDATES = [
    ("depth byte", [(0, b"\x08", b"\xff"), (0, b"\x18", b"\xff")]),
    ("depth byte, three zero bytes", [(0, b"\x08\0\0\0", b"\xff" * 4),
                                      (0, b"\x18\0\0\0", b"\xff" * 4)]),
    ("... and both sides below 2^29 x 4",
     [(0, d + b"\0\0\0" + b"\0\0\0\0" * 2, b"\xff" * 4 + b"\0\0\0\xe0" * 2) for d in
      (b"\x08", b"\x18")]),
    ("... and both sides below 2^16 x 4",
     [(0, d + b"\0\0\0" + b"\0\0\0\0" * 2, b"\xff" * 4 + b"\0\0\xff\xff" * 2) for d in
      (b"\x08", b"\x18")]),
]


def matches(head, patterns):
    for position, pattern, mask in patterns:
        window = head[position:position + len(pattern)]
        if len(window) == len(pattern) and all(
                (b & m) == p for b, p, m in zip(window, pattern, mask)):
            return True
    return False


def kind_of(path, head):
    """A short name of the file's format, by its first bytes (else by its
    extension)."""
    signatures = [
        (b"\x89PNG", "PNG"), (b"\xff\xd8\xff", "JPEG"), (b"GIF8", "GIF"), (b"BM", "BMP"),
        (b"II*\0", "TIFF"), (b"MM\0*", "TIFF"), (b"\0\0\1\0", "ICO"), (b"\0\0\2\0", "CUR"),
        (b"RIFF", "RIFF/WebP"), (b"\x7fELF", "ELF"), (b"MZ", "PE"), (b"\x1f\x8b", "gzip"),
        (b"PK\3\4", "zip"), (b"DDS ", "DDS"), (b"\x00\x01\x00\x00", "TrueType"),
        (b"OTTO", "OpenType"), (b"wOFF", "WOFF"), (b"\xde\x12\x04\x95", "gettext .mo"),
        (b"\x95\x04\x12\xde", "gettext .mo"), (b"#!", "script"), (b"<", "XML/HTML/SVG"),
        (b"/* XPM", "XPM"), (b"P1", "PNM"), (b"P2", "PNM"), (b"P3", "PNM"), (b"P4", "PNM"),
        (b"P5", "PNM"), (b"P6", "PNM"), (b"P7", "PAM"),
    ]
    extension = os.path.splitext(path)[1].lower()
    if extension == ".tga":
        return "TGA"
    if extension == ".qmg":
        return "QMG"
    for signature, name in signatures:
        if head.startswith(signature):
            return name
    return "other (%s)" % (extension or "no extension")


def write_tga_files(folder):
    """Real TGA writers, each in a few configurations. Returns the paths."""
    source = os.path.join(folder, "source.ppm")
    grey = os.path.join(folder, "grey.pgm")
    with open(source, "wb") as f:
        f.write(b"P6\n37 23\n255\n" + bytes((x * 7 + y * 3) % 256 for y in range(23)
                                            for x in range(37 * 3)))
    with open(grey, "wb") as f:
        f.write(b"P5\n37 23\n255\n" + bytes((x * 5 + y) % 256 for y in range(23)
                                            for x in range(37)))
    made = []

    def run(name, command):
        target = os.path.join(folder, name)
        result = subprocess.run(command(target), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, shell=isinstance(command(target), str))
        if result.returncode == 0 and os.path.isfile(target):
            made.append(target)

    for tool in ("convert", "gm convert"):
        if not shutil.which(tool.split()[0]):
            continue
        tag = tool.replace(" ", "-")
        for options, name in (("", "plain"), ("-compress RLE", "rle"),
                              ("-type Palette", "palette"), ("-type Grayscale", "grey"),
                              ("-comment ABCDEFGH", "id8"),
                              ("-comment ABCDEFGHIJKLMNOPQRSTUVWX", "id24"),
                              ("-alpha on", "alpha")):
            run("%s-%s.tga" % (tag, name),
                lambda t, o=options: "%s %s %s %s" % (tool, source, o, t))
    if shutil.which("pamtotga"):
        for options, name in (("", "plain"), ("-rle", "rle"), ("-cmap", "cmap"),
                              ("-name ABCDEFGH", "id8"),
                              ("-name ABCDEFGHIJKLMNOPQRSTUVWX", "id24")):
            run("netpbm-%s.tga" % name,
                lambda t, o=options: "pamtotga %s %s > %s" % (o, source, t))
        run("netpbm-grey.tga", lambda t: "pamtotga %s > %s" % (grey, t))
    try:
        from PIL import Image
        picture = Image.open(source)
        for name, image, options in (
                ("plain", picture, {}), ("rle", picture, {"compression": "tga_rle"}),
                ("palette", picture.convert("P"), {}), ("grey", picture.convert("L"), {}),
                ("id8", picture, {"id_section": b"ABCDEFGH"}),
                ("id24", picture, {"id_section": b"A" * 24}),
                ("id8-palette", picture.convert("P"), {"id_section": b"ABCDEFGH"}),
                ("id24-grey-rle", picture.convert("L"),
                 {"id_section": b"A" * 24, "compression": "tga_rle"})):
            target = os.path.join(folder, "pillow-%s.tga" % name)
            image.save(target, **options)
            made.append(target)
    except ImportError:
        print("measure_patterns: no Pillow, no TGA files of its own", file=sys.stderr)
    return made


def qmg_files():
    paths = []
    for pattern in ("tests/data/good/*.qmg", "samples/*.QMG"):
        paths += glob.glob(os.path.join(ROOT, pattern))
    # The malformed files that the viewer still decodes, by their manifest.
    with open(os.path.join(ROOT, "tests/data/bad/manifest.txt")) as f:
        for line in f:
            fields = line.split()
            if len(fields) > 1 and fields[1] == "ok":
                paths.append(os.path.join(ROOT, "tests/data/bad", fields[0]))
    return sorted(paths)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tga-dir")
    parser.add_argument("folders", nargs="*", default=["/usr/share", "/usr/lib"])
    args = parser.parse_args()

    tga_dir = args.tga_dir or tempfile.mkdtemp(prefix="qmg-patterns-")
    os.makedirs(tga_dir, exist_ok=True)
    tga = write_tga_files(tga_dir)

    files = []
    for folder in args.folders:
        for top, _, names in os.walk(folder):
            for name in names:
                path = os.path.join(top, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    files.append(path)
    files += tga

    claimed = {name: collections.Counter() for name, _ in CANDIDATES}
    kinds = collections.Counter()
    for path in files:
        try:
            with open(path, "rb") as f:
                head = f.read(12)
        except OSError:
            continue
        kind = kind_of(path, head)
        kinds[kind] += 1
        for name, patterns in CANDIDATES:
            if matches(head, patterns):
                claimed[name][kind] += 1

    qmg = qmg_files()
    heads = {}
    for path in qmg:
        with open(path, "rb") as f:
            heads[path] = f.read(12)

    print("%d files of other formats (%d TGA files from %s) and %d QMG files\n" %
          (sum(kinds.values()), kinds["TGA"], ", ".join(
              sorted({os.path.basename(p).split("-")[0] for p in tga})), len(qmg)))
    print("| candidate | other files claimed | of them TGA (of %d) | QMG files missed (of %d) |"
          % (kinds["TGA"], len(qmg)))
    print("|---|---|---|---|")
    for name, patterns in CANDIDATES:
        total = sum(claimed[name].values())
        missed = [os.path.basename(p) for p in qmg if not matches(heads[p], patterns)]
        print("| %s | %d | %d | %d%s |" % (name, total, claimed[name]["TGA"], len(missed),
                                          " (%s)" % ", ".join(missed) if missed else ""))
    print()
    for name, _ in CANDIDATES:
        if claimed[name]:
            print("%s claims: %s" % (name, ", ".join(
                "%s %d" % (k, n) for k, n in claimed[name].most_common(8))))
    tga_claimed = [os.path.basename(p) for p in tga
                   if matches(open(p, "rb").read(12), CANDIDATES[0][1])]
    print("\nTGA files that start like QMG: %s" % (", ".join(sorted(tga_claimed)) or "none"))
    return 0


if __name__ == "__main__":
    sys.exit(main())

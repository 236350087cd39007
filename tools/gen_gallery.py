#!/usr/bin/env python3
"""Renders the gallery (docs/gallery/*.qui) to the PNG pictures beside the documents, or checks them.

Every document is rendered at 96 dpi in a scratch copy of docs/gallery (and of examples/, whose pictures
the documents use) without system fonts: the canvas's
default font is the fixture DejaVu Sans (tests/fixtures/fonts), set by a style block put in front of the
document's first line, so the pictures do not depend on the fonts of the machine. A warning fails.

    tools/gen_gallery.py [QUIVANE]            rewrite docs/gallery/*.png (QUIVANE defaults to ./quivane)
    tools/gen_gallery.py --check QUIVANE      exit 1 when a picture is missing or differs

The check decodes both pictures and compares them pixel by pixel: pixel values depend on the font
rasteriser and drawing libraries, so a pixel counts as different only when a channel differs by more than
TOLERANCE, and up to FRACTION of the pixels may differ.
"""
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import png_rows  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GALLERY = os.path.join(ROOT, "docs", "gallery")
FONT = os.path.join(ROOT, "tests", "fixtures", "fonts", "DejaVuSans.ttf")
PREFIX = 'style { canvas { font_family: "DejaVuSans.ttf"; } } '
TOLERANCE = 40
FRACTION = 0.005


def decode_png(path):
    """Width, height and rows of RGBA bytes of an 8-bit, non-interlaced RGB or RGBA PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos, idat, header = 8, b"", None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: only 8-bit non-interlaced RGB or RGBA pictures are compared")
    channels = 4 if colour == 6 else 3
    rows = png_rows.unfiltered_rows(idat, width, height, channels)
    if channels == 3:
        rows = [b"".join(row[i:i + 3] + b"\xff" for i in range(0, len(row), 3)) for row in rows]
    return width, height, rows


def differing_fraction(a, b):
    wa, ha, ra = a
    wb, hb, rb = b
    if (wa, ha) != (wb, hb):
        return 1.0
    different = 0
    for row_a, row_b in zip(ra, rb):
        for i in range(0, len(row_a), 4):
            pa, pb = row_a[i:i + 4], row_b[i:i + 4]
            if pa[3] == 0 and pb[3] == 0:
                continue
            if max(abs(x - y) for x, y in zip(pa, pb)) > TOLERANCE:
                different += 1
    return different / (wa * ha)


def render_all(quivane, target):
    """Renders every gallery document into target/NAME.png; returns the names, or exits on a failure."""
    env = dict(os.environ, QUIVANE_NO_SYSTEM_FONTS="1")
    env.pop("QUIVANE_WARNINGS", None)
    names = []
    with tempfile.TemporaryDirectory() as scratch:
        work = os.path.join(scratch, "docs", "gallery")
        shutil.copytree(GALLERY, work)
        shutil.copytree(os.path.join(ROOT, "examples"), os.path.join(scratch, "examples"))
        shutil.copy(FONT, work)
        for doc in sorted(glob.glob(os.path.join(work, "*.qui"))):
            name = os.path.splitext(os.path.basename(doc))[0]
            text = open(doc, encoding="utf-8").read()
            with open(doc, "w", encoding="utf-8") as out:
                out.write(PREFIX + text)
            run = subprocess.run([quivane, "render", doc, "-o", os.path.join(target, name + ".png"),
                                  "--dpi", "96", "--warnings", "show"],
                                 env=env, cwd=work, capture_output=True, text=True)
            if run.returncode != 0 or run.stderr:
                sys.exit(f"docs/gallery/{name}.qui: exit {run.returncode}\n{run.stderr}")
            names.append(name)
    return names


def main():
    args = sys.argv[1:]
    check = "--check" in args
    args = [a for a in args if a != "--check"]
    quivane = os.path.abspath(args[0]) if args else os.path.join(ROOT, "quivane")
    if not check:
        names = render_all(quivane, GALLERY)
        print("rendered " + ", ".join(f"docs/gallery/{n}.png" for n in names))
        return 0
    failures = []
    with tempfile.TemporaryDirectory() as fresh:
        names = render_all(quivane, fresh)
        for name in names:
            stored = os.path.join(GALLERY, name + ".png")
            if not os.path.exists(stored):
                failures.append(f"docs/gallery/{name}.png is missing: run tools/gen_gallery.py")
                continue
            fraction = differing_fraction(decode_png(stored), decode_png(os.path.join(fresh, name + ".png")))
            if fraction > FRACTION:
                failures.append(f"docs/gallery/{name}.png differs from its document in {fraction:.1%} of "
                                f"its pixels: run tools/gen_gallery.py")
    for png in glob.glob(os.path.join(GALLERY, "*.png")):
        if os.path.splitext(os.path.basename(png))[0] not in names:
            failures.append(f"{os.path.relpath(png, ROOT)} has no document")
    for failure in failures:
        print(failure)
    print(f"{len(names) - len(failures)} of {len(names)} gallery pictures are current")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes the small image files of these cases and of the images example (standard library only).

    make_fixtures.py

rb.png        2 x 1 RGB: a red pixel, then a blue one
x.jpg         the same PNG bytes under a JPEG name
big.png       a 1-bit grey PNG header of 10001 x 10000 pixels with no image data (the ceiling is checked first)
tile.png      the 24 x 16 picture of the examples (examples/ and tests/cases/examples/)
"""

import pathlib
import struct
import zlib

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[2]


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, rows, colour_type=2, depth=8, with_data=True):
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    data = zlib.compress(b"".join(b"\0" + row for row in rows), 9) if with_data else b""
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


def tile():
    """Four coloured quarters with a white diagonal."""
    rows = []
    for y in range(16):
        row = bytearray()
        for x in range(24):
            colour = [(230, 80, 60), (60, 130, 220), (250, 190, 40), (70, 170, 90)][(x >= 12) + 2 * (y >= 8)]
            row += bytes((255, 255, 255) if abs(x * 2 - y * 3) < 2 else colour)
        rows.append(bytes(row))
    return png(24, 16, rows)


def main():
    red_blue = png(2, 1, [bytes([255, 0, 0, 0, 0, 255])])
    (HERE / "rb.png").write_bytes(red_blue)
    (HERE / "x.jpg").write_bytes(red_blue)
    (HERE / "big.png").write_bytes(png(10001, 10000, [], colour_type=0, depth=1, with_data=False))
    for folder in (ROOT / "examples", ROOT / "tests/cases/examples"):
        (folder / "tile.png").write_bytes(tile())


if __name__ == "__main__":
    main()

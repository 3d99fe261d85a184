#!/usr/bin/env python3
"""Draws the Windows program's icon: draw_icon.py OUTPUT.ico [PREVIEW_FOLDER]

Seven images of our mark (16, 24, 32, 48, 64, 128 and 256 pixels), each a 32-bit RGBA PNG, in one
ICO file. Each size is drawn at its own size from its own table of rings, not scaled down from the
large one: a ring of 2 pixels at 256 would be an eighth of a pixel at 16 and turn into grey fog, so
the small sizes keep the disc, the open ring and the hub and make them wide enough to stay crisp.
The 256 image is the mark of draw_mark.py, pixel for pixel and byte for byte (src/app/mark.png).

With a preview folder, every image is also written there as icon-SIZE.png for a look.
Pure Python, like draw_mark.py. Run once; the result is committed as src/app/windows/custodex.ico.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import draw_mark  # noqa: E402

DARK = draw_mark.DARK
GREEN = draw_mark.GREEN

# Per size: (samples per pixel side, layers). A layer is (inner radius, outer radius, colour,
# opacity, gap half-angle in degrees around the right side), in pixels of that size.
DRAWINGS = {
    256: (4, draw_mark.LAYERS),
    128: (4, [
        (0.0, 62.0, DARK, 1.0, 0),
        (55.0, 57.0, GREEN, 0.35, 0),
        (41.0, 50.0, GREEN, 1.0, 34),
        (32.5, 33.5, GREEN, 0.55, 0),
        (26.5, 27.5, GREEN, 0.35, 0),
        (5.5, 15.0, GREEN, 1.0, 0),
    ]),
    64: (8, [
        (0.0, 31.0, DARK, 1.0, 0),
        (27.5, 28.5, GREEN, 0.4, 0),
        (20.5, 25.0, GREEN, 1.0, 34),
        (16.0, 17.0, GREEN, 0.55, 0),
        (3.0, 7.5, GREEN, 1.0, 0),
    ]),
    48: (8, [
        (0.0, 23.5, DARK, 1.0, 0),
        (20.5, 21.5, GREEN, 0.4, 0),
        (15.0, 19.0, GREEN, 1.0, 36),
        (2.0, 6.0, GREEN, 1.0, 0),
    ]),
    32: (8, [
        (0.0, 16.0, DARK, 1.0, 0),
        (9.5, 13.0, GREEN, 1.0, 38),
        (0.0, 4.5, GREEN, 1.0, 0),
    ]),
    24: (8, [
        (0.0, 12.0, DARK, 1.0, 0),
        (7.0, 10.0, GREEN, 1.0, 40),
        (0.0, 3.5, GREEN, 1.0, 0),
    ]),
    16: (8, [
        (0.0, 8.0, DARK, 1.0, 0),
        (4.5, 7.0, GREEN, 1.0, 42),
        (0.0, 2.5, GREEN, 1.0, 0),
    ]),
}
SIZES = sorted(DRAWINGS)


def draw(size):
    n, layers = DRAWINGS[size]
    centre = size / 2
    # The same sampling and compositing as draw_mark.py, so that 256 comes out identical.
    rows = [[draw_mark.pixel(layers, centre, n, x, y) for x in range(size)] for y in range(size)]
    return draw_mark.png(size, rows)


def ico(images):
    """images: (size, PNG bytes) in ascending size. An ICONDIR, one ICONDIRENTRY per image (width
    and height 0 mean 256), then the PNGs in the same order."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for size, data in images:
        dim = 0 if size == 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + entries + b"".join(data for _, data in images)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: draw_icon.py OUTPUT.ico [PREVIEW_FOLDER]")
    images = [(size, draw(size)) for size in SIZES]
    with open(sys.argv[1], "wb") as out:
        out.write(ico(images))
    if len(sys.argv) == 3:
        for size, data in images:
            with open(os.path.join(sys.argv[2], "icon-%d.png" % size), "wb") as out:
                out.write(data)


if __name__ == "__main__":
    main()

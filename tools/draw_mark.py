#!/usr/bin/env python3
"""Draws the program's mark, the 256 x 256 PNG that the Linux screens and dialogs show as icon:
draw_mark.py OUTPUT.png

A dark disc with pale green tracks and an open ring (a C) around a hub, in the palette of the
screens. Pure Python (no imaging library), so anyone can redraw it; each pixel is sampled 4 x 4 times
for smooth edges. Run once; the result is committed as src/app/mark.png.
"""
import math
import struct
import sys
import zlib

SIZE = 256
CENTRE = SIZE / 2
DARK = (0x10, 0x1C, 0x27)
GREEN = (0xB4, 0xDD, 0xCC)

# (inner radius, outer radius, colour, opacity, gap half-angle in degrees around the right side)
LAYERS = [
    (0.0, 124.0, DARK, 1.0, 0),
    (110.5, 113.5, GREEN, 0.35, 0),
    (82.0, 100.0, GREEN, 1.0, 34),
    (65.0, 67.0, GREEN, 0.55, 0),
    (53.0, 55.0, GREEN, 0.35, 0),
    (11.0, 30.0, GREEN, 1.0, 0),
]


def covered(layer, centre, x, y):
    inner, outer, _, _, gap = layer
    dx, dy = x - centre, y - centre
    r = math.hypot(dx, dy)
    if r < inner or r > outer:
        return False
    if gap and abs(math.degrees(math.atan2(dy, dx))) < gap:
        return False
    return True


def pixel(layers, centre, n, px, py):
    """One pixel sampled n x n times; each sample is straight colour over transparent, layer by layer."""
    red = green = blue = alpha = 0.0
    for sy in range(n):
        for sx in range(n):
            x, y = px + (sx + 0.5) / n, py + (sy + 0.5) / n
            cr = cg = cb = ca = 0.0
            for layer in layers:
                if not covered(layer, centre, x, y):
                    continue
                colour, a = layer[2], layer[3]
                out_a = a + ca * (1 - a)
                cr = (colour[0] * a + cr * ca * (1 - a)) / out_a
                cg = (colour[1] * a + cg * ca * (1 - a)) / out_a
                cb = (colour[2] * a + cb * ca * (1 - a)) / out_a
                ca = out_a
            red += cr * ca
            green += cg * ca
            blue += cb * ca
            alpha += ca
    if alpha == 0:
        return (0, 0, 0, 0)
    return (round(red / alpha), round(green / alpha), round(blue / alpha), round(alpha / (n * n) * 255))


def png(size, rows):
    """A 32-bit RGBA PNG of size x size from rows of (r, g, b, a)."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    rows = [[pixel(LAYERS, CENTRE, 4, x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(sys.argv[1], "wb") as out:
        out.write(png(SIZE, rows))


if __name__ == "__main__":
    main()

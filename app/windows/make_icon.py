#!/usr/bin/env python3
"""Draws the application icon and writes kr7314.ico beside this script.

A blue rounded square with a white arrow pointing down into a tray: the
program brings new software onto the card. 16, 24, 32 and 48 pixel images,
32-bit with alpha, and a 256 pixel one stored as PNG (the form Windows expects
at that size; the large views of Explorer show it), each smoothed by drawing
every pixel from 4 x 4 samples. Run it again after changing the drawing; the
.ico is kept with the sources.
"""
import os
import struct
import zlib

SAMPLES = 4
BORDER = (130, 60, 20)   # blue-green-red: dark blue
FILL = (200, 110, 40)    # blue
WHITE = (255, 255, 255)


def inside_rounded(x, y, left, top, size, radius):
    right, bottom = left + size, top + size
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def colour_at(x, y, s):
    """The colour (b, g, r) and whether covered at point (x, y) of an s-pixel icon."""
    # The white parts, as fractions of the size: shaft, head, tray.
    u, v = x / s, y / s
    if 0.42 <= u <= 0.58 and 0.16 <= v <= 0.50:
        return WHITE
    if 0.46 <= v <= 0.70:
        half = 0.26 * (0.70 - v) / 0.24
        if abs(u - 0.50) <= half:
            return WHITE
    if 0.20 <= u <= 0.80 and 0.76 <= v <= 0.85:
        return WHITE
    pen = max(1.0, s / 16.0)
    if inside_rounded(x, y, s * 0.04 + pen, s * 0.04 + pen, s * 0.92 - 2 * pen, s * 0.18 - pen):
        return FILL
    if inside_rounded(x, y, s * 0.04, s * 0.04, s * 0.92, s * 0.18):
        return BORDER
    return None


def image(s):
    rows = []
    for py in range(s):
        row = []
        for px in range(s):
            b = g = r = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES, s)
                    if c:
                        b, g, r, a = b + c[0], g + c[1], r + c[2], a + 1
            n = SAMPLES * SAMPLES
            row.append((b // max(a, 1), g // max(a, 1), r // max(a, 1), 255 * a // n))
        rows.append(row)
    return rows


def dib(s):
    """A BITMAPINFOHEADER image of twice the height (colour then mask), bottom-up."""
    pixels = image(s)
    header = struct.pack("<IiiHHIIiiII", 40, s, 2 * s, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(struct.pack("<BBBB", *p) for row in reversed(pixels) for p in row)
    mask_row = ((s + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_row)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colour + bytes(mask)


def png(width, height, rgba_rows):
    """An 8-bit RGBA PNG, each row unfiltered."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rgba_rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def rgba(s):
    """The image of an s-pixel icon as rows of (r, g, b, a)."""
    return [[(r, g, b, a) for (b, g, r, a) in row] for row in image(s)]


# Bitmaps up to 48 pixels; from 256 on a PNG, which a directory entry gives as size 0.
DIB_SIZES = [16, 24, 32, 48]
PNG_SIZES = [256]


def main():
    sizes = DIB_SIZES + PNG_SIZES
    images = [dib(s) for s in DIB_SIZES] + [png(s, s, rgba(s)) for s in PNG_SIZES]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kr7314.ico")
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()

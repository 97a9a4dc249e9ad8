#!/usr/bin/env python3
"""Writes program.ico, the program's window icon (resource 128): a blue
rounded square with a white hub symbol, in 16x16 and 32x32, 32 bits per pixel.
Run it again only to change the icon; the .ico is kept in the repository."""
import struct
import sys


def pixel(size, x, y):
    """BGRA of one pixel, y counted from the top."""
    s = size / 32.0
    margin = 1 * s
    if x < margin or y < margin or x >= size - margin or y >= size - margin:
        return (0, 0, 0, 0)
    white = (255, 255, 255, 255)
    # The hub symbol: a trunk with three branches, each ending in a dot.
    cx = size / 2
    if abs(x + 0.5 - cx) < 1.5 * s and 8 * s <= y < 25 * s:
        return white
    if 12 * s <= y < 14.5 * s and 8 * s <= x < 24 * s:
        return white
    for bx in (8 * s, 24 * s):
        if abs(x + 0.5 - bx) < 1.5 * s and 12 * s <= y < 19 * s:
            return white
    for (dx, dy, r) in ((cx, 7 * s, 3 * s), (8 * s, 20 * s, 2.5 * s), (24 * s, 20 * s, 2.5 * s), (cx, 26 * s, 3 * s)):
        if (x + 0.5 - dx) ** 2 + (y + 0.5 - dy) ** 2 <= r * r:
            return white
    return (200, 110, 20, 255)  # blue, as BGR


def image(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(size)):  # bottom-up
        rows.append(b"".join(bytes(pixel(size, x, y)) for x in range(size)))
    mask_row = b"\0" * (((size + 31) // 32) * 4)  # the alpha channel decides
    return header + b"".join(rows) + mask_row * size


def main(path):
    sizes = (16, 32)
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "program.ico")

#!/usr/bin/env python3
"""Draws the demo article's pictures as PNG files (standard library only)."""
import math
import os
import random
import struct
import sys
import zlib


def png(path, width, height, pixel):
    """Writes an 8-bit RGB PNG whose colour at (x, y) is pixel(x, y)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        f.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        f.write(chunk(b"IEND", b""))


def shore(x, y, w=960, h=640):
    """A sunset over water: sky gradient, sun, rippled sea, some grain."""
    horizon = h * 0.55
    if y < horizon:
        t = y / horizon
        r, g, b = 250 - 60 * t, 170 - 40 * t, 90 + 100 * t
        d = math.hypot(x - w * 0.62, y - horizon * 0.8)
        if d < 70:
            r, g, b = 255, 230, 150
        elif d < 110:
            k = (110 - d) / 40
            r, g, b = r + (255 - r) * k, g + (220 - g) * k, b + (150 - b) * k
    else:
        t = (y - horizon) / (h - horizon)
        ripple = 18 * math.sin(x / 17.0 + y / 5.0) * (1 - t)
        r, g, b = 40 + ripple, 80 + 40 * (1 - t) + ripple, 120 + 30 * (1 - t)
    n = random.randint(-12, 12)
    return bytes(max(0, min(255, int(v + n))) for v in (r, g, b))


def diagram(x, y, w=640, h=360):
    """Line art: the zones of a rocky shore as flat bands with dark outlines."""
    bands = [0.2, 0.4, 0.6, 0.8]
    fills = [b"\xff\xff\xff", b"\xd8\xe4\xf8", b"\xb0\xc8\xf0", b"\x88\xac\xe8", b"\x60\x90\xe0"]
    zone = 0
    for i, b in enumerate(bands):
        edge = h * b + 10 * math.sin(x / 40.0 + i)
        if abs(y - edge) < 2:
            return b"\x20\x20\x20"
        if y > edge:
            zone = i + 1
    if x < 3 or y < 3 or x > w - 4 or y > h - 4:
        return b"\x20\x20\x20"
    return fills[zone]


def main(out):
    random.seed(7)
    os.makedirs(out, exist_ok=True)
    png(os.path.join(out, "shore.png"), 960, 640, shore)
    png(os.path.join(out, "zones.png"), 640, 360, diagram)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "site", "images"))

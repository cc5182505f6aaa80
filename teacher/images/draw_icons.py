#!/usr/bin/env python3
"""Draws the caption bar's and the side menu's images of the teacher program:
white line glyphs on a transparent background, one PNG per id and scale.
Run from this folder; writes png/<id>.png. Standard library only."""
import math
import os
import struct
import zlib

# glyph, then (id, side in pixels) for 100, 125, 150 and 200 % scaling.
ICONS = {
    "menu":     [(246, 32), (259, 40), (271, 48), (283, 64)],
    "new":      [(243, 32), (256, 40), (268, 48), (280, 64)],
    "back":     [(245, 32), (258, 40), (270, 48), (282, 64)],
    "select":   [(254, 32), (267, 40), (279, 48), (291, 64)],
    "remove":   [(247, 32), (260, 40), (272, 48), (284, 64)],
    # The window buttons share their 150 % picture at 200 %.
    "close":    [(232, 32), (294, 40), (295, 48)],
    "maximize": [(233, 32), (296, 40), (297, 48)],
    "minimize": [(234, 32), (298, 40), (299, 48)],
    "restore":  [(235, 32), (300, 40), (301, 48)],
}

# Each glyph on a 32-unit grid: line segments ((x1, y1), (x2, y2)).
def rect(x1, y1, x2, y2):
    return [((x1, y1), (x2, y1)), ((x2, y1), (x2, y2)), ((x2, y2), (x1, y2)), ((x1, y2), (x1, y1))]

GLYPHS = {
    "menu": [((7, 10), (25, 10)), ((7, 16), (25, 16)), ((7, 22), (25, 22))],
    "new": [((16, 7), (16, 25)), ((7, 16), (25, 16))],
    "back": [((8, 16), (25, 16)), ((8, 16), (15, 9)), ((8, 16), (15, 23))],
    "select": rect(7, 7, 25, 25) + [((11, 16), (15, 20)), ((15, 20), (22, 12))],
    "remove": [((8, 10), (24, 10)), ((13, 10), (13, 7)), ((13, 7), (19, 7)), ((19, 7), (19, 10)),
               ((10, 10), (11, 25)), ((11, 25), (21, 25)), ((21, 25), (22, 10)),
               ((14, 14), (14, 21)), ((18, 14), (18, 21))],
    "close": [((10, 10), (22, 22)), ((22, 10), (10, 22))],
    "maximize": rect(10, 10, 22, 22),
    "minimize": [((10, 17), (22, 17))],
    "restore": rect(9, 13, 19, 23) + [((13, 13), (13, 9)), ((13, 9), (23, 9)), ((23, 9), (23, 19)),
                                      ((23, 19), (19, 19))],
}

STROKE = 2.0  # units of the 32-unit grid
SAMPLES = 4   # per pixel and direction


def distance(px, py, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def render(glyph, side):
    scale = side / 32.0
    half = STROKE * scale / 2
    segments = [((a[0] * scale, a[1] * scale), (b[0] * scale, b[1] * scale)) for a, b in GLYPHS[glyph]]
    rows = []
    for y in range(side):
        row = bytearray()
        for x in range(side):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    px = x + (sx + 0.5) / SAMPLES
                    py = y + (sy + 0.5) / SAMPLES
                    if any(distance(px, py, a, b) <= half for a, b in segments):
                        hits += 1
            row += bytes((255, 255, 255, round(255 * hits / (SAMPLES * SAMPLES))))
        rows.append(bytes(row))
    return rows


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    os.makedirs("png", exist_ok=True)
    for glyph, sizes in ICONS.items():
        for image_id, side in sizes:
            with open(os.path.join("png", "%d.png" % image_id), "wb") as f:
                f.write(png(side, side, render(glyph, side)))

#!/usr/bin/env python3
"""Draws the ribbon's icon strips and the main window's icon of the teacher
program: dark line pictures with a green accent on a transparent background,
square cells side by side, one strip per DPI band. Run from this folder;
writes png/<id>.png. Standard library only."""
import math
import os

from draw_icons import png

GREY = (0x44, 0x44, 0x44)
GREEN = (0x84, 0xA9, 0x3F)
WHITE = (0xFF, 0xFF, 0xFF)

# Cells from left to right; None leaves a cell empty.
LARGE = ["class", "demo", "liveview", "screens", "attention", "lockweb", "link", "stopall",
         "dismiss", "computers", None, "classcode"]
SMALL = ["windowed", "fullscreen", "help"]
# (strip id, cell side) for the DPI bands up to 96, 97 to 120, 121 to 144 and above.
LARGE_STRIPS = [(215, 32), (212, 40), (213, 48), (214, 64)]
SMALL_STRIPS = [(239, 16), (241, 20), (242, 24), (240, 32)]
FRAME_ICON = (110, 64)

STROKE = 2.0  # units of the 32-unit grid
SAMPLES = 4   # per pixel and direction


def seg_distance(px, py, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def inside_polygon(px, py, points):
    inside = False
    j = len(points) - 1
    for i in range(len(points)):
        (xi, yi), (xj, yj) = points[i], points[j]
        if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def arc(cx, cy, r, start, end, steps=24):
    """Points of a circle's arc, angles in degrees (0 to the right, clockwise on screen)."""
    return [(cx + r * math.cos(math.radians(start + (end - start) * k / steps)),
             cy + r * math.sin(math.radians(start + (end - start) * k / steps))) for k in range(steps + 1)]


def polyline(points):
    return [(points[i], points[i + 1]) for i in range(len(points) - 1)]


def rect(x1, y1, x2, y2):
    return polyline([(x1, y1), (x2, y1), (x2, y2), (x1, y2), (x1, y1)])


# A picture is a list of shapes drawn in order:
#   ("lines", colour, [segments])            stroked lines
#   ("fill", colour, [points])               a filled polygon
#   ("disc", colour, (cx, cy, r))            a filled circle
#   ("capsule", colour, ((a, b), radius))    the outline of a rounded bar
PICTURES = {
    "class": [("disc", GREEN, (16, 16, 12)), ("fill", WHITE, [(13, 10), (13, 22), (23, 16)])],
    "demo": [("lines", GREY, rect(4, 6, 28, 21) + [((16, 21), (16, 25)), ((10, 26), (22, 26))]),
             ("fill", GREEN, [(13, 9), (13, 18), (21, 13.5)])],
    "liveview": [("lines", GREY, polyline(arc(16, 24.57, 15.57, 213.4, 326.6)) + polyline(arc(16, 7.43, 15.57, 33.4, 146.6))),
                 ("disc", GREEN, (16, 16, 5)), ("disc", WHITE, (16, 16, 2))],
    "screens": [("lines", GREY, rect(3, 6, 17, 16) + rect(15, 14, 29, 24) + [((22, 24), (22, 27)), ((18, 27), (26, 27))])],
    "attention": [("lines", GREY, polyline([(16, 4), (29, 27), (3, 27), (16, 4)])),
                  ("lines", GREEN, [((16, 11), (16, 19))]), ("disc", GREEN, (16, 23, 1.6))],
    "lockweb": [("lines", GREY, polyline(arc(14, 15, 11, 0, 360, 48)) + [((3, 15), (25, 15))]
                + polyline([(14, 4), (9, 10), (9, 20), (14, 26)])
                + polyline([(14, 4), (19, 10), (19, 20), (14, 26)])),
                ("fill", GREEN, [(19, 20), (29, 20), (29, 29), (19, 29)]),
                ("capsule", GREEN, (((24, 18), (24, 18)), 3))],
    "link": [("capsule", GREY, (((8, 24), (15, 17)), 4.5)), ("capsule", GREEN, (((17, 15), (24, 8)), 4.5)),
             ("lines", GREY, [((12, 20), (20, 12))])],
    "stopall": [("lines", GREY, polyline(arc(16, 16, 12, 0, 360, 48))), ("fill", GREEN, [(11, 11), (21, 11), (21, 21), (11, 21)])],
    "dismiss": [("disc", GREY, (13, 10, 5)), ("fill", GREY, arc(13, 27, 10, 180, 360)),
                ("disc", WHITE, (23, 22, 7)), ("disc", GREEN, (23, 22, 6)), ("lines", WHITE, [((19.5, 22), (26.5, 22))])],
    "computers": [("lines", GREY, rect(3, 5, 19, 16) + [((11, 16), (11, 19)), ((7, 19), (15, 19))]),
                  ("lines", GREEN, rect(13, 12, 29, 23) + [((21, 23), (21, 26)), ((17, 26), (25, 26))])],
    "classcode": [("lines", GREY, rect(3, 7, 29, 25)),
                  ("lines", GREEN, [((13, 10), (11, 22)), ((20, 10), (18, 22)), ((8, 13.5), (24, 13.5)), ((7, 18.5), (23, 18.5))])],
    "windowed": [("lines", GREY, rect(4, 7, 28, 25)), ("fill", GREEN, [(4, 7), (28, 7), (28, 12), (4, 12)])],
    "fullscreen": [("lines", GREY, polyline([(4, 11), (4, 4), (11, 4)]) + polyline([(21, 4), (28, 4), (28, 11)])
                    + polyline([(28, 21), (28, 28), (21, 28)]) + polyline([(11, 28), (4, 28), (4, 21)])),
                   ("fill", GREEN, [(9, 9), (23, 9), (23, 23), (9, 23)])],
    "help": [("lines", GREY, polyline(arc(16, 16, 13, 0, 360, 48))),
             ("lines", GREEN, polyline(arc(16, 12, 5, 180, 360 + 60, 16)) + [((18.5, 16.3), (16, 19)), ((16, 19), (16, 20.5))]),
             ("disc", GREEN, (16, 24.5, 1.8))],
    "frame": [("disc", GREEN, (16, 16, 15)), ("lines", WHITE, rect(8, 9, 24, 20) + [((16, 20), (16, 24)), ((11, 24), (21, 24))]),
              ("fill", WHITE, [(14, 11.5), (14, 17.5), (19, 14.5)])],
}


def coverage(shape, px, py, scale):
    kind, _, data = shape
    x, y = px / scale, py / scale  # back on the 32-unit grid
    if kind == "lines":
        return any(seg_distance(x, y, a, b) <= STROKE / 2 for a, b in data)
    if kind == "fill":
        return inside_polygon(x, y, data)
    if kind == "disc":
        cx, cy, r = data
        return math.hypot(x - cx, y - cy) <= r
    if kind == "capsule":
        (a, b), r = data
        return abs(seg_distance(x, y, a, b) - r) <= STROKE / 2
    raise ValueError(kind)


def render(name, side):
    """Rows of straight (not premultiplied) RGBA bytes."""
    scale = side / 32.0
    pixels = [[(0.0, 0.0, 0.0, 0.0)] * side for _ in range(side)]  # premultiplied while drawing
    for shape in PICTURES[name] if name else []:
        colour = shape[1]
        for y in range(side):
            for x in range(side):
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        if coverage(shape, x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES, scale):
                            hits += 1
                if not hits:
                    continue
                a = hits / (SAMPLES * SAMPLES)
                r, g, b, alpha = pixels[y][x]
                pixels[y][x] = (colour[0] * a + r * (1 - a), colour[1] * a + g * (1 - a),
                                colour[2] * a + b * (1 - a), a + alpha * (1 - a))
    rows = []
    for y in range(side):
        row = bytearray()
        for r, g, b, alpha in pixels[y]:
            if alpha <= 0:
                row += bytes(4)
            else:
                row += bytes((round(r / alpha), round(g / alpha), round(b / alpha), round(255 * alpha)))
        rows.append(bytes(row))
    return rows


def strip(names, side):
    cells = [render(name, side) for name in names]
    return [b"".join(cell[y] for cell in cells) for y in range(side)]


if __name__ == "__main__":
    os.makedirs("png", exist_ok=True)
    for names, strips in ((LARGE, LARGE_STRIPS), (SMALL, SMALL_STRIPS)):
        for image_id, side in strips:
            with open(os.path.join("png", "%d.png" % image_id), "wb") as f:
                f.write(png(side * len(names), side, strip(names, side)))
    image_id, side = FRAME_ICON
    with open(os.path.join("png", "%d.png" % image_id), "wb") as f:
        f.write(png(side, side, render("frame", side)))

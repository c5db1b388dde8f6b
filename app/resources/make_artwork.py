#!/usr/bin/env python3
"""Draws Pixferry's icons and its splash picture and writes them as PNG files.

Run from anywhere: python3 app/resources/make_artwork.py. Uses only the standard library,
so the pictures can be redrawn on any machine; the results are checked in.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(path, width, height, rows, palette=None, transparent=None, rgba=False):
    """rows: list of bytes per row; palette: list of (r, g, b) for an 8-bit indexed image."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    color_type = 3 if palette else (6 if rgba else 2)
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0))
    if palette:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
        if transparent is not None:
            out += chunk(b"tRNS", bytes(255 if i != transparent else 0 for i in range(len(palette))))
    raw = b"".join(b"\x00" + row for row in rows)
    out += chunk(b"IDAT", zlib.compress(raw, 9))
    out += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(out)


# ------------------------------------------- shapes: tests of whether a point lies inside

def rounded_rect(x0, y0, x1, y1, r):
    def test(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return test


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


# ---------------------------------------------------------------- icons (indexed colour)

ICON_PALETTE = [
    (0, 0, 0),        # 0 transparent
    (40, 44, 52),     # 1 outline
    (92, 99, 112),    # 2 body
    (150, 158, 170),  # 3 body light
    (30, 60, 110),    # 4 lens dark
    (70, 130, 200),   # 5 lens
    (200, 225, 250),  # 6 lens glint
    (235, 175, 40),   # 7 flash / shutter
]


def camera_icon(size):
    s = size / 32.0
    pixels = [[0] * size for _ in range(size)]

    def fill(test, colour):
        for y in range(size):
            for x in range(size):
                if test((x + 0.5) / s, (y + 0.5) / s):
                    pixels[y][x] = colour

    fill(rounded_rect(10, 5, 20, 11, 1.5), 1)     # viewfinder hump
    fill(rounded_rect(11, 6, 19, 11, 1), 2)
    fill(rounded_rect(2, 9, 30, 28, 3), 1)        # body outline
    fill(rounded_rect(3, 10, 29, 27, 2.5), 2)     # body
    fill(rounded_rect(3, 10, 29, 13, 2), 3)       # top light band
    fill(rounded_rect(23, 11, 27, 13.5, 0.8), 7)  # flash
    fill(circle(16, 18.5, 7.5), 1)                # lens ring
    fill(circle(16, 18.5, 6.2), 4)
    fill(circle(16, 18.5, 4.4), 5)
    fill(circle(14, 16.5, 1.8 if size >= 32 else 2.2), 6)
    return [bytes(row) for row in pixels]


def write_icons():
    for icon_id, sizes in ((128, (16, 32)), (130, (16,))):
        for size in sizes:
            write_png(os.path.join(HERE, "icon", str(icon_id), "%d.png" % size), size, size,
                      camera_icon(size), ICON_PALETTE, transparent=0)


DESKTOP_ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
DESKTOP_SUPERSAMPLING = 4


def write_desktop_icons():
    """The camera icon in the desktop's icon theme sizes: smoothed edges, true alpha."""
    for size in DESKTOP_ICON_SIZES:
        big = camera_icon(size * DESKTOP_SUPERSAMPLING)
        n = DESKTOP_SUPERSAMPLING
        rows = []
        for y in range(size):
            row = bytearray()
            for x in range(size):
                acc = [0, 0, 0]
                opaque = 0
                for sy in range(n):
                    line = big[y * n + sy]
                    for sx in range(n):
                        index = line[x * n + sx]
                        if index:
                            opaque += 1
                            for i in range(3):
                                acc[i] += ICON_PALETTE[index][i]
                if opaque:
                    row += bytes(int(round(a / opaque)) for a in acc)
                else:
                    row += b"\x00\x00\x00"
                row.append(int(round(255 * opaque / (n * n))))
            rows.append(bytes(row))
        write_png(os.path.join(HERE, "hicolor", "%dx%d" % (size, size), "pixferry.png"), size, size,
                  rows, rgba=True)


# ------------------------------------------------------------- splash picture (24-bit RGB)

W, H = 520, 320


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def background(x, y):
    # A soft diagonal gradient from pale sky to white, a little deeper towards the right.
    t = min(max((x * 0.6 + y * 0.4) / (W * 0.6 + H * 0.4), 0.0), 1.0)
    top = mix((214, 230, 247), (246, 250, 255), t)
    glow = math.exp(-(((x - 400) / 170.0) ** 2 + ((y - 150) / 120.0) ** 2))
    return mix(top, (176, 205, 238), glow * 0.55)


class Shape:
    def __init__(self, test, colour, alpha=1.0):
        self.test, self.colour, self.alpha = test, colour, alpha


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def polygon(points):
    def test(x, y):
        inside = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return inside
    return test


def motif():
    shapes = []
    # Folder, behind and to the right of the camera.
    shapes.append(Shape(rounded_rect(352, 128, 410, 150, 6), (214, 150, 40)))         # tab
    shapes.append(Shape(rounded_rect(350, 140, 492, 236, 8), (222, 160, 48)))         # back
    shapes.append(Shape(rounded_rect(360, 132, 484, 220, 3), (250, 250, 246)))        # paper
    shapes.append(Shape(rounded_rect(368, 126, 476, 212, 3), (255, 255, 255)))
    shapes.append(Shape(polygon([(346, 160), (496, 160), (488, 240), (354, 240)]), (244, 188, 70)))
    shapes.append(Shape(rounded_rect(354, 196, 488, 200, 2), (232, 172, 56), 0.7))
    # Camera, front left.
    body = (64, 72, 86)
    shapes.append(Shape(rounded_rect(256, 58, 300, 84, 6), (46, 52, 64)))            # hump
    shapes.append(Shape(rounded_rect(210, 74, 360, 170, 14), (46, 52, 64)))          # outline
    shapes.append(Shape(rounded_rect(214, 78, 356, 166, 12), body))                   # body
    shapes.append(Shape(rounded_rect(214, 78, 356, 96, 10), (96, 106, 122)))        # top band
    shapes.append(Shape(rounded_rect(322, 84, 344, 94, 3), (245, 190, 60)))          # flash
    shapes.append(Shape(circle(228, 88, 4), (200, 70, 60)))                           # shutter
    shapes.append(Shape(circle(284, 124, 40), (34, 38, 46)))                          # lens barrel
    shapes.append(Shape(ring(284, 124, 30, 36), (130, 140, 156)))
    shapes.append(Shape(circle(284, 124, 29), (24, 52, 96)))
    shapes.append(Shape(circle(284, 124, 20), (52, 110, 180)))
    shapes.append(Shape(circle(284, 124, 9), (22, 40, 70)))
    shapes.append(Shape(circle(274, 113, 6), (210, 232, 252), 0.85))                 # glint
    return shapes


def write_splash():
    shapes = motif()
    box = (200, 50, 500, 245)  # the motif's area; everything else is plain gradient
    samples = [(i + 0.5) / 4.0 for i in range(4)]
    rows = []
    for y in range(H):
        row = bytearray()
        for x in range(W):
            base = background(x, y)
            if box[0] <= x < box[2] and box[1] <= y < box[3]:
                acc = [0.0, 0.0, 0.0]
                for sy in samples:
                    for sx in samples:
                        px, py = x + sx, y + sy
                        colour = base
                        for shape in shapes:
                            if shape.test(px, py):
                                colour = mix(colour, shape.colour, shape.alpha)
                        for i in range(3):
                            acc[i] += colour[i]
                colour = tuple(v / 16.0 for v in acc)
            else:
                colour = base
            # A thin rule above the notice line, well clear of the text.
            if 282 <= y <= 283 and 15 <= x <= 505:
                colour = mix(colour, (120, 150, 190), 0.45)
            row += bytes(int(round(min(max(c, 0), 255))) for c in colour)
        rows.append(bytes(row))
    write_png(os.path.join(HERE, "bitmap", "133.png"), W, H, rows)


if __name__ == "__main__":
    write_icons()
    write_desktop_icons()
    write_splash()

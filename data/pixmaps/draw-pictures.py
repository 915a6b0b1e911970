#!/usr/bin/env python3
"""Draws the pictures of the properties dialog as XPM files.

    python3 data/pixmaps/draw-pictures.py data/pixmaps

The pictures are drawn with a small rasteriser: shapes are filled on a
grid four times finer than the pixels and averaged down, so that slanted
edges are smooth; straight edges sit on pixel boundaries and stay sharp.
Pixels that no shape covers are the transparent colour "None".
"""

import math
import os
import sys

SCALE = 4  # samples per pixel along each axis

PAPER = (255, 255, 255)
EDGE = (94, 92, 100)        # the outline of a sheet
SHADOW = (192, 191, 188)    # a sheet's shadow on the dialog's background
INK = (119, 118, 123)       # lines of text
DARK = (36, 31, 49)         # the big letter
BLUE = (28, 113, 216)
RED = (192, 28, 40)
GREEN = (38, 162, 105)
PURPLE = (129, 61, 156)


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.w, self.h = width * SCALE, height * SCALE
        self.samples = [None] * (self.w * self.h)

    def polygon(self, points, colour):
        """Fills a polygon (pixel coordinates) with the even-odd rule."""
        pts = [(x * SCALE, y * SCALE) for x, y in points]
        ys = [p[1] for p in pts]
        y_start = max(0, int(math.floor(min(ys))))
        y_end = min(self.h, int(math.ceil(max(ys))))
        n = len(pts)
        for sy in range(y_start, y_end):
            yc = sy + 0.5
            xs = []
            for i in range(n):
                (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % n]
                if (y0 <= yc < y1) or (y1 <= yc < y0):
                    xs.append(x0 + (yc - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            row = sy * self.w
            for a, b in zip(xs[0::2], xs[1::2]):
                for sx in range(max(0, int(math.ceil(a - 0.5))), min(self.w, int(math.ceil(b - 0.5)))):
                    self.samples[row + sx] = colour

    def rect(self, x0, y0, x1, y1, colour):
        self.polygon([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], colour)

    def circle(self, cx, cy, r, colour):
        self.polygon([(cx + r * math.cos(a * math.pi / 24), cy + r * math.sin(a * math.pi / 24))
                      for a in range(48)], colour)

    def line(self, x0, y0, x1, y1, width, colour):
        """A stroke with round ends."""
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy)
        nx, ny = -dy / length * width / 2, dx / length * width / 2
        self.polygon([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)], colour)
        self.circle(x0, y0, width / 2, colour)
        self.circle(x1, y1, width / 2, colour)

    def pixels(self):
        """Averages the samples down to pixels: (r, g, b) or None."""
        out = []
        for y in range(self.height):
            for x in range(self.width):
                acc = [0, 0, 0]
                covered = 0
                for sy in range(y * SCALE, (y + 1) * SCALE):
                    for sx in range(x * SCALE, (x + 1) * SCALE):
                        c = self.samples[sy * self.w + sx]
                        if c is not None:
                            covered += 1
                            for i in range(3):
                                acc[i] += c[i]
                if covered * 2 < SCALE * SCALE:
                    out.append(None)
                else:
                    out.append(tuple(int(round(v / covered)) for v in acc))
        return out

    def save_xpm(self, path):
        pixels = self.pixels()
        colours = sorted({p for p in pixels if p is not None})
        alphabet = ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+@$%&*=-;:>,<1/()[]{}!~^|"
        alphabet = "".join(dict.fromkeys(alphabet))
        count = len(colours) + 1
        cpp = 1 if count <= len(alphabet) else 2 if count <= len(alphabet) ** 2 else 3

        def code(i):
            s = ""
            for _ in range(cpp):
                s = alphabet[i % len(alphabet)] + s
                i //= len(alphabet)
            return s

        table = {None: code(0)}
        for i, c in enumerate(colours):
            table[c] = code(i + 1)
        name = os.path.splitext(os.path.basename(path))[0].replace("-", "_")
        with open(path, "w") as f:
            f.write("/* XPM */\nstatic char *%s[] = {\n" % name)
            f.write('"%d %d %d %d",\n' % (self.width, self.height, count, cpp))
            f.write('"%s c None",\n' % table[None])
            for c in colours:
                f.write('"%s c #%02x%02x%02x",\n' % ((table[c],) + c))
            for y in range(self.height):
                row = "".join(table[p] for p in pixels[y * self.width:(y + 1) * self.width])
                f.write('"%s"%s\n' % (row, "," if y < self.height - 1 else ""))
            f.write("};\n")


class Sheet:
    """A sheet of paper at (x, y) of w x h pixels; contents are drawn in the
    sheet's own coordinates, turned upside down when flipped."""

    def __init__(self, canvas, x, y, w, h, flipped=False, shadow=True, edge=EDGE):
        self.canvas, self.x, self.y, self.w, self.h, self.flipped = canvas, x, y, w, h, flipped
        if shadow:
            canvas.rect(x + 2, y + 2, x + w + 2, y + h + 2, SHADOW)
        canvas.rect(x, y, x + w, y + h, edge)
        canvas.rect(x + 1, y + 1, x + w - 1, y + h - 1, PAPER)

    def at(self, u, v):
        if self.flipped:
            u, v = self.w - u, self.h - v
        return self.x + u, self.y + v

    def rect(self, u0, v0, u1, v1, colour):
        (x0, y0), (x1, y1) = self.at(u0, v0), self.at(u1, v1)
        self.canvas.rect(min(x0, x1), min(y0, y1), max(x0, x1), max(y0, y1), colour)

    def line(self, u0, v0, u1, v1, width, colour):
        self.canvas.line(*self.at(u0, v0), *self.at(u1, v1), width, colour)

    def text(self, u0, v0, u1, v1, colour=INK, pitch=4, lengths=(1, 0.85, 0.95, 0.7, 0.9, 0.6)):
        """Lines of text, 2 pixels high, in the box (u0, v0)-(u1, v1)."""
        v, i = v0, 0
        while v + 2 <= v1:
            length = lengths[i % len(lengths)]
            self.rect(u0, v, u0 + max(2, round((u1 - u0) * length)), v + 2, colour)
            v += pitch
            i += 1

    def letter_a(self, u, v, size):
        """A capital A whose box is size pixels high, top-left at (u, v)."""
        w = size * 0.8
        stroke = size * 0.16
        top = (u + w / 2, v + stroke / 2)
        self.line(*top, u + stroke / 2, v + size - stroke / 2, stroke, DARK)
        self.line(*top, u + w - stroke / 2, v + size - stroke / 2, stroke, DARK)
        self.line(u + w * 0.27, v + size * 0.64, u + w * 0.73, v + size * 0.64, stroke * 0.8, DARK)


def orientation(landscape, reverse):
    c = Canvas(64, 64)
    w, h = (52, 38) if landscape else (38, 52)
    s = Sheet(c, (62 - w) // 2, (62 - h) // 2, w, h, flipped=reverse)
    s.letter_a(5, 5, 16)
    s.text(21, 6, w - 5, 20, pitch=5)
    s.text(5, 25, w - 5, h - 4)
    return c


def dupl_none():
    c = Canvas(64, 64)
    s = Sheet(c, 12, 5, 38, 52)
    s.text(5, 6, 33, 48)
    return c


def binding_rings(c, points):
    for x, y in points:
        c.circle(x, y, 1.6, EDGE)
        c.circle(x, y, 0.7, PAPER)


def dupl_long():
    c = Canvas(64, 64)
    for x in (3, 31):
        s = Sheet(c, x, 9, 28, 40)
        s.text(4, 5, 24, 36)
    binding_rings(c, [(31, 14 + 6 * i) for i in range(6)])
    return c


def dupl_short():
    c = Canvas(64, 64)
    for y in (2, 32):
        s = Sheet(c, 16, y, 30, 28)
        s.text(4, 5, 26, 24)
    binding_rings(c, [(21 + 5 * i, 32) for i in range(5)])
    return c


def mini_pages(s, columns, rows, x0, y0, x1, y1, gap=2):
    """Small pages laid out on a sheet, each with its own lines of text."""
    pw = (x1 - x0 - gap * (columns - 1)) / columns
    ph = (y1 - y0 - gap * (rows - 1)) / rows
    for r in range(rows):
        for col in range(columns):
            u = round(x0 + col * (pw + gap))
            v = round(y0 + r * (ph + gap))
            u1, v1 = round(u + pw), round(v + ph)
            s.rect(u, v, u1, v1, (154, 153, 150))
            s.rect(u + 1, v + 1, u1 - 1, v1 - 1, PAPER)
            pitch = 3 if ph < 12 else 4
            s.text(u + 2, v + 2, u1 - 2, v1 - 2, pitch=pitch)


def nup(n):
    c = Canvas(64, 64)
    s = Sheet(c, 12, 5, 38, 52)
    if n == 1:
        s.text(5, 6, 33, 48)
    elif n == 2:
        mini_pages(s, 1, 2, 4, 4, 34, 48, gap=4)
    elif n == 4:
        mini_pages(s, 2, 2, 4, 4, 34, 48)
    else:
        mini_pages(s, 3, 3, 3, 3, 35, 49)
    return c


def columns(n):
    c = Canvas(64, 64)
    s = Sheet(c, 12, 5, 38, 52)
    gap = 3
    width = (30 - gap * (n - 1)) / n
    for i in range(n):
        u = round(4 + i * (width + gap))
        s.text(u, 6, round(u + width), 48)
    return c


def pretty():
    c = Canvas(64, 64)
    s = Sheet(c, 12, 5, 38, 52)
    # (indent, [(length, colour), ...]) per line of a small program.
    lines = [
        (0, [(6, GREEN), (12, GREEN)]),
        (0, [(7, PURPLE), (9, INK)]),
        (0, [(6, BLUE), (8, INK), (4, INK)]),
        (3, [(5, BLUE), (9, RED)]),
        (3, [(4, INK), (6, INK)]),
        (6, [(6, BLUE), (11, RED)]),
        (3, [(3, INK)]),
        (3, [(6, BLUE), (4, INK)]),
        (0, [(2, INK)]),
        (0, []),
        (0, [(8, GREEN), (10, GREEN)]),
    ]
    v = 6
    for indent, words in lines:
        u = 5 + indent
        for length, colour in words:
            if u + length > 33:
                break
            s.rect(u, v, u + length, v + 2, colour)
            u += length + 2
        v += 4
    return c


def preview():
    """A small landscape: sky, sun, hills, a lake, a house and a tree, with
    colours strong enough to show gamma, brightness, saturation and hue."""
    W, H = 160, 120
    c = Canvas(W, H)
    # Sky: a vertical gradient in bands of one pixel.
    for y in range(H):
        t = min(y, 70) / 70
        c.rect(0, y, W, y + 1, (int(40 + 130 * t), int(110 + 100 * t), int(220 + 30 * t)))
    c.circle(124, 24, 13, (255, 204, 51))
    c.circle(124, 24, 10, (255, 230, 110))
    # Clouds.
    for cx, cy, r in [(34, 22, 8), (44, 18, 10), (56, 23, 8), (40, 27, 7), (50, 27, 7)]:
        c.circle(cx, cy, r, (250, 250, 252))
    # Hills, far (blue-green) to near (green).
    far = [(0, H)] + [(x, 56 + 8 * math.sin(x / 17.0)) for x in range(0, W + 1, 4)] + [(W, H)]
    c.polygon(far, (70, 140, 120))
    near = [(0, H)] + [(x, 72 + 7 * math.sin(x / 23.0 + 1.5)) for x in range(0, W + 1, 4)] + [(W, H)]
    c.polygon(near, (70, 160, 60))
    # A lake with the sky in it.
    c.polygon([(122 + 34 * math.cos(a * math.pi / 32), 97 + 9 * math.sin(a * math.pi / 32)) for a in range(64)],
              (60, 120, 210))
    c.polygon([(118 + 16 * math.cos(a * math.pi / 16), 95 + 1.5 * math.sin(a * math.pi / 16)) for a in range(32)],
              (150, 196, 240))
    # A house: walls, a red roof, a door and two windows.
    c.rect(22, 80, 58, 104, (236, 214, 170))
    c.polygon([(18, 81), (40, 64), (62, 81)], (200, 40, 40))
    c.rect(36, 90, 44, 104, (120, 70, 40))
    c.rect(26, 86, 33, 93, (80, 150, 230))
    c.rect(47, 86, 54, 93, (80, 150, 230))
    # A tree.
    c.rect(72, 84, 76, 104, (110, 70, 40))
    c.circle(74, 76, 11, (40, 120, 40))
    c.circle(68, 82, 7, (50, 140, 50))
    c.circle(80, 81, 8, (45, 130, 45))
    # Flowers in the grass: the primaries.
    for i, colour in enumerate([(230, 30, 30), (250, 220, 0), (150, 60, 200), (255, 120, 0), (230, 30, 120)]):
        c.circle(10 + 17 * i, 112 - (i % 2) * 3, 2.2, colour)
    return c


PICTURES = {
    "portrait": lambda: orientation(False, False),
    "portrait_rev": lambda: orientation(False, True),
    "landscape": lambda: orientation(True, False),
    "landscape_rev": lambda: orientation(True, True),
    "dupl_none": dupl_none,
    "dupl_long": dupl_long,
    "dupl_short": dupl_short,
    "nup1": lambda: nup(1),
    "nup2": lambda: nup(2),
    "nup4": lambda: nup(4),
    "nupn": lambda: nup(9),
    "columns1": lambda: columns(1),
    "columns2": lambda: columns(2),
    "columns3": lambda: columns(3),
    "columns4": lambda: columns(4),
    "pretty": pretty,
    "preview": preview,
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    names = sys.argv[2:] or sorted(PICTURES)
    for name in names:
        PICTURES[name]().save_xpm(os.path.join(folder, name + ".xpm"))


if __name__ == "__main__":
    main()

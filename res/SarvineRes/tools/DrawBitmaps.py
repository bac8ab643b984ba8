#!/usr/bin/env python3
"""Draws the image strips of the resource library (bitmaps/<id>.png).

Run by hand after changing a picture; the build takes the committed PNGs and never
runs this. Only the standard library is used (the PNG files are written through zlib).

    python3 res/SarvineRes/tools/DrawBitmaps.py            # rewrites the strips
    python3 res/SarvineRes/tools/DrawBitmaps.py --look DIR # also enlarged copies to look at
    python3 res/SarvineRes/tools/DrawBitmaps.py 215 287    # only these strips

Every strip is a row of equal cells. The lists built from a strip make its mask colour
transparent, so a strip is plain RGB: the background of every cell is the mask colour,
and no drawn pixel may have it (checked here). Pictures are hard-edged (no smoothing):
a smoothed edge would blend into the mask colour and leave a coloured fringe.

Pictures are drawn in units on a grid of the cell's design size (16 for the list
images) and scaled by a whole factor, so the 32-pixel strips show the same pictograms
as the 16-pixel ones. A pixel takes a shape's colour when its centre lies inside the
shape; an outline is the band of the shape within its width of the edge.
"""

import math
import os
import struct
import sys
import zlib

MAGENTA = (255, 0, 255)
TEAL = (0, 128, 128)
SILVER = (192, 192, 192)

# ---------------------------------------------------------------------------- raster


def _seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    qx, qy = ax + t * dx - px, ay + t * dy - py
    return math.sqrt(qx * qx + qy * qy)


def _inside(px, py, pts):
    inside = False
    n = len(pts)
    j = n - 1
    for i in range(n):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def _edge_dist(px, py, pts):
    n = len(pts)
    return min(_seg_dist(px, py, *pts[i], *pts[(i + 1) % n]) for i in range(n))


def ellipse_points(cx, cy, rx, ry, a0=0.0, a1=360.0, steps=64, turn=0.0):
    """Points on an ellipse from angle a0 to a1 (degrees, 0 = right, counter-clockwise on
    screen), the ellipse turned by `turn` degrees."""
    out = []
    t = math.radians(turn)
    for k in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * k / steps)
        x, y = rx * math.cos(a), -ry * math.sin(a)
        out.append((cx + x * math.cos(t) - y * math.sin(t), cy + x * math.sin(t) + y * math.cos(t)))
    if a1 - a0 >= 360:
        out.pop()
    return out


class Cell:
    """One picture: `size` units square (or w x h), drawn at `scale` pixels a unit."""

    def __init__(self, w, h, scale, background):
        self.w, self.h, self.scale = w, h, scale
        self.px = [[background for _ in range(w * scale)] for _ in range(h * scale)]
        self.background = background
        self.moves = [(0.0, 0.0, 1.0)]

    # A drawing placed at (dx, dy) in units and shrunk by k (badges, overlays).
    def place(self, dx, dy, k=1.0):
        cell = self

        class _Place:
            def __enter__(self):
                ox, oy, ok = cell.moves[-1]
                cell.moves.append((ox + dx * ok, oy + dy * ok, ok * k))

            def __exit__(self, *args):
                cell.moves.pop()

        return _Place()

    def _map(self, pts):
        ox, oy, k = self.moves[-1]
        return [(ox + x * k, oy + y * k) for x, y in pts]

    def _k(self):
        return self.moves[-1][2]

    def _pixels(self, pts, pad):
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        s = self.scale
        x0 = max(0, int(math.floor((min(xs) - pad) * s)))
        x1 = min(self.w * s, int(math.ceil((max(xs) + pad) * s)) + 1)
        y0 = max(0, int(math.floor((min(ys) - pad) * s)))
        y1 = min(self.h * s, int(math.ceil((max(ys) + pad) * s)) + 1)
        for py in range(y0, y1):
            for px in range(x0, x1):
                yield px, py, (px + 0.5) / s, (py + 0.5) / s

    def poly(self, pts, fill=None, line=None, width=1.0):
        """A filled polygon with an outline of `width` units inside its edge."""
        pts = self._map(pts)
        width *= self._k()
        for px, py, ux, uy in self._pixels(pts, 0):
            if not _inside(ux, uy, pts):
                continue
            if line is not None and _edge_dist(ux, uy, pts) < width:
                self.px[py][px] = line
            elif fill is not None:
                self.px[py][px] = fill

    def rect(self, x0, y0, x1, y1, fill=None, line=None, width=1.0):
        self.poly([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], fill, line, width)

    def round_rect(self, x0, y0, x1, y1, r, fill=None, line=None, width=1.0):
        pts = []
        for cx, cy, a in ((x1 - r, y0 + r, 0), (x0 + r, y0 + r, 90), (x0 + r, y1 - r, 180), (x1 - r, y1 - r, 270)):
            pts += ellipse_points(cx, cy, r, r, a, a + 90, 8)
        self.poly(pts, fill, line, width)

    def ellipse(self, cx, cy, rx, ry, fill=None, line=None, width=1.0):
        self.poly(ellipse_points(cx, cy, rx, ry), fill, line, width)

    def circle(self, cx, cy, r, fill=None, line=None, width=1.0):
        self.ellipse(cx, cy, r, r, fill, line, width)

    def stroke(self, pts, colour, width=1.0, closed=False):
        """A line through the points, `width` units thick (centres closer than half of it)."""
        pts = self._map(pts)
        width *= self._k()
        segs = list(zip(pts, pts[1:] + pts[:1])) if closed else list(zip(pts, pts[1:]))
        for px, py, ux, uy in self._pixels(pts, width):
            if any(_seg_dist(ux, uy, *a, *b) < width / 2 for a, b in segs):
                self.px[py][px] = colour

    def dots(self, rows, colours, x0=0, y0=0):
        """Unit squares from a picture in text: one character a unit, '.' left alone."""
        for j, row in enumerate(rows):
            for i, ch in enumerate(row):
                if ch != '.':
                    self.rect(x0 + i, y0 + j, x0 + i + 1, y0 + j + 1, fill=colours[ch])


class Strip:
    def __init__(self, cells, w, h, scale, background):
        self.cells, self.w, self.h, self.scale, self.background = cells, w, h, scale, background

    def draw(self, pictures):
        out = []
        for i in range(self.cells):
            c = Cell(self.w, self.h, self.scale, self.background)
            pictures.get(i, lambda c: None)(c)
            out.append(c)
        return out


def write_png(path, rows, clear=None):
    """RGB, or RGBA with the colour `clear` made see-through."""
    h, w = len(rows), len(rows[0])
    if clear is not None:
        rows = [[p + ((0,) if p == clear else (255,)) for p in row] for row in rows]
    raw = b''.join(b'\x00' + bytes(v for p in row for v in p) for row in rows)

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF)

    data = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2 if clear is None else 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
    with open(path, 'wb') as f:
        f.write(data)


def join(cells):
    rows = []
    for y in range(len(cells[0].px)):
        row = []
        for c in cells:
            row += c.px[y]
        rows.append(row)
    return rows


def check_mask(name, cells, pictures, mask):
    """The mask colour appears only where nothing was drawn: a drawn pixel of that
    colour would turn transparent. Compared against a copy drawn on another background."""
    for i, c in enumerate(cells):
        other = Cell(c.w, c.h, c.scale, (1, 2, 3))
        pictures.get(i, lambda c: None)(other)
        for y, row in enumerate(c.px):
            for x, p in enumerate(row):
                if other.px[y][x] != (1, 2, 3) and p == mask:
                    raise SystemExit(f'{name}: cell {i} draws the mask colour at {x},{y}')

# ---------------------------------------------------------------------------- colours

WHITE = (255, 255, 255)
PAPER = (250, 250, 246)
INK = (52, 52, 60)
GREY = (128, 132, 140)
LIGHT = (214, 218, 224)
BLUE = (44, 104, 200)
BLUE_D = (26, 62, 132)
BLUE_L = (150, 196, 244)
SKY = (96, 166, 232)
GREEN = (46, 150, 70)
GREEN_D = (26, 96, 44)
GREEN_L = (150, 214, 140)
RED = (212, 48, 40)
RED_D = (140, 26, 22)
ORANGE = (240, 136, 24)
ORANGE_D = (168, 84, 8)
YELLOW = (250, 212, 72)
YELLOW_D = (176, 128, 16)
FOLDER = (246, 200, 84)
FOLDER_L = (252, 224, 128)
FOLDER_D = (170, 116, 20)
BROWN = (150, 96, 48)
BROWN_D = (92, 56, 24)
PURPLE = (128, 84, 184)
PURPLE_D = (80, 48, 124)
PURPLE_L = (196, 168, 232)
TEAL_C = (32, 160, 168)
TEAL_D = (16, 96, 104)
TEAL_L = (128, 214, 218)
GOLD = (244, 186, 24)
GOLD_D = (160, 108, 8)
SKIN = (242, 196, 156)
SKIN_D = (176, 124, 84)
SKIN_B = (196, 140, 96)
SKIN_C = (124, 84, 56)

# ---------------------------------------------------------------------------- pictograms
# Each draws on the 16-unit grid; badges and overlays place a shrunk copy.


def page(c, lines=True, fill=PAPER, line=INK):
    c.poly([(3, 1), (10, 1), (13, 4), (13, 15), (3, 15)], fill, line)
    c.poly([(10, 1), (13, 4), (10, 4)], LIGHT, line)
    if lines:
        for y in (6.5, 8.5, 10.5, 12.5):
            c.stroke([(5, y), (11, y)], GREY)


def folder(c, open_=False, body=FOLDER, front=FOLDER_L, line=FOLDER_D, band=None):
    c.poly([(1, 3), (6, 3), (7, 4), (15, 4), (15, 14), (1, 14)], body, line)
    if open_:
        c.poly([(3.5, 7), (16, 7), (13.5, 14), (1, 14)], front, line)
        if band:
            c.poly([(2.7, 10), (14.8, 10), (14.2, 12), (1.9, 12)], band)
    else:
        c.rect(1, 6, 15, 14, front, line)
        if band:
            c.rect(2, 9, 14, 11, band)


def envelope(c, fill=WHITE, line=BLUE_D, flap=None):
    c.rect(1, 3, 15, 13, fill, line)
    c.stroke([(1.5, 3.5), (8, 9), (14.5, 3.5)], flap or line)


def person(c, shirt=BLUE, shirt_d=BLUE_D, skin=SKIN, skin_d=SKIN_D):
    c.poly([(2, 16), (2, 13), (4, 10), (12, 10), (14, 13), (14, 16)], shirt, shirt_d)
    c.circle(8, 5.5, 4, skin, skin_d)


def bubble(c, fill=YELLOW, line=YELLOW_D):
    c.poly(ellipse_points(8, 7, 7, 5.5, 250, 250 + 360, 48)[:-1] + [(4, 15)], fill, line)


def circle_arrows(c, colour, dark, turn=0.0, r=5.0):
    """Two arrows chasing each other round a circle (sync)."""
    for start in (turn + 30, turn + 210):
        c.stroke(ellipse_points(8, 8, r, r, start, start + 110, 24), colour, 2)
        a = math.radians(start + 110)
        tx, ty = 8 + r * math.cos(a), 8 - r * math.sin(a)
        # the head points along the circle at the end of the arc
        dx, dy = -math.sin(a), -math.cos(a)
        nx, ny = math.cos(a), -math.sin(a)
        c.poly([(tx + dx * 4, ty + dy * 4), (tx + nx * 3, ty + ny * 3), (tx - nx * 3, ty - ny * 3)], colour)


UP_ARROW = ['.#.', '###', '.#.', '.#.', '.#.']


def sync_badge(c, colour, step=0):
    """An arrow up and an arrow down on a tile in the lower right quarter (sync badge);
    in odd steps they stand a unit further on, for the frames of a moving picture."""
    c.round_rect(7, 7, 16, 16, 1, WHITE, colour)
    c.dots(UP_ARROW, {'#': colour}, 8, 9 - step % 2)
    c.dots(UP_ARROW[::-1], {'#': colour}, 12, 9 + step % 2)


def badge_arrow(c, colour, dark, way='right', lift=0.0):
    """A thick arrow in the lower right quarter, pointing right, left or up."""
    pts = {'right': [(7.5, 10), (11, 10), (11, 7.5), (16, 12), (11, 16.5), (11, 14), (7.5, 14)],
           'left': [(16, 10), (12.5, 10), (12.5, 7.5), (7.5, 12), (12.5, 16.5), (12.5, 14), (16, 14)],
           'up': [(12, 6.5), (16.3, 11), (14, 11), (14, 16), (10, 16), (10, 11), (7.7, 11)]}[way]
    c.poly([(x, y - lift) for x, y in pts], colour, dark)


def magnifier(c, lens=BLUE_L):
    c.stroke([(10, 10), (14.5, 14.5)], BROWN_D, 3)
    c.circle(6.5, 6.5, 5, lens, BLUE_D, 1.5)
    c.stroke([(4.5, 5), (5.5, 4)], WHITE)


def clock(c, face=WHITE, line=BLUE_D):
    c.circle(8, 8, 7, face, line, 1.3)
    c.stroke([(8, 3.5), (8, 8.5), (11.5, 8.5)], INK, 1.2)
    c.rect(7.5, 7.5, 8.5, 8.5, RED)


def star(c, fill=GOLD, line=GOLD_D, cx=8, cy=8, r=7.5):
    pts = []
    for k in range(10):
        a = math.radians(90 + 36 * k)
        rr = r if k % 2 == 0 else r * 0.45
        pts.append((cx + rr * math.cos(a), cy - rr * math.sin(a)))
    c.poly(pts, fill, line)


def hourglass(c, frame=BROWN, sand=GOLD, level=0.5):
    c.rect(3, 1, 13, 3, frame)
    c.rect(3, 13, 13, 15, frame)
    c.poly([(4, 3), (12, 3), (8.6, 8), (12, 13), (4, 13), (7.4, 8)], (236, 236, 230), BROWN_D)
    top = 3 + 4 * (1 - level) + 1
    c.poly([(4 + (top - 3) * 0.68 + 0.6, top), (12 - (top - 3) * 0.68 - 0.6, top), (8, 8.2)], sand)
    low = 13 - 4 * (1 - level) - 0.6
    c.poly([(8, low), (11.3, 12.4), (4.7, 12.4)], sand)


def cube(c, top=TEAL_L, left=TEAL_C, right=TEAL_D, line=INK):
    c.poly([(8, 1), (15, 4.5), (8, 8), (1, 4.5)], top, line)
    c.poly([(1, 4.5), (8, 8), (8, 15.5), (1, 12)], left, line)
    c.poly([(8, 8), (15, 4.5), (15, 12), (8, 15.5)], right, line)


def tick(c, colour=GREEN, width=2.2):
    c.stroke([(3, 8), (6.5, 11.5), (13, 4)], colour, width)


def cross(c, colour=RED, width=2.2):
    c.stroke([(3.5, 3.5), (12.5, 12.5)], colour, width)
    c.stroke([(12.5, 3.5), (3.5, 12.5)], colour, width)


def arrow(c, pts, colour, dark, width=2.0):
    """A thick line ending in a head at its last point."""
    (ax, ay), (bx, by) = pts[-2], pts[-1]
    d = math.hypot(bx - ax, by - ay)
    ux, uy = (bx - ax) / d, (by - ay) / d
    body = pts[:-1] + [(bx - ux * 2.5, by - uy * 2.5)]
    c.stroke(body, dark, width + 1.2)
    c.stroke(body, colour, width)
    c.poly([(bx, by), (bx - ux * 4 + uy * 3.2, by - uy * 4 - ux * 3.2), (bx - ux * 4 - uy * 3.2, by - uy * 4 + ux * 3.2)],
           colour, dark)


def people(c, count):
    """Two or three persons, the front one at the lower left."""
    if count == 3:
        c.circle(3, 3, 2.5, SKIN_B, SKIN_C)
        c.poly([(0, 10), (0, 8.5), (1.5, 6), (4.5, 6), (6, 8.5), (6, 10)], GREEN, GREEN_D)
    c.circle(12, 3, 2.5, SKIN, SKIN_D)
    c.poly([(7.5, 11), (7.5, 8.5), (9, 6), (15, 6), (16, 8.5), (16, 11)], ORANGE, ORANGE_D)
    front = 5.5 if count == 2 else 7.5
    c.circle(front, 7.5, 3, SKIN, SKIN_D)
    c.poly([(front - 5.5, 16), (front - 5.5, 14), (front - 3.5, 11), (front + 3.5, 11), (front + 5.5, 14),
            (front + 5.5, 16)], BLUE, BLUE_D)


def monitor(c):
    c.rect(1, 2, 15, 12, INK)
    c.rect(2, 3, 14, 11, SKY)
    c.rect(6, 12, 10, 14, GREY)
    c.rect(4, 14, 12, 15.5, INK)


def laptop(c):
    c.rect(3, 3, 13, 11, INK)
    c.rect(4, 4, 12, 10, SKY)
    c.poly([(3, 11), (13, 11), (15.5, 14.5), (0.5, 14.5)], GREY, INK)


def phone(c, screen=SKY):
    c.round_rect(4, 1, 12, 15, 1.5, INK)
    c.rect(5, 3, 11, 12, screen)
    c.rect(7, 13, 9, 14, GREY)


def badge_star(c):
    with c.place(7.5, 7.5, 0.55):
        star(c, r=7.9)


def link(c, colour=TEAL_C, dark=TEAL_D):
    for cx, cy in ((5.6, 10.4), (10.4, 5.6)):
        ring = ellipse_points(cx, cy, 5, 2.6, turn=-45, steps=40)
        c.stroke(ring, dark, 3, closed=True)
        c.stroke(ring, colour, 1.4, closed=True)


def lock(c):
    c.stroke(ellipse_points(8, 7, 3.5, 4, 0, 180, 16), GREY, 2)
    c.stroke([(4.5, 7), (4.5, 8)], GREY, 2)
    c.stroke([(11.5, 7), (11.5, 8)], GREY, 2)
    c.rect(2, 8, 14, 15, GOLD, GOLD_D)
    c.rect(7, 10, 9, 13, GOLD_D)


def calendar(c, head=RED, head_d=RED_D, today=None):
    c.rect(1, 2, 15, 15, WHITE, INK)
    c.rect(1, 2, 15, 6, head, head_d)
    for x in (4, 11):
        c.rect(x, 0.5, x + 1, 3.5, INK)
    for y in (8, 11):
        for x in (3, 6, 9, 12):
            c.rect(x, y, x + 2, y + 2, LIGHT if (x, y) != today else head)
    if today:
        x, y = today
        c.rect(x, y, x + 2, y + 2, head)


def plus_box(c, sign='+'):
    c.rect(3, 3, 13, 13, WHITE, GREY)
    c.stroke([(5, 8), (11, 8)], INK, 2)
    if sign == '+':
        c.stroke([(8, 5), (8, 11)], INK, 2)


def shortcut_overlay(c):
    c.rect(0, 8, 8, 16, WHITE, INK)
    c.dots(['..####',
            '....##',
            '...#.#',
            '..#..#',
            '.#....',
            '#.....'], {'#': INK}, 1, 9)


def overlay(c, draw, k=0.5):
    with c.place(0, 8, k):
        draw(c)


def tray(c, inbox_arrow=True, open_=False):
    c.poly([(1, 9), (5, 9), (6, 11), (10, 11), (11, 9), (15, 9), (15, 15), (1, 15)], (120, 170, 220), BLUE_D)
    if open_:
        envelope_top = [(3, 2), (13, 2), (13, 9), (3, 9)]
        c.poly(envelope_top, WHITE, BLUE_D)
        c.stroke([(3.5, 2.5), (8, 6), (12.5, 2.5)], BLUE_D)
    elif inbox_arrow:
        arrow(c, [(8, 1), (8, 9.5)], GREEN, GREEN_D, 2)


def tree_view(c):
    c.stroke([(3.5, 5), (3.5, 13.5), (7, 13.5)], INK)
    c.stroke([(3.5, 8.5), (7, 8.5)], INK)
    for x, y in ((1, 1), (7, 6), (7, 11)):
        c.rect(x, y, x + 3, y + 1.5, FOLDER_D)
        c.rect(x, y + 1, x + 8, y + 5, FOLDER, FOLDER_D)


def mind_map(c):
    for x, y in ((2.5, 3), (13.5, 3), (2.5, 13), (13.5, 13)):
        c.stroke([(8, 8), (x, y)], PURPLE_D, 1.2)
    for x, y, col in ((2.5, 3, GREEN_L), (13.5, 3, YELLOW), (2.5, 13, BLUE_L), (13.5, 13, (250, 170, 160))):
        c.circle(x, y, 2.3, col, INK)
    c.ellipse(8, 8, 4, 3, PURPLE_L, PURPLE_D)


def briefcase(c):
    c.stroke([(5.5, 6), (5.5, 2.5), (10.5, 2.5), (10.5, 6)], BROWN_D, 1.4)
    c.rect(1, 5, 15, 14, BROWN, BROWN_D)
    c.rect(1, 8.5, 15, 9.5, BROWN_D)
    c.rect(7, 8, 9, 11, GOLD)


def ticket(c):
    pts = [(1, 4), (15, 4), (15, 6.5)] + ellipse_points(15, 8, 1.5, 1.5, 90, 270, 8) + [(15, 12), (1, 12), (1, 9.5)] + \
        ellipse_points(1, 8, 1.5, 1.5, -90, 90, 8)
    c.poly(pts, ORANGE, ORANGE_D)
    for y in (5, 7, 9, 11):
        c.rect(5, y, 6, y + 1, ORANGE_D)
    c.stroke([(8, 7.5), (13, 7.5)], WHITE)
    c.stroke([(8, 9.5), (12, 9.5)], WHITE)


def flag(c, colour=RED, dark=RED_D):
    c.rect(2, 1, 3.5, 15.5, INK)
    c.poly([(3.5, 1.5), (14, 1.5), (11, 5), (14, 8.5), (3.5, 8.5)], colour, dark)


def tag(c):
    c.poly([(1, 7.5), (7.5, 1), (15, 1), (15, 8.5), (8.5, 15)], ORANGE, ORANGE_D)
    c.circle(11.5, 4.5, 1.5, WHITE, ORANGE_D)


def house(c):
    c.rect(3, 8, 13, 15, (240, 226, 196), BROWN_D)
    c.poly([(8, 1), (15.5, 8.5), (0.5, 8.5)], RED, RED_D)
    c.rect(7, 10, 10, 15, BROWN)


def globe(c):
    c.circle(8, 8, 7, SKY, BLUE_D)
    c.poly([(4, 4), (8, 3), (9, 6), (6, 9), (7, 12), (4, 11), (3, 7)], GREEN_L)
    c.poly([(10, 8), (13, 8), (12.5, 12), (10.5, 12.5)], GREEN_L)
    c.circle(8, 8, 7, None, BLUE_D)
    c.stroke(ellipse_points(8, 8, 3, 6.5, 90, 270, 16), BLUE_D)
    c.stroke([(1.5, 8), (14.5, 8)], BLUE_D)


def list_view(c):
    c.rect(1, 2, 15, 14, WHITE, INK)
    for y in (4, 7, 10):
        c.rect(3, y, 5, y + 2, SKY)
        c.stroke([(6.5, y + 1), (13, y + 1)], GREY, 1.2)


def paperclip(c):
    c.stroke([(10, 6), (10, 12), (9, 14), (7, 14), (6, 12), (6, 4), (7, 2), (9.5, 2), (11.5, 3.5), (12.5, 5.5),
              (12.5, 11)], INK, 1.3)


def chevron(c, down=False):
    for off in (0, 4):
        if down:
            c.stroke([(3, 3 + off), (8, 7.5 + off), (13, 3 + off)], INK, 2)
        else:
            c.stroke([(3 + off, 3), (7.5 + off, 8), (3 + off, 13)], INK, 2)


def plain(c):
    c.circle(8, 8, 2, LIGHT, GREY)


def question(c):
    c.circle(8, 8, 7, BLUE, BLUE_D)
    c.stroke(ellipse_points(8, 6, 2.6, 2.4, 160, -60, 16) + [(8, 9), (8, 10)], WHITE, 2)
    c.rect(7, 11.5, 9, 13.5, WHITE)


def warning(c):
    c.poly([(8, 1), (15.5, 14.5), (0.5, 14.5)], YELLOW, YELLOW_D)
    c.rect(7, 5, 9, 10.5, INK)
    c.rect(7, 11.5, 9, 13.5, INK)


def today(c):
    calendar(c, ORANGE, ORANGE_D, today=(6, 11))
    c.circle(12, 12, 3.5, GOLD, GOLD_D)


def meeting(c):
    c.rect(1, 4, 11, 13, BLUE, BLUE_D)
    c.poly([(11, 7), (15.5, 4.5), (15.5, 12.5), (11, 10)], BLUE, BLUE_D)
    c.circle(6, 8.5, 2.2, WHITE)


def mail_item(c):
    c.round_rect(1, 1, 15, 15, 2, BLUE, BLUE_D)
    c.circle(8, 8, 4.5, None, WHITE, 2)


def unfiled(c):
    with c.place(-2, -1, 0.9):
        page(c, lines=False, fill=LIGHT)
    with c.place(2.2, 1.2, 0.85):
        page(c)


def sms(c):
    phone(c)
    with c.place(6, -1, 0.6):
        bubble(c, WHITE, BLUE_D)


def share_hand(c):
    people(c, 2)
    badge_arrow(c, GREEN, GREEN_D)


# ---------------------------------------------------------------------------- strips


def at(c, dx, dy, k, draw, *args, **kw):
    """Draws a picture shrunk by k with its top-left corner at (dx, dy)."""
    with c.place(dx, dy, k):
        draw(c, *args, **kw)


def each(*draws):
    """One picture made of several, drawn in order."""
    def draw(c):
        for d in draws:
            d(c)
    return draw


def task(c):
    c.rect(1, 1, 15, 15, WHITE, BLUE_D, 1.3)
    tick(c)


def contact(c):
    c.round_rect(0.5, 2, 15.5, 14, 1.5, WHITE, INK)
    at(c, 0.5, 3.5, 0.55, person, GREEN, GREEN_D)
    for y in (6.5, 8.5, 10.5):
        c.stroke([(8.5, y), (13.5, y)], GREY)


def themes(c):
    at(c, -1, -1, 0.7, cube, PURPLE_L, PURPLE, PURPLE_D)
    at(c, 4, 4, 0.75, cube)


def discussions(c):
    at(c, -1, -1, 0.75, bubble, BLUE_L, BLUE_D)
    at(c, 5, 4, 0.7, bubble)


def comment(c):
    bubble(c)
    c.stroke([(4, 5.5), (12, 5.5)], YELLOW_D)
    c.stroke([(4, 8.5), (10, 8.5)], YELLOW_D)


def internal_message(c):
    bubble(c, (250, 170, 90), ORANGE_D)
    at(c, 3.5, 2, 0.55, envelope, WHITE, ORANGE_D)


def member(c):
    person(c, GREEN, GREEN_D)
    c.rect(10, 12, 13, 15, GOLD, GOLD_D)


def contacts(c):
    c.rect(2, 1, 14, 15, (120, 170, 220), BLUE_D)
    c.rect(4, 3, 14, 15, WHITE, BLUE_D)
    at(c, 4.5, 4.5, 0.6, person, GREEN, GREEN_D)


def with_badge(base, draw, dx=6, dy=6, k=0.6):
    return lambda c: (base(c), at(c, dx, dy, k, draw))


def upload_frame(k):
    """Documents on hold: the arrow climbs a step in each frame."""
    return each(page, lambda c: badge_arrow(c, GREEN, GREEN_D, 'up', k))


def sync_frame(k):
    """Items to sync: the arrows turn a quarter in each frame."""
    return each(page, lambda c: sync_badge(c, ORANGE_D, k))


def arrow_badge(base, colour, dark, way='right'):
    return each(base, lambda c: badge_arrow(c, colour, dark, way))


def star_badge(base):
    return lambda c: (base(c), badge_star(c))


# The article images by index, in the shared 16-pixel list (215) and the 32-pixel
# one (287), which show the same pictures. Indexes no window uses stay plain.
LIST_IMAGES = {
    0: task,
    1: calendar,                                                  # event
    2: lambda c: folder(c, band=BLUE),                            # folder (shared)
    3: envelope,                                                  # e-mail
    4: globe,                                                     # URL
    5: hourglass,                                                 # on hold
    6: star,                                                      # new and modified, news
    7: contact,
    8: page,                                                      # document
    9: cube,                                                      # theme, theme shortcut
    10: themes,
    11: lambda c: folder(c, open_=True, band=BLUE),               # folder (shared) shown open
    12: list_view,                                                # a group of views
    14: lambda c: c.poly([(5, 2.5), (11.5, 8), (5, 13.5)], BLUE, BLUE_D),  # closed group
    15: lambda c: c.poly([(2.5, 5), (13.5, 5), (8, 11.5)], BLUE, BLUE_D),  # open group, more items
    16: discussions,
    17: comment,
    19: lambda c: circle_arrows(c, GREEN, GREEN_D),               # last synchronised item
    21: star_badge(page),                                         # master copy
    22: with_badge(folder, magnifier),                            # query folder
    23: lambda c: circle_arrows(c, ORANGE, ORANGE_D),             # to synchronise
    24: each(lambda c: circle_arrows(c, BLUE, BLUE_D), lambda c: c.rect(7, 7, 9, 9, BLUE_D)),  # last synced
    25: magnifier,                                                # find results
    26: internal_message,
    27: house,                                                    # theme top page, theme root
    28: mind_map,
    29: member,
    30: lambda c: c.circle(8, 8, 2.5, GREY, INK),                 # entry of a group
    31: clock,                                                    # recently used
    32: each(envelope, lambda c: c.circle(12.5, 3.5, 3, BLUE, BLUE_D)),  # unread
    33: arrow_badge(person, GREEN, GREEN_D),                      # shared by me
    34: monitor,                                                  # private, local
    35: lambda c: people(c, 2),                                   # shared with a group
    36: laptop,                                                   # mobility
    37: lambda c: people(c, 3),                                   # shared with everyone
    38: briefcase,                                                # business case
    39: ticket,                                                   # business ticket
    40: contacts,
    43: lambda c: calendar(c, BLUE, BLUE_D, today=(9, 8)),        # calendar page
    44: paperclip,                                                # attachment
    45: lambda c: overlay(c, hourglass),                          # overlay: on hold
    46: lambda c: overlay(c, lock),                               # overlay: ordered
    47: share_hand,                                               # sharing
    48: link,                                                     # link to a mail item
    50: with_badge(lambda c: clock(c, WHITE, GREY), warning, 8, 7, 0.55),  # not synced for long
    51: lambda c: envelope(c, LIGHT, GREY),                       # message not sent
    52: arrow_badge(envelope, GREEN, GREEN_D),                    # sent
    53: arrow_badge(envelope, BLUE, BLUE_D, 'left'),              # received
    54: warning,                                                  # marker
    55: lambda c: overlay(c, lambda c: cross(c, RED, 3), 0.6),    # overlay: refused, declined
    56: folder,
    57: lambda c: folder(c, open_=True),
    58: star_badge(lambda c: people(c, 2)),                       # group share of a master copy
    63: star_badge(laptop),
    64: with_badge(page, hourglass),                              # documents on hold
    65: each(page, lambda c: sync_badge(c, ORANGE_D)),        # items needing sync
    66: star_badge(lambda c: people(c, 3)),
    67: tag,                                                      # category
    68: with_badge(lambda c: envelope(c, WHITE, TEAL_D), globe, 7, 6),  # open in the mail program
    69: sms,
    70: question,                                                 # no answer yet
    71: lambda c: tick(c, GREEN, 2.6),                            # accepted
    72: mail_item,                                                # mail program item
    73: lambda c: overlay(c, lambda c: bubble(c, BLUE_L, BLUE_D), 0.55),  # overlay: replies
    74: chevron,                                                  # more items
    75: shortcut_overlay,                                         # overlay: shortcut
    76: flag,                                                     # marked
    85: tray,                                                     # inbox
    86: lambda c: tray(c, open_=True),                            # inbox shown open
    87: unfiled,
    88: with_badge(lambda c: folder(c, open_=True), magnifier),   # query folder shown open
    90: today,                                                    # today page
    91: tree_view,                                                # folder tree
    92: meeting,                                                  # online meeting
    93: lambda c: chevron(c, down=True),                          # more themes
}
for _k in range(4):
    LIST_IMAGES[77 + _k] = upload_frame(_k)
    LIST_IMAGES[81 + _k] = sync_frame(_k)
LIST_COUNT = 96
for _i in range(LIST_COUNT):
    LIST_IMAGES.setdefault(_i, plain)


def face(skin, skin_d, hair, style, shirt, shirt_d):
    """A role picture: head and shoulders."""
    def draw(c):
        if style == 'long':
            c.round_rect(3, 4, 13, 13, 2, hair)
        c.poly([(1, 16), (1, 14.5), (4, 12), (12, 12), (15, 14.5), (15, 16)], shirt, shirt_d)
        c.ellipse(8, 7.5, 4.2, 4.8, skin, skin_d)
        if style != 'bald':
            c.poly(ellipse_points(8, 6.8, 4.3, 4.3, -10, 190, 20), hair)
        if style == 'bun':
            c.circle(8, 2, 1.8, hair)
        if style == 'cap':
            c.rect(3, 5, 14.5, 6.4, hair)
        c.rect(6, 7.5, 7, 8.5, INK)
        c.rect(9, 7.5, 10, 8.5, INK)
        c.rect(7, 10, 9, 10.8, (196, 84, 72))
    return draw


BLACK_HAIR, BROWN_HAIR, FAIR_HAIR, RED_HAIR, GREY_HAIR = (40, 36, 36), (112, 70, 36), (226, 190, 96), (186, 78, 34), (
    170, 170, 176)
# Role pictures (261 at 32 pixels, 266 at 16): a role's picture is its index here.
FACES = [
    face(SKIN, SKIN_D, BROWN_HAIR, 'short', BLUE, BLUE_D),
    face(SKIN, SKIN_D, FAIR_HAIR, 'long', RED, RED_D),
    face(SKIN_B, SKIN_C, BLACK_HAIR, 'short', GREEN, GREEN_D),
    face(SKIN, SKIN_D, RED_HAIR, 'long', PURPLE, PURPLE_D),
    face(SKIN_C, INK, BLACK_HAIR, 'short', ORANGE, ORANGE_D),
    face(SKIN, SKIN_D, GREY_HAIR, 'bald', TEAL_C, TEAL_D),
    face(SKIN_B, SKIN_C, BROWN_HAIR, 'bun', YELLOW, YELLOW_D),
    face(SKIN, SKIN_D, BLACK_HAIR, 'cap', GREY, INK),
    face(SKIN_C, INK, BLACK_HAIR, 'long', BLUE_L, BLUE_D),
    face(SKIN, SKIN_D, FAIR_HAIR, 'short', BROWN, BROWN_D),
    face(SKIN_B, SKIN_C, GREY_HAIR, 'short', RED, RED_D),
    face(SKIN, SKIN_D, BROWN_HAIR, 'long', GREEN_L, GREEN_D),
]


def search_field(c):
    c.rect(0.5, 4, 15.5, 12, WHITE, INK)
    c.stroke([(3.5, 6), (3.5, 10)], INK)


def binoculars(c):
    c.rect(6, 4, 10, 8, INK)
    for x in (4.5, 11.5):
        c.rect(x - 2.5, 2, x + 2.5, 9, INK)
        c.circle(x, 11, 4, INK)
        c.circle(x, 11, 2.3, SKY)


# The tools (380, on silver).
TOOLS = {0: search_field, 1: magnifier, 2: binoculars}
TOOLS_COUNT = 4


def sort_mark(up):
    def draw(c):
        pts = [(1.5, 7), (8.5, 7), (5, 2.5)] if up else [(1.5, 3), (8.5, 3), (5, 7.5)]
        c.poly(pts, (96, 96, 104))
    return draw


# The header's sort marks (224, 10 pixels, on teal): 0 ascending, 1 descending.
HEADER = {0: sort_mark(True), 1: sort_mark(False)}


def map_marker(up):
    def draw(c):
        c.circle(5.5, 5.5, 5.3, GREEN if up else BLUE, GREEN_D if up else BLUE_D)
        if up:
            c.poly([(5.5, 2), (8.6, 5.6), (2.4, 5.6)], WHITE)
            c.rect(4.5, 5.5, 6.5, 9, WHITE)
        else:
            c.rect(2.5, 4.5, 8.5, 6.5, WHITE)
            c.rect(4.5, 2.5, 6.5, 8.5, WHITE)
    return draw


# The mind map's markers (271, 11 pixels): 0 a collapsed node, 1 the shown top of a
# map that goes on above it.
MARKERS = {0: map_marker(False), 1: map_marker(True)}


def check_box(mark=None):
    def draw(c):
        c.rect(1, 1, 15, 15, WHITE, (64, 64, 64), 2)
        if mark == 'tick':
            c.stroke([(4, 8), (7, 11), (12.5, 5)], INK, 2)
        elif mark == 'mixed':
            c.rect(5, 5, 11, 11, (112, 112, 112))
    return draw


# The check and role images (230, on teal): 0 unchecked, 1 checked, 2 group, 3 member,
# 4 mixed, 5 everyone, 6 mobile number.
ROLES = {
    0: check_box(),
    1: check_box('tick'),
    2: lambda c: people(c, 2),
    3: person,
    4: check_box('mixed'),
    5: globe,
    6: phone,
}


def status_dot(fill, line):
    return lambda c: c.circle(8, 8, 5.5, fill, line, 1.2)


def online(up):
    def draw(c):
        if up:
            globe(c)
        else:
            c.circle(8, 8, 7, LIGHT, GREY)
            c.stroke(ellipse_points(8, 8, 3, 6.5, 90, 270, 16), GREY)
            c.stroke([(1.5, 8), (14.5, 8)], GREY)
            at(c, 7, 7, 0.55, cross, RED, 3)
    return draw


def skype_mark(c):
    c.circle(8, 8, 7, (0, 160, 230), (0, 110, 170))
    c.stroke([(10.5, 5), (9, 4), (6.5, 4), (5, 5.5), (6, 7.5), (10, 8.5), (11, 10.5), (9.5, 12), (7, 12), (5.5, 11)],
             WHITE, 1.5)


# The members pane (365): 0 and 1 a group closed and open, 2 to 5 the presence states,
# 6 online, 7 offline, 8 the calling program's mark.
MEMBERS = {
    0: lambda c: plus_box(c, '+'),
    1: lambda c: plus_box(c, '-'),
    2: status_dot(GREEN, GREEN_D),
    3: status_dot((160, 160, 164), INK),
    4: status_dot(YELLOW, YELLOW_D),
    5: status_dot(RED, RED_D),
    6: online(True),
    7: online(False),
    8: skype_mark,
}

def disk(c):
    c.rect(1.5, 1.5, 14.5, 14.5, BLUE, BLUE_D)
    c.rect(4, 1.5, 12, 6.5, WHITE, BLUE_D)
    c.rect(9, 2.5, 11, 5.5, BLUE_D)
    c.rect(3.5, 9, 12.5, 14.5, LIGHT, BLUE_D)


def printer(c):
    c.rect(4, 1, 12, 7, WHITE, INK)
    c.rect(1, 6, 15, 12, (176, 180, 188), INK)
    c.rect(4, 10, 12, 15, WHITE, INK)
    c.stroke([(5.5, 12.5), (10.5, 12.5)], GREY)
    c.rect(12, 7.5, 13.5, 9, GREEN)


def answer(back, twice=False):
    """A curved arrow: back to the sender (reply, twice for everyone) or on (forward)."""
    def draw(c):
        if back:
            if twice:
                arrow(c, [(15, 14), (15, 9), (12, 6), (6, 6)], BLUE_L, BLUE_D, 1.6)
            arrow(c, [(13, 15), (13, 11), (10, 8.5), (2, 8.5)], BLUE, BLUE_D)
        else:
            arrow(c, [(3, 15), (3, 11), (6, 8.5), (14, 8.5)], GREEN, GREEN_D)
    return draw


def bold(c):
    c.stroke([(4.5, 2), (4.5, 14)], INK, 2.6)
    c.stroke(ellipse_points(8, 5, 3.6, 3, 270, 450, 12), INK, 2.4)
    c.stroke(ellipse_points(8.5, 10.8, 4, 3.2, 270, 450, 12), INK, 2.4)
    c.stroke([(4.5, 2), (8, 2)], INK, 2.4)
    c.stroke([(4.5, 8), (8.5, 8)], INK, 2.4)
    c.stroke([(4.5, 14), (8.5, 14)], INK, 2.4)


def italic(c):
    c.stroke([(10, 2), (6, 14)], INK, 1.6)
    c.stroke([(7.5, 2), (12.5, 2)], INK, 1.4)
    c.stroke([(3.5, 14), (8.5, 14)], INK, 1.4)


def underline(c):
    c.stroke([(4, 1.5), (4, 9)] + ellipse_points(8, 9, 4, 3.5, 180, 360, 12)[1:] + [(12, 1.5)], INK, 1.8)
    c.stroke([(2.5, 15), (13.5, 15)], INK, 1.4)


def step(up):
    """Previous (up) or next (down) entry."""
    def draw(c):
        if up:
            c.poly([(8, 2), (14, 9), (10.5, 9), (10.5, 14), (5.5, 14), (5.5, 9), (2, 9)], BLUE, BLUE_D)
        else:
            c.poly([(8, 14), (14, 7), (10.5, 7), (10.5, 2), (5.5, 2), (5.5, 7), (2, 7)], BLUE, BLUE_D)
    return draw


def message_step(up):
    """The message answered (up) or the answer (down)."""
    def draw(c):
        at(c, 0, 0, 0.8, internal_message)
        if up:
            c.poly([(12, 6.5), (16, 11), (14, 11), (14, 16), (10, 16), (10, 11), (8, 11)], GREEN, GREEN_D)
        else:
            c.poly([(12, 16), (16, 11.5), (14, 11.5), (14, 6.5), (10, 6.5), (10, 11.5), (8, 11.5)], GREEN, GREEN_D)
    return draw


# The article windows' toolbar (283, on silver, written with the silver see-through):
# the images of its buttons in the order of toolbars/283.txt.
ARTICLE_TOOLS = {
    0: disk,                                                      # save and close
    1: arrow_badge(envelope, GREEN, GREEN_D),                     # send
    2: printer,                                                   # print
    3: answer(True),                                              # reply, new comment on it
    4: answer(True, True),                                        # reply to all
    5: answer(False),                                             # forward
    6: bold,
    7: italic,
    8: underline,
    9: step(True),                                                # previous entry
    10: step(False),                                              # next entry
    11: message_step(True),                                       # the message answered
    12: message_step(False),                                      # the answer
    13: hourglass,                                                # expiry
}
ARTICLE_TOOLS_COUNT = 14

def bulb(c):
    """The tip of the day's header: a lit bulb on its screw base."""
    c.circle(8, 6.5, 5.5, YELLOW, YELLOW_D)
    c.stroke([(6.5, 10), (6.5, 8), (7.5, 6.5), (8.5, 6.5), (9.5, 8), (9.5, 10)], YELLOW_D, 1.0)
    c.rect(5.5, 11, 10.5, 14.5, GREY, INK)
    c.stroke([(5.5, 12.8), (10.5, 12.8)], INK, 1.0)


# The wizards' watermark (264): the left of their first page, 172 x 300 pixels on a
# 43 x 75 unit grid. A theme with its people and its documents on the blue of the
# about box. No mask: the panel covers the whole cell.
NAVY = (22, 52, 128)


def watermark(c):
    c.rect(0, 0, 43, 75, NAVY)
    for i, colour in enumerate((BLUE_D, BLUE, SKY)):
        c.poly([(0, 46 + 8 * i), (43, 40 + 8 * i), (43, 75), (0, 75)], colour)
    c.circle(21.5, 24, 17, BLUE_D)
    with c.place(7.5, 9, 1.75):
        cube(c, line=None)
        for edge in ([(8, 1), (15, 4.5), (8, 8), (1, 4.5), (8, 1)], [(1, 4.5), (1, 12), (8, 15.5), (15, 12), (15, 4.5)],
                     [(8, 8), (8, 15.5)]):
            c.stroke(edge, INK, 0.35)
    at(c, 5, 53, 0.95, people, 3)
    at(c, 24, 51.5, 0.95, page)
    c.stroke([(19.5, 60.5), (24.5, 60.5)], WHITE, 0.9)
    c.poly([(25.5, 60.5), (23.3, 58.6), (23.3, 62.4)], WHITE)


# The wizards' header picture (263): the theme's cube of their watermark, at the right
# of the white header band above their inner pages; white is its background.
def wizard_header(c):
    cube(c, line=None)
    for edge in ([(8, 1), (15, 4.5), (8, 8), (1, 4.5), (8, 1)], [(1, 4.5), (1, 12), (8, 15.5), (15, 12), (15, 4.5)],
                 [(8, 8), (8, 15.5)]):
        c.stroke(edge, INK, 0.5)


# id: (pictures, cells, design width, design height, scale, mask colour)
STRIPS = {
    215: (LIST_IMAGES, LIST_COUNT, 16, 16, 1, MAGENTA),
    287: (LIST_IMAGES, LIST_COUNT, 16, 16, 2, MAGENTA),
    224: (HEADER, 2, 10, 10, 1, TEAL),
    230: (ROLES, 7, 16, 16, 1, TEAL),
    261: (dict(enumerate(FACES)), len(FACES), 16, 16, 2, MAGENTA),
    266: (dict(enumerate(FACES)), len(FACES), 16, 16, 1, MAGENTA),
    271: (MARKERS, 2, 11, 11, 1, MAGENTA),
    365: (MEMBERS, 9, 16, 16, 1, MAGENTA),
    380: (TOOLS, TOOLS_COUNT, 16, 16, 1, SILVER),
    283: (ARTICLE_TOOLS, ARTICLE_TOOLS_COUNT, 16, 16, 1, SILVER),
    # Copied onto the white header as it is: white is its background.
    305: ({0: bulb}, 1, 16, 16, 2, WHITE),
    264: ({0: watermark}, 1, 43, 75, 4, MAGENTA),
    263: ({0: wizard_header}, 1, 16, 16, 3, WHITE),
}
# Strips whose mask colour is written see-through (RGBA): the toolbars add them
# without a mask.
SEE_THROUGH = {283}


def enlarged(rows, factor, cell, per_row=12):
    """A copy to look at: each pixel a square, black lines between cells, the strip
    wrapped into rows of per_row cells."""
    cells = len(rows[0]) // cell
    lines = (cells + per_row - 1) // per_row
    height = len(rows)
    out = []
    for line in range(lines):
        for y in range(height * factor + 1):
            row = []
            for x in range(per_row * (cell * factor + 1)):
                i, off = divmod(x, cell * factor + 1)
                k = line * per_row + i
                if y == height * factor or off == cell * factor or k >= cells:
                    row.append((0, 0, 0))
                else:
                    row.append(rows[y // factor][k * cell + off // factor])
            out.append(row)
    return out


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    folder = os.path.join(here, '..', 'bitmaps')
    look = argv[argv.index('--look') + 1] if '--look' in argv else None
    only = [int(a) for a in argv if a.isdigit()]
    for id_, (pictures, count, w, h, scale, mask) in sorted(STRIPS.items()):
        if only and id_ not in only:
            continue
        cells = Strip(count, w, h, scale, mask).draw(pictures)
        check_mask(str(id_), cells, pictures, mask)
        rows = join(cells)
        write_png(os.path.join(folder, f'{id_}.png'), rows, mask if id_ in SEE_THROUGH else None)
        if look:
            os.makedirs(look, exist_ok=True)
            write_png(os.path.join(look, f'{id_}.png'), enlarged(rows, max(2, 8 // scale), w * scale))


if __name__ == '__main__':
    main(sys.argv[1:])

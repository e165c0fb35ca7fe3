#!/usr/bin/env python3
"""Draws the live preview window's pictures (run from this folder; the PNGs are
committed beside it). White glyphs on a transparent ground, for the toolbar's
translucent dark grey; each "_pressed" picture shows the glyph in light blue
on a faint white disc.

Toolbar buttons, 75 x 80:
  icon_home_right_panel(_pressed)   a house
  icon_right_panel_back(_pressed)   a curved arrow turning back to the left
  icon_right_panel_pen              a pencil (its checked state is a white ground)
  icon_delete(_pressed)             a waste bin
  icon_arrow_right(_pressed)        a chevron to the right (hide the toolbar)
Window:
  icon_arrow_left                   45 x 99: a rounded tab on the right edge with a left chevron
  menu_fullscreen, menu_normal      32 x 32: four corners pointing out (full screen),
                                    and pointing in (back to a window), on a dark rounded square
  pencil2                           17 x 17: the drawing layer's cursor, tip at the lower left

The shape helpers are the shared ones (../picturekit.py).
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from picturekit import Canvas, circle, hexcolour, minus, polygon, ring, rounded_rect, segment, union  # noqa: E402

WHITE = (255, 255, 255, 255)
BLUE = hexcolour("#8FD3FF")
PRESSED_GROUND = (255, 255, 255, 46)
W, H = 75, 80
CX, CY = W / 2, H / 2


def save(c, name):
    c.save(os.path.join(HERE, name))


def button(name, glyph, pressed=True):
    c = Canvas(W, H)
    c.fill(glyph, WHITE)
    save(c, name + ".png")
    if pressed:
        c = Canvas(W, H)
        c.fill(circle(CX, CY, 27), PRESSED_GROUND)
        c.fill(glyph, BLUE)
        save(c, name + "_pressed.png")


def house():
    roof = union(segment(CX - 17, CY - 1, CX, CY - 16, 2.4), segment(CX, CY - 16, CX + 17, CY - 1, 2.4))
    walls = minus(rounded_rect(CX - 12, CY - 6, CX + 12, CY + 15, 1.5), rounded_rect(CX - 9.5, CY - 3.5, CX + 9.5, CY + 12.5, 0))
    door = rounded_rect(CX - 3.5, CY + 4, CX + 3.5, CY + 15, 1)
    return union(roof, walls, door)


def back_arrow():
    # An arc over the top, ending in an arrow head pointing left.
    r = 11
    arc = minus(ring(CX + 2, CY + 2, r, 2.4), rounded_rect(CX - 30, CY + 2, CX + 2, CY + 30, 0))
    tail = segment(CX + 2 - r, CY + 2, CX + 2 - r, CY + 8, 2.4)
    head = polygon([(CX - 18, CY - 9), (CX - 4, CY - 17), (CX - 4, CY - 1)])
    arc_top = segment(CX - 5, CY - 9, CX + 2, CY - 9, 2.4)
    return union(arc, tail, head, arc_top)


def pencil():
    ax, ay, bx, by = CX + 13, CY - 15, CX - 9, CY + 9
    body = segment(ax, ay, bx, by, 4.6)
    cut = segment(ax - 4, ay + 4.3, ax - 5.5, ay + 5.9, 5)
    tip = polygon([(bx - 3.2, by - 3.3), (bx + 3.3, by + 3.2), (CX - 16, CY + 16)])
    return union(minus(body, cut), tip)


def bin_():
    lid = rounded_rect(CX - 14, CY - 13, CX + 14, CY - 9, 1.5)
    handle = minus(rounded_rect(CX - 5, CY - 18, CX + 5, CY - 11, 2), rounded_rect(CX - 2.8, CY - 15.5, CX + 2.8, CY - 11, 0))
    can = minus(polygon([(CX - 11, CY - 6), (CX + 11, CY - 6), (CX + 9, CY + 16), (CX - 9, CY + 16)]),
                polygon([(CX - 8.3, CY - 3.5), (CX + 8.3, CY - 3.5), (CX + 6.8, CY + 13.5), (CX - 6.8, CY + 13.5)]))
    ribs = union(segment(CX - 3, CY - 1, CX - 2.5, CY + 10, 1.2), segment(CX + 3, CY - 1, CX + 2.5, CY + 10, 1.2))
    return union(lid, handle, can, ribs)


def chevron(cx, cy, size, right, half_width=2.6):
    d = size if right else -size
    return union(segment(cx - d / 2, cy - size, cx + d / 2, cy, half_width), segment(cx + d / 2, cy, cx - d / 2, cy + size, half_width))


def arrow_tab():
    c = Canvas(45, 99)
    # A tab stuck to the right edge, its left side rounded.
    c.fill(rounded_rect(4, 2, 60, 97, 16), (40, 40, 40, 170))
    c.fill(chevron(25, 49.5, 9, False), WHITE)
    save(c, "icon_arrow_left.png")


def corners(outward):
    c = Canvas(32, 32)
    c.fill(rounded_rect(1, 1, 31, 31, 6), (40, 40, 40, 190))
    lo, hi = 8, 24
    arm = 6
    parts = []
    for sx, sy in ((-1, -1), (1, -1), (-1, 1), (1, 1)):
        x = lo if sx < 0 else hi
        y = lo if sy < 0 else hi
        if not outward:
            # The corner's elbow moves inward, its arms point to the middle.
            x, y = 16 + sx * 3, 16 + sy * 3
            x, y = x + sx * 2, y + sy * 2
        dx = arm if (sx < 0) == outward else -arm
        dy = arm if (sy < 0) == outward else -arm
        parts += [segment(x, y, x + dx, y, 1.4), segment(x, y, x, y + dy, 1.4)]
    c.fill(union(*parts), WHITE)
    return c


def pencil_cursor():
    c = Canvas(17, 17)
    body = segment(14.5, 2.5, 5, 12, 2.3)
    c.fill(segment(14.5, 2.5, 5, 12, 3.2), (0, 0, 0, 200))
    c.fill(body, hexcolour("#F0A23B"))
    c.fill(segment(14.5, 2.5, 13, 4, 2.3), hexcolour("#DC4B29"))
    c.fill(polygon([(3.2, 10.2), (6.8, 13.8), (0.3, 16.7)]), hexcolour("#F5D9B5"))
    c.fill(polygon([(1.6, 14.3), (2.7, 15.4), (0.3, 16.7)]), hexcolour("#333333"))
    save(c, "pencil2.png")


if __name__ == "__main__":
    button("icon_home_right_panel", house())
    button("icon_right_panel_back", back_arrow())
    button("icon_right_panel_pen", pencil(), pressed=False)
    button("icon_delete", bin_())
    button("icon_arrow_right", chevron(CX, CY, 11, True, 3))
    arrow_tab()
    save(corners(True), "menu_fullscreen.png")
    save(corners(False), "menu_normal.png")
    pencil_cursor()

#!/usr/bin/env python3
"""Draws the window picker's pictures (run from this folder; the PNGs are committed).

close_normal.png / close_hover.png  the picker's close button: a grey cross and,
    under the pointer, a red one (54 x 54)
screen_icon.png                     the screen tile: one monitor on its stand, white (164 x 110)
expand_icon.png                     the extended-screen tile: two monitors side by side,
    the second drawn dashed, white (164 x 110)
window_logo.png                     the icon of a window that has none: a small window with
    a blue title bar (32 x 32)

Shapes are signed distances; each pixel is sampled 4 x 4 times for smooth edges.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from picturekit import png  # noqa: E402

SS = 4


def seg(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def box(px, py, x0, y0, x1, y1, r=0.0):
    # signed distance to a rounded rectangle
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r


def render(width, height, layers):
    """layers: list of (colour, inside(px, py) -> bool), painted in order."""
    out = bytearray(width * height * 4)
    for y in range(height):
        for x in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    px, py = x + (sx + 0.5) / SS, y + (sy + 0.5) / SS
                    c = (0, 0, 0, 0)
                    for colour, inside in layers:
                        if inside(px, py):
                            c = colour
                    a = c[3] / 255.0
                    acc[0] += c[0] * a
                    acc[1] += c[1] * a
                    acc[2] += c[2] * a
                    acc[3] += a
            n = SS * SS
            alpha = acc[3] / n
            i = (y * width + x) * 4
            if alpha > 0:
                out[i:i + 4] = bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]),
                                      round(alpha * 255)])
    return out


def cross(colour):
    w = 54
    def inside(px, py):
        return seg(px, py, 17, 17, 37, 37) < 2.2 or seg(px, py, 37, 17, 17, 37) < 2.2
    png("close_normal.png" if colour == GREY else "close_hover.png", w, w, render(w, w, [(colour, inside)]))


GREY = (153, 153, 153, 255)
RED = (220, 75, 41, 255)
WHITE = (255, 255, 255, 255)


def monitor_outline(px, py, x0, y0, x1, y1, dashed=False):
    d = box(px, py, x0, y0, x1, y1, 5)
    on = -4.5 < d < 0
    if on and dashed:
        # dashes along the outline: by the position around the centre
        ang = math.atan2(py - (y0 + y1) / 2, px - (x0 + x1) / 2)
        on = int((ang + math.pi) / (2 * math.pi) * 28) % 2 == 0
    return on


def screen_icon():
    w, h = 164, 110
    def inside(px, py):
        if monitor_outline(px, py, 32, 8, 132, 78):
            return True
        return box(px, py, 78, 78, 86, 94) < 0 or box(px, py, 56, 94, 108, 100, 3) < 0
    png("screen_icon.png", w, h, render(w, h, [(WHITE, inside)]))


def expand_icon():
    w, h = 164, 110
    def inside(px, py):
        if monitor_outline(px, py, 6, 14, 80, 70):
            return True
        if monitor_outline(px, py, 86, 14, 160, 70, dashed=True):
            return True
        if box(px, py, 39, 70, 47, 86) < 0 or box(px, py, 22, 86, 64, 92, 3) < 0:
            return True
        # an arrow from the first screen to the second
        return seg(px, py, 62, 42, 104, 42) < 2.5 or seg(px, py, 104, 42, 96, 34) < 2.5 or seg(px, py, 104, 42, 96, 50) < 2.5
    png("expand_icon.png", w, h, render(w, h, [(WHITE, inside)]))


def window_logo():
    w = 32
    frame = (110, 110, 110, 255)
    bar = (51, 102, 204, 255)
    layers = [
        (frame, lambda px, py: box(px, py, 2, 4, 30, 28, 3) < 0),
        ((255, 255, 255, 255), lambda px, py: box(px, py, 4, 11, 28, 26, 1) < 0),
        (bar, lambda px, py: box(px, py, 4, 6, 28, 10, 1) < 0),
    ]
    png("window_logo.png", w, w, render(w, w, layers))


if __name__ == "__main__":
    cross(GREY)
    cross(RED)
    screen_icon()
    expand_icon()
    window_logo()

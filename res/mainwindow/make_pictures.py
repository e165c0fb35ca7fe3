#!/usr/bin/env python3
"""Draws the main window's pictures (run from this folder; the PNGs and the GIF are committed).

Every picture is built from a few antialiased shapes (signed distances,
sampled 3 x 3 per pixel) in the product's colours: the brand red #DC4B29,
greys and white. Pressed and hover variants are the same drawing in a deeper
tone. main_finding.gif is the searching animation of the no-receiver page.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from picturekit import circle, png, rounded_rect, segment, write_gif  # noqa: E402
from picturekit import ring as kit_ring  # noqa: E402

RED = (0xDC, 0x4B, 0x29)
DEEP = (0xB0, 0x35, 0x1A)
GREY = (0x9A, 0x9A, 0x9A)
DARK = (0x66, 0x66, 0x66)
WHITE = (0xFF, 0xFF, 0xFF)
LIGHT = (0xF4, 0xF6, 0xF6)


# Shapes: functions (x, y) -> signed distance (negative inside), here with
# full stroke widths.
def ring(cx, cy, r, width):
    return kit_ring(cx, cy, r, width / 2)


def box(x0, y0, x1, y1, radius=0.0):
    return rounded_rect(x0, y0, x1, y1, radius)


def line(ax, ay, bx, by, width):
    return segment(ax, ay, bx, by, width / 2)


def poly(points):
    def d(x, y):
        inside = False
        best = 1e9
        n = len(points)
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                inside = not inside
            best = min(best, line(ax, ay, bx, by, 0)(x, y))
        return -best if inside else best
    return d


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def arc_ring(cx, cy, r, width, a0, a1):
    """A ring between angles a0 and a1 (degrees, clockwise from 3 o'clock, y down)."""
    def d(x, y):
        ang = math.degrees(math.atan2(y - cy, x - cx)) % 360
        lo, hi = a0 % 360, a1 % 360
        within = lo <= ang <= hi if lo <= hi else (ang >= lo or ang <= hi)
        if within:
            return abs(math.hypot(x - cx, y - cy) - r) - width / 2
        ends = [(cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a))) for a in (a0, a1)]
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - width / 2
    return d


class Canvas:
    def __init__(self, w, h, ground=None):
        self.w, self.h = w, h
        self.px = [0.0] * (w * h * 4)
        if ground:
            self.fill(box(-1, -1, w + 1, h + 1), ground)

    def fill(self, shape, colour, alpha=1.0):
        n = 3
        for y in range(self.h):
            for x in range(self.w):
                cover = 0
                for sy in range(n):
                    for sx in range(n):
                        if shape(x + (sx + 0.5) / n, y + (sy + 0.5) / n) <= 0:
                            cover += 1
                if not cover:
                    continue
                a = alpha * cover / (n * n)
                i = (y * self.w + x) * 4
                da = self.px[i + 3]
                oa = a + da * (1 - a)
                for c in range(3):
                    self.px[i + c] = (colour[c] * a + self.px[i + c] * da * (1 - a)) / oa if oa else 0
                self.px[i + 3] = oa
        return self

    def bytes(self):
        out = []
        for i in range(0, len(self.px), 4):
            out += [int(round(self.px[i])), int(round(self.px[i + 1])), int(round(self.px[i + 2])),
                    int(round(self.px[i + 3] * 255))]
        return out

    def save(self, name):
        png(name + ".png", self.w, self.h, self.bytes())


def pair(name, draw, size=(40, 40), normal=RED, other=DEEP, suffix=("_normal", "_pressed"), ground=None):
    for colour, sfx in zip((normal, other), suffix):
        c = Canvas(*size, ground)
        draw(c, colour)
        c.save(name + sfx)


# Title bar (white on the red bar).
def minimise(c, col):
    c.fill(line(11, 20, 29, 20, 2.4), col)


def close(c, col):
    c.fill(union(line(12, 12, 28, 28, 2.4), line(28, 12, 12, 28, 2.4)), col)


def gear(c, col):
    w = c.w
    cx = cy = w / 2
    teeth = []
    for k in range(8):
        a = math.radians(k * 45)
        teeth.append(line(cx + math.cos(a) * w * 0.2, cy + math.sin(a) * w * 0.2,
                          cx + math.cos(a) * w * 0.40, cy + math.sin(a) * w * 0.40, w * 0.13))
    body = union(circle(cx, cy, w * 0.31), *teeth)
    c.fill(minus(body, circle(cx, cy, w * 0.13)), col)


def full_screen(c, col):
    s = c.w
    parts = []
    for (px, py, dx, dy) in ((0.2, 0.2, 1, 1), (0.8, 0.2, -1, 1), (0.2, 0.8, 1, -1), (0.8, 0.8, -1, -1)):
        x, y = px * s, py * s
        parts += [line(x, y, x + dx * s * 0.22, y, s * 0.07), line(x, y, x, y + dy * s * 0.22, s * 0.07)]
    c.fill(union(*parts), col)


def cancel_full(c, col):
    s = c.w
    parts = []
    for (px, py, dx, dy) in ((0.4, 0.4, -1, -1), (0.6, 0.4, 1, -1), (0.4, 0.6, -1, 1), (0.6, 0.6, 1, 1)):
        x, y = px * s, py * s
        parts += [line(x, y, x + dx * s * 0.2, y, s * 0.07), line(x, y, x, y + dy * s * 0.2, s * 0.07)]
    c.fill(union(*parts), col)


def shortcut(c, col):
    s = c.w
    c.fill(minus(box(s * 0.18, s * 0.18, s * 0.82, s * 0.82, s * 0.12), box(s * 0.25, s * 0.25, s * 0.75, s * 0.75, s * 0.08)), col)
    c.fill(union(line(s * 0.36, s * 0.64, s * 0.62, s * 0.38, s * 0.07),
                 poly([(s * 0.46, s * 0.36), (s * 0.66, s * 0.34), (s * 0.64, s * 0.54)])), col)


def disconnect(c, col):
    s = c.w
    c.fill(union(arc_ring(s / 2, s * 0.54, s * 0.28, s * 0.07, 300, 240), line(s / 2, s * 0.16, s / 2, s * 0.5, s * 0.08)), col)


def share_button(c, col):
    c.fill(box(1, 1, c.w - 1, c.h - 1, c.h / 2 - 1), col)
    c.fill(box(3, 3, c.w - 3, c.h - 3, c.h / 2 - 3), WHITE)


def share_pause(c, col):
    s = c.w
    c.fill(circle(s / 2, s / 2, s / 2 - 1), col)
    c.fill(union(box(s * 0.36, s * 0.3, s * 0.45, s * 0.7, 1), box(s * 0.55, s * 0.3, s * 0.64, s * 0.7, 1)), WHITE)


def share_play(c, col):
    s = c.w
    c.fill(circle(s / 2, s / 2, s / 2 - 1), col)
    c.fill(poly([(s * 0.39, s * 0.29), (s * 0.39, s * 0.71), (s * 0.72, s * 0.5)]), WHITE)


def share_stop(c, col):
    s = c.w
    c.fill(circle(s / 2, s / 2, s / 2 - 1), col)
    c.fill(box(s * 0.34, s * 0.34, s * 0.66, s * 0.66, 2), WHITE)


def select_mirror(c, col):
    s = c.w
    c.fill(poly([(s * 0.25, s * 0.38), (s * 0.75, s * 0.38), (s * 0.5, s * 0.66)]), col)


def doc(c, col):
    s = c.w
    page = minus(poly([(s * 0.25, s * 0.15), (s * 0.6, s * 0.15), (s * 0.77, s * 0.32), (s * 0.77, s * 0.85), (s * 0.25, s * 0.85)]),
                 poly([(s * 0.31, s * 0.21), (s * 0.56, s * 0.21), (s * 0.71, s * 0.36), (s * 0.71, s * 0.79), (s * 0.31, s * 0.79)]))
    c.fill(page, col)
    c.fill(union(line(s * 0.38, s * 0.48, s * 0.64, s * 0.48, s * 0.05), line(s * 0.38, s * 0.62, s * 0.64, s * 0.62, s * 0.05)), col)


def pen(c, col):
    s = c.w
    c.fill(union(line(s * 0.3, s * 0.7, s * 0.72, s * 0.28, s * 0.14), poly([(s * 0.2, s * 0.8), (s * 0.24, s * 0.62), (s * 0.38, s * 0.76)])), col)


def camera(c, col, slash=False):
    s = c.w
    body = box(s * 0.14, s * 0.3, s * 0.68, s * 0.72, s * 0.06)
    lens = poly([(s * 0.7, s * 0.45), (s * 0.88, s * 0.33), (s * 0.88, s * 0.69), (s * 0.7, s * 0.57)])
    c.fill(union(body, lens), col)
    if slash:
        c.fill(line(s * 0.16, s * 0.16, s * 0.84, s * 0.84, s * 0.12), WHITE)
        c.fill(line(s * 0.16, s * 0.16, s * 0.84, s * 0.84, s * 0.06), col)


def group(c, col):
    s = c.w
    c.fill(union(circle(s * 0.38, s * 0.36, s * 0.12), circle(s * 0.64, s * 0.4, s * 0.1),
                 box(s * 0.2, s * 0.52, s * 0.56, s * 0.78, s * 0.1), box(s * 0.52, s * 0.54, s * 0.82, s * 0.76, s * 0.09)), col)


def speaker(c, col, mute=False):
    s = c.w
    c.fill(poly([(s * 0.18, s * 0.4), (s * 0.32, s * 0.4), (s * 0.5, s * 0.24), (s * 0.5, s * 0.76), (s * 0.32, s * 0.6), (s * 0.18, s * 0.6)]), col)
    if mute:
        c.fill(union(line(s * 0.6, s * 0.4, s * 0.8, s * 0.6, s * 0.06), line(s * 0.8, s * 0.4, s * 0.6, s * 0.6, s * 0.06)), col)
    else:
        c.fill(union(arc_ring(s * 0.5, s * 0.5, s * 0.14, s * 0.06, 315, 45), arc_ring(s * 0.5, s * 0.5, s * 0.26, s * 0.06, 315, 45)), col)


def expansion(c, col, checked=False):
    s = c.h
    c.fill(box(1, 1, c.w - 1, c.h - 1, s / 2 - 1), col)
    c.fill(box(2.5, 2.5, c.w - 2.5, c.h - 2.5, s / 2 - 2.5), WHITE)
    x = c.w - s * 0.8
    if checked:
        c.fill(poly([(x - s * 0.2, s * 0.6), (x + s * 0.2, s * 0.6), (x, s * 0.36)]), col)
    else:
        c.fill(poly([(x - s * 0.2, s * 0.4), (x + s * 0.2, s * 0.4), (x, s * 0.64)]), col)


def refresh(c, col):
    s = c.w
    c.fill(arc_ring(s / 2, s / 2, s * 0.3, s * 0.08, 20, 300), col)
    c.fill(poly([(s * 0.62, s * 0.1), (s * 0.84, s * 0.3), (s * 0.58, s * 0.38)]), col)


def landing(c, col):
    s = c.w
    c.fill(circle(s / 2, s / 2, s / 2 - 1), col)
    c.fill(union(line(s * 0.3, s * 0.5, s * 0.68, s * 0.5, s * 0.09), line(s * 0.5, s * 0.32, s * 0.7, s * 0.5, s * 0.09),
                 line(s * 0.5, s * 0.68, s * 0.7, s * 0.5, s * 0.09)), WHITE)


def main():
    pair("main_min_btn", minimise, normal=WHITE, other=(0xFF, 0xD8, 0xCC))
    pair("main_close_btn", close, normal=WHITE, other=(0xFF, 0xD8, 0xCC))
    pair("main_setting_btn", gear, normal=GREY, other=RED)
    pair("connected_control_screen_full_btn", full_screen, normal=DARK, other=RED)
    pair("connected_control_cancel_full_btn", cancel_full, normal=DARK, other=RED)
    pair("connected_shortcut", shortcut, normal=DARK, other=RED)
    pair("connected_cut", disconnect, normal=DARK, other=RED)
    pair("connected_share_button_btn", share_button, size=(180, 48), normal=RED, other=DEEP)
    pair("connected_share_pause", share_pause, size=(48, 48))
    pair("connected_share_play", share_play, size=(48, 48))
    pair("connected_share_stop", share_stop, size=(48, 48))
    pair("connected_select_mirror", select_mirror, size=(20, 20), normal=GREY, other=RED, suffix=("_normal", "_hover"))
    pair("connected_doc_btn", doc, normal=GREY, other=RED)
    pair("win_pen", pen, normal=GREY, other=RED)
    pair("connected_group_btn", group, normal=GREY, other=RED)
    pair("connected_volume_btn", speaker, normal=GREY, other=RED)
    pair("mute_volume_btn", lambda c, col: speaker(c, col, True), normal=GREY, other=RED)
    pair("devices_expansion_btn", expansion, size=(180, 32), normal=GREY, other=RED)
    pair("devices_expansion_btn", lambda c, col: expansion(c, col, True), size=(180, 32), normal=GREY, other=RED,
         suffix=("_check_normal", "_check_pressed"))
    pair("devices_refresh_btn", refresh, size=(32, 32), normal=GREY, other=RED)
    pair("main_landing_btn", landing, size=(30, 30))
    c = Canvas(40, 40)
    camera(c, RED)
    c.save("ic_camera_open")
    c = Canvas(40, 40)
    camera(c, DARK, True)
    c.save("ic_camera_close")
    c = Canvas(40, 40)
    camera(c, (0xCC, 0xCC, 0xCC), True)
    c.save("ic_camera_disable")
    c = Canvas(24, 18)
    c.fill(union(box(2, 12, 6, 17, 1), box(9, 8, 13, 17, 1), box(16, 3, 20, 17, 1)), RED)
    c.save("connected_signal_high")
    c = Canvas(34, 34)
    c.fill(ring(17, 17, 13, 2.5), GREY).fill(line(17, 15, 17, 24, 3), GREY).fill(circle(17, 10, 2), GREY)
    c.save("main_setting_support_bg")
    # The TV frame behind the connected page's state text.
    c = Canvas(240, 170)
    c.fill(box(4, 4, 236, 146, 10), (0x33, 0x33, 0x33)).fill(box(12, 12, 228, 138, 4), LIGHT)
    c.fill(box(100, 146, 140, 158), (0x55, 0x55, 0x55)).fill(box(70, 156, 170, 164, 4), (0x55, 0x55, 0x55))
    c.save("connected_share_tv_screen_bg")
    c = Canvas(56, 180)
    c.fill(box(3, 3, 53, 177, 10), (0, 0, 0), 0.12).fill(box(4, 4, 52, 176, 9), WHITE)
    c.save("connected_volume_background")
    c = Canvas(154, 109)
    c.fill(box(22, 20, 132, 88, 10), (0xDD, 0xDD, 0xDD)).fill(box(30, 28, 124, 80, 5), WHITE)
    c.fill(ring(77, 54, 14, 4), (0xCC, 0xCC, 0xCC)).fill(line(87, 64, 97, 74, 5), (0xCC, 0xCC, 0xCC))
    c.save("history_empty")
    finding_gif("main_finding.gif", 150, 150, 12)
    app_icon()


def app_icon():
    """The program's icon (tray and windows): a screen sending waves, white on the brand red."""
    c = Canvas(64, 64)
    c.fill(box(2, 2, 62, 62, 14), RED)
    c.fill(minus(box(12, 18, 44, 42, 4), box(16, 22, 40, 38, 1.5)), WHITE)
    c.fill(box(24, 42, 32, 47), WHITE).fill(box(18, 46, 38, 50, 2), WHITE)
    for r in (8, 14):
        c.fill(arc_ring(44, 20, r, 3, -90, 0), WHITE)
    c.save("icon")


def finding_gif(path, w, h, frames):
    """Rings that grow from the middle and fade, over a small receiver mark."""
    palette = [tuple(int(round(WHITE[k] + (RED[k] - WHITE[k]) * i / 255)) for k in range(3)) for i in range(256)]
    images = []
    for f in range(frames):
        c = Canvas(w, h, WHITE)
        for k in range(3):
            phase = ((f / frames) + k / 3) % 1.0
            r = 18 + phase * 52
            c.fill(ring(w / 2, h / 2, r, 3), RED, alpha=(1 - phase) * 0.8)
        c.fill(box(w / 2 - 14, h / 2 - 10, w / 2 + 14, h / 2 + 8, 3), RED)
        c.fill(box(w / 2 - 11, h / 2 - 7, w / 2 + 11, h / 2 + 5, 1), WHITE)
        c.fill(box(w / 2 - 6, h / 2 + 10, w / 2 + 6, h / 2 + 12, 1), RED)
        idx = []
        for i in range(0, len(c.px), 4):
            # Distance from white towards red, read off the green channel.
            g = c.px[i + 1]
            idx.append(max(0, min(255, int(round((WHITE[1] - g) * 255 / (WHITE[1] - RED[1]))))))
        images.append(idx)
    write_gif(path, w, h, palette, images, delay_cs=8)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the annotation bars' and the floating ball's pictures (run from this
folder; the PNGs are committed under icon_slices/).

Bar buttons, 120 x 120 (shown at 60 x 60), on a transparent ground; each
"_on" picture shows the same glyph on an opaque light grey (216, 216, 216) square:
  btn_draw            a grey pencil with a blue tip
  btn_pen_color1..8   the same pencil with its tip in the pen's colour
  btn_erser_center / btn_eraser_center_on   a pink and grey eraser with two crumbs
  btn_last, btn_next  a dark grey curved arrow, to the left and to the right
  btn_save            a blue-grey floppy disk
  btn_close           a thin red cross
  btn_desktop_pen     the ball: a white pencil on a grey disc
Eraser bar, 80 x 76 (shown at 40 x 38):
  btn_eraser          a grey eraser with two crumbs
  btn_clear           a grey brush
Pen-style panel:
  btn_color_1..8      a 144 x 144 disc of the pen's colour (the white one outlined in grey);
                      "_on": a 96 x 96 disc of the colour inside a light-blue ring
  btn_width_1..3      a 208 x 34 grey bar with round ends, 10, 14 and 16 px thick;
                      "_on": the same with a light-blue rounded outline
Canvas cursors:
  cursor/<colour>.png a 60 x 60 grey pencil whose tip has the pen's colour
  erser.png           an 80 x 80 pink and white eraser

Older pen dialog, draw window and right-edge strip (older/, served under :/res/):
  pen_off / pen_on                 a white / light-blue pencil, 80 x 80
  clear / clear_pressed            a white / light-blue waste bin, 80 x 80
  save / save_pressed              a white / light-blue floppy disk, 80 x 80
  pen_close / pen_close_pressed    a white / light-blue downward chevron, 80 x 80
  move_draw / move_draw_pressed    four white / light-blue arrows, 80 x 80
  Point_10 .. Point_60             a white dot, 100 x 58, growing with the width
  pencil2                          a 24 x 24 pencil cursor, its point at (0, 17)
  open                             the ball's grey disc with a white pencil, 104 x 104
  icon_right_panel_pen             a white pencil, 150 x 160
  icon_delete / _pressed           a white / light-blue waste bin, 150 x 160
  icon_arrow_left                  a white left chevron on a dark tab, 90 x 198
  icon_arrow_right / _pressed      a white / light-blue right chevron, 150 x 160

The shape helpers are the shared ones (../picturekit.py).
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from picturekit import Canvas, circle, minus, polygon, ring, rounded_polygon, rounded_rect, segment, union  # noqa: E402

OUT = os.path.join(HERE, "icon_slices")
ON_GROUND = (216, 216, 216, 255)

PALETTE = [(255, 255, 255), (18, 68, 235), (255, 254, 0), (81, 225, 10),
           (0, 0, 0), (255, 0, 0), (21, 245, 250), (235, 30, 235)]


def rgb(c, a=255):
    return (c[0], c[1], c[2], a)


def save(canvas, name):
    canvas.save(os.path.join(OUT, name))


def both(name_normal, name_on, w, h, draw):
    c = Canvas(w, h)
    draw(c)
    save(c, name_normal)
    c = Canvas(w, h)
    c.fill(rounded_rect(0, 0, w, h, 0), ON_GROUND)
    draw(c)
    save(c, name_on)


def rotated_rect(cx, cy, length, width, angle):
    # A rectangle of that length along the angle, centred on (cx, cy).
    ux, uy = math.cos(angle), math.sin(angle)
    vx, vy = -uy, ux
    hl, hw = length / 2, width / 2
    return [(cx + ux * hl + vx * hw, cy + uy * hl + vy * hw), (cx - ux * hl + vx * hw, cy - uy * hl + vy * hw),
            (cx - ux * hl - vx * hw, cy - uy * hl - vy * hw), (cx + ux * hl - vx * hw, cy + uy * hl - vy * hw)]


def pencil(c, body, tip, scale=1.0, ox=0.0, oy=0.0, outline=None):
    # A pencil from the upper right to the lower left, its point at (32, 88).
    def p(x, y):
        return (ox + x * scale, oy + y * scale)
    bx0, by0 = p(86, 34)
    bx1, by1 = p(48, 72)
    hw = 10 * scale
    if outline:
        c.fill(segment(bx0, by0, bx1, by1, hw + 2.5 * scale), outline)
    c.fill(segment(bx0, by0, bx1, by1, hw), body)
    # the cap at the upper end
    c.fill(segment(*p(90, 30), *p(82, 38), hw), (body[0] * 3 // 4, body[1] * 3 // 4, body[2] * 3 // 4, 255))
    # the sharpened cone and its coloured point
    cone = polygon([p(55, 79), p(41, 65), p(30, 90)])
    if outline:
        c.fill(rounded_polygon([p(57, 81), p(39, 63), p(27, 93)], 1.0), outline)
    c.fill(cone, (226, 200, 160, 255))
    c.fill(polygon([p(41.5, 83), p(36.5, 78), p(30, 90)]), tip)
    c.fill(polygon([p(55, 79), p(41, 65), p(43.5, 62.5), p(57.5, 76.5)]), tip)


def draw_buttons():
    def draw(c):
        pencil(c, (142, 142, 142, 255), rgb(PALETTE[1]))
    both("btn_draw.png", "btn_draw_on.png", 120, 120, draw)
    for n, colour in enumerate(PALETTE, start=1):
        # A thin dark rim keeps a white or yellow point visible on the pale ground.
        def draw(c, colour=colour):
            pencil(c, (142, 142, 142, 255), rgb(colour), outline=(90, 90, 90, 255))
        both("btn_pen_color%d.png" % n, "btn_pen_color%d_on.png" % n, 120, 120, draw)


def eraser(c, w, h, pink, grey):
    # A block tilted by 40 degrees, its lower left half pink, its upper right
    # half grey, and two crumbs below it.
    s = w / 120.0
    angle = -math.radians(40)
    cx, cy = 58 * s, 52 * s
    ux, uy = math.cos(angle), math.sin(angle)
    block = rounded_polygon(rotated_rect(cx, cy, 74 * s, 36 * s, angle), 4 * s)
    upper = lambda x, y: -((x - cx) * ux + (y - cy) * uy)  # negative on the upper right side
    c.fill(block, grey)
    c.fill(minus(block, upper), pink)
    c.fill(circle(44 * s, 94 * s, 5 * s), grey)
    c.fill(circle(62 * s, 100 * s, 3.5 * s), grey)


def eraser_buttons():
    both("btn_erser_center.png", "btn_eraser_center_on.png", 120, 120,
         lambda c: eraser(c, 120, 120, (253, 118, 166, 255), (142, 142, 142, 255)))
    both("btn_eraser.png", "btn_eraser_on.png", 80, 76,
         lambda c: eraser(c, 80, 76, (120, 120, 120, 255), (160, 160, 160, 255)))

    def brush(c):
        s = 80 / 120.0
        grey = (130, 130, 130, 255)
        # handle, ferrule and a fan of bristles pointing down to the left
        c.fill(segment(92 * s, 18 * s, 66 * s, 50 * s, 6 * s), grey)
        c.fill(rounded_polygon(rotated_rect(60 * s, 57 * s, 16 * s, 34 * s, math.radians(-51)), 3 * s), (100, 100, 100, 255))
        bristles = polygon([(64 * s, 70 * s), (46 * s, 48 * s), (20 * s, 74 * s), (14 * s, 102 * s), (40 * s, 96 * s)])
        c.fill(bristles, (165, 165, 165, 255))
        for t in (0.3, 0.55, 0.8):
            x0, y0 = 55 * s, 59 * s
            x1, y1 = (20 + (40 - 20) * t) * s, (74 + (96 - 74) * t) * s
            c.fill(segment(x0, y0, x1, y1, 1.2 * s), (120, 120, 120, 255))
    both("btn_clear.png", "btn_clear_on.png", 80, 76, brush)


def arrow(c, mirror):
    grey = (105, 105, 114, 255)

    def m(x, y):
        return (120 - x, y) if mirror else (x, y)
    # the upper half of a ring, open below, with a head at its left end
    cx, cy, r = 64, 66, 28
    arc = minus(ring(*m(cx, cy), r, 5.5), rounded_rect(0, cy, 120, 120, 0))
    c.fill(arc, grey)
    c.fill(segment(*m(cx + r, cy), *m(cx + r, cy + 16), 5.5), grey)
    c.fill(polygon([m(cx - r - 16, cy - 2), m(cx - r + 16, cy - 2), m(cx - r, cy + 18)]), grey)


def arrow_buttons():
    both("btn_last.png", "btn_last_on.png", 120, 120, lambda c: arrow(c, False))
    both("btn_next.png", "btn_next_on.png", 120, 120, lambda c: arrow(c, True))


def save_button():
    body = (97, 118, 124, 255)

    def draw(c):
        c.fill(rounded_polygon([(28, 26), (82, 26), (94, 38), (94, 94), (28, 94)], 5), body)
        c.fill(rounded_rect(42, 30, 76, 50, 2), (235, 240, 241, 255))
        c.fill(rounded_rect(64, 33, 72, 47, 1), body)
        c.fill(rounded_rect(38, 62, 84, 90, 3), (235, 240, 241, 255))
        c.fill(rounded_rect(44, 70, 78, 73, 1), (180, 190, 193, 255))
        c.fill(rounded_rect(44, 78, 70, 81, 1), (180, 190, 193, 255))
    both("btn_save.png", "btn_save_on.png", 120, 120, draw)


def close_button():
    red = (203, 64, 53, 255)

    def draw(c):
        c.fill(union(segment(40, 40, 80, 80, 2.5), segment(80, 40, 40, 80, 2.5)), red)
    both("btn_close.png", "btn_close_on.png", 120, 120, draw)


def ball():
    c = Canvas(120, 120)
    c.fill(circle(60, 60, 58), (110, 110, 110, 235))
    c.fill(ring(60, 60, 57, 1.5), (150, 150, 150, 255))
    pencil(c, (255, 255, 255, 255), (255, 255, 255, 255), scale=0.72, ox=17, oy=17)
    save(c, "btn_desktop_pen.png")


LIGHT_BLUE = (92, 172, 238, 255)
CURSOR_NAMES = ["white", "blue", "yellow", "green", "black", "red", "light blue", "purple"]


def colour_buttons():
    for n, colour in enumerate(PALETTE, start=1):
        c = Canvas(144, 144)
        if colour == (255, 255, 255):
            c.fill(circle(72, 72, 70), (170, 170, 170, 255))
            c.fill(circle(72, 72, 67), rgb(colour))
        else:
            c.fill(circle(72, 72, 70), rgb(colour))
        save(c, "btn_color_%d.png" % n)
        c = Canvas(96, 96)
        c.fill(ring(48, 48, 44, 3), LIGHT_BLUE)
        if colour == (255, 255, 255):
            c.fill(circle(48, 48, 36), (170, 170, 170, 255))
            c.fill(circle(48, 48, 34), rgb(colour))
        else:
            c.fill(circle(48, 48, 36), rgb(colour))
        save(c, "btn_color_%d_on.png" % n)


def width_buttons():
    for n, thick in enumerate((10, 14, 16), start=1):
        for on in (False, True):
            c = Canvas(208, 34)
            if on:
                c.fill(minus(rounded_rect(1, 1, 207, 33, 8), rounded_rect(3.5, 3.5, 204.5, 30.5, 6)), LIGHT_BLUE)
            c.fill(segment(22, 17, 186, 17, thick / 2), (151, 151, 151, 255))
            save(c, "btn_width_%d%s.png" % (n, "_on" if on else ""))


def cursors():
    os.makedirs(os.path.join(OUT, "cursor"), exist_ok=True)
    for name, colour in zip(CURSOR_NAMES, PALETTE):
        c = Canvas(60, 60)
        # The pencil's point at the lower left, where the cursor's hot spot lies.
        pencil(c, (128, 128, 128, 255), rgb(colour), scale=0.5, ox=-6, oy=6, outline=(70, 70, 70, 255))
        save(c, "cursor/%s.png" % name)
    c = Canvas(80, 80)
    angle = -math.radians(40)
    block = rounded_polygon(rotated_rect(40, 40, 64, 32, angle), 4)
    ux, uy = math.cos(angle), math.sin(angle)
    upper = lambda x, y: -((x - 40) * ux + (y - 40) * uy)
    c.fill(rounded_polygon(rotated_rect(40, 40, 68, 36, angle), 5), (120, 120, 120, 255))
    c.fill(block, (255, 255, 255, 255))
    c.fill(minus(block, upper), (253, 118, 166, 255))
    save(c, "erser.png")


OLDER = os.path.join(HERE, "older")
WHITE = (255, 255, 255, 255)
PRESSED = (120, 190, 250, 255)


def save_older(canvas, name):
    os.makedirs(OLDER, exist_ok=True)
    canvas.save(os.path.join(OLDER, name))


def bin_glyph(c, w, h, colour):
    # A waste bin centred in the picture: lid, handle and a body with three slots.
    s = min(w, h) / 80.0
    ox, oy = (w - 80 * s) / 2, (h - 80 * s) / 2

    def p(x, y):
        return (ox + x * s, oy + y * s)
    c.fill(rounded_rect(*p(22, 20), *p(58, 25), 1.5 * s), colour)
    c.fill(minus(rounded_rect(*p(33, 14), *p(47, 21), 2 * s), rounded_rect(*p(36, 17), *p(44, 21), 0)), colour)
    body = rounded_polygon([p(25, 29), p(55, 29), p(52, 66), p(28, 66)], 2.5 * s)
    slots = union(*[rounded_rect(*p(x, 35), *p(x + 3, 60), 1.5 * s) for x in (32, 38.5, 45)])
    c.fill(minus(body, slots), colour)


def floppy_glyph(c, colour):
    c.fill(minus(rounded_polygon([(16, 14), (56, 14), (66, 24), (66, 66), (16, 66)], 4),
                 union(rounded_rect(26, 18, 52, 32, 1.5), rounded_rect(24, 44, 58, 62, 2))), colour)
    c.fill(rounded_rect(44, 20, 49, 30, 1), colour)


def chevron(c, points, half_width, colour):
    (ax, ay), (bx, by), (cx, cy) = points
    c.fill(union(segment(ax, ay, bx, by, half_width), segment(bx, by, cx, cy, half_width)), colour)


def move_glyph(c, colour):
    c.fill(union(segment(40, 16, 40, 64, 2.5), segment(16, 40, 64, 40, 2.5)), colour)
    for tip, a, b in (((40, 10), (32, 20), (48, 20)), ((40, 70), (32, 60), (48, 60)),
                      ((10, 40), (20, 32), (20, 48)), ((70, 40), (60, 32), (60, 48))):
        c.fill(polygon([tip, a, b]), colour)


def older_pictures():
    for name, colour in (("", WHITE), ("_pressed", PRESSED)):
        c = Canvas(80, 80)
        bin_glyph(c, 80, 80, colour)
        save_older(c, "clear%s.png" % name)
        c = Canvas(80, 80)
        floppy_glyph(c, colour)
        save_older(c, "save%s.png" % name)
        c = Canvas(80, 80)
        chevron(c, [(24, 32), (40, 48), (56, 32)], 3.5, colour)
        save_older(c, "pen_close%s.png" % name)
        c = Canvas(80, 80)
        move_glyph(c, colour)
        save_older(c, "move_draw%s.png" % name)
        c = Canvas(150, 160)
        bin_glyph(c, 150, 160, colour)
        save_older(c, "icon_delete%s.png" % name)
        c = Canvas(150, 160)
        chevron(c, [(62, 52), (90, 80), (62, 108)], 5, colour)
        save_older(c, "icon_arrow_right%s.png" % name)
    for name, colour in (("pen_off.png", WHITE), ("pen_on.png", PRESSED)):
        c = Canvas(80, 80)
        pencil(c, colour, colour, scale=0.62, ox=3, oy=3)
        save_older(c, name)
    # Size buttons are stretched over a wide cell: the dot is drawn for that shape.
    for name, width in (("Point_10.png", 3), ("Point_20.png", 7), ("Point_40.png", 13),
                        ("Point_50.png", 16), ("Point_60.png", 20)):
        c = Canvas(100, 58)
        c.fill(circle(50, 29, 3 + width * 0.9), WHITE)
        save_older(c, name)
    c = Canvas(24, 24)
    pencil(c, (128, 128, 128, 255), (255, 0, 0, 255), scale=0.25, ox=-7.5, oy=-5.5, outline=(40, 40, 40, 255))
    save_older(c, "pencil2.png")
    c = Canvas(104, 104)
    c.fill(circle(52, 52, 50), (110, 110, 110, 235))
    pencil(c, WHITE, WHITE, scale=0.62, ox=15, oy=15)
    save_older(c, "open.png")
    c = Canvas(150, 160)
    pencil(c, WHITE, WHITE, scale=0.9, ox=21, oy=26)
    save_older(c, "icon_right_panel_pen.png")
    # On a dark tab, so that it shows on a light desktop too.
    c = Canvas(90, 198)
    c.fill(rounded_rect(4, 40, 90, 158, 14), (70, 70, 70, 170))
    chevron(c, [(56, 71), (34, 99), (56, 127)], 5, WHITE)
    save_older(c, "icon_arrow_left.png")


PICTURES = [draw_buttons, eraser_buttons, arrow_buttons, save_button, close_button, ball,
            colour_buttons, width_buttons, cursors, older_pictures]

if __name__ == "__main__":
    # Names of the drawing functions to run again, or none for all of them.
    import sys
    os.makedirs(OUT, exist_ok=True)
    for draw in PICTURES:
        if len(sys.argv) < 2 or draw.__name__ in sys.argv[1:]:
            draw()

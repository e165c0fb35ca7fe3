#!/usr/bin/env python3
"""Draws the dialogs' pictures (run from this folder; the PNGs are committed).

dialog_close_btn_normal.png / _pressed.png  the close button, a grey cross and,
    under the pointer, a red one on a pale disc (40 x 40, shown at about 26 x 26)
dialog_change_name_rename_picture.png       the change-name dialog's picture: a
    name card with a head and a pencil (216 x 152, shown at about 108 x 76)
dailog_password_error.png                    the password dialog's error picture:
    a padlock with a red warning sign (204 x 192)
loading.png                                  the spinner: twelve dots fading round
    a circle (128 x 128)
main_close_btn_normal.png / _pressed.png     the close box of a coloured title strip,
    a white cross on a transparent ground and, under the pointer, on a round darker
    ground (52 x 52, shown at about 26 x 26)

Shapes are signed distances; each pixel is sampled 4 x 4 times for smooth edges.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from picturekit import (Canvas, circle, hexcolour, minus, png, polygon, ring, rounded_polygon,  # noqa: E402
                        rounded_rect, segment, union)

RED = "#DC4B29"


def close_buttons():
    cross = union(segment(13, 13, 27, 27, 1.6), segment(27, 13, 13, 27, 1.6))
    c = Canvas(40, 40)
    c.fill(cross, hexcolour("#AAAAAA"))
    c.save("dialog_close_btn_normal.png")
    c = Canvas(40, 40)
    c.fill(circle(20, 20, 17), hexcolour("#FBE4DE"))
    c.fill(cross, hexcolour(RED))
    c.save("dialog_close_btn_pressed.png")


def rename_picture():
    c = Canvas(216, 152)
    # The card with a shadow, a red band and a head with shoulders.
    c.fill(rounded_rect(30, 26, 178, 132, 12), hexcolour("#000000", 28))
    c.fill(rounded_rect(26, 20, 174, 126, 12), hexcolour("#FFFFFF"))
    c.fill(minus(rounded_rect(26, 20, 174, 126, 12), rounded_rect(29, 23, 171, 123, 10)), hexcolour("#E6E6E6"))
    c.fill(rounded_rect(26, 20, 174, 44, 12), hexcolour(RED))
    c.fill(rounded_rect(26, 32, 174, 44, 0), hexcolour(RED))
    c.fill(circle(100, 32, 5), hexcolour("#FFFFFF"))
    c.fill(circle(68, 74, 14), hexcolour("#F2B8A8"))
    c.fill(minus(circle(68, 112, 24), rounded_rect(30, 106, 110, 160, 0)), hexcolour("#F2B8A8"))
    c.fill(rounded_rect(100, 64, 158, 72, 4), hexcolour("#CFCFCF"))
    c.fill(rounded_rect(100, 82, 146, 90, 4), hexcolour("#E0E0E0"))
    # The pencil across the card's corner.
    ax, ay, bx, by = 196, 66, 142, 126
    c.fill(segment(ax, ay, bx + 9, by - 10, 8), hexcolour("#F0A23B"))
    c.fill(segment(ax, ay, ax - 6, ay + 6.7, 8.2), hexcolour("#B8B8B8"))
    c.fill(segment(ax + 2, ay - 2.2, ax + 1, ay - 1.1, 8.5), hexcolour(RED))
    tip = polygon([(bx + 15, by - 4), (bx + 3, by - 17), (bx - 2, by + 4)])
    c.fill(tip, hexcolour("#F5D9B5"))
    c.fill(polygon([(bx + 4.5, by - 1.5), (bx + 0.5, by - 5.8), (bx - 2, by + 4)]), hexcolour("#444444"))
    c.save("dialog_change_name_rename_picture.png")


def password_error():
    c = Canvas(204, 192)
    # Shackle, body, keyhole.
    c.fill(minus(ring(90, 70, 38, 8), rounded_rect(0, 74, 204, 192, 0)), hexcolour("#9A9A9A"))
    c.fill(rounded_rect(44, 72, 136, 80, 0), hexcolour("#9A9A9A"))
    c.fill(segment(52, 70, 52, 86, 8), hexcolour("#9A9A9A"))
    c.fill(segment(128, 70, 128, 86, 8), hexcolour("#9A9A9A"))
    c.fill(rounded_rect(30, 84, 150, 170, 14), hexcolour("#C9C9C9"))
    c.fill(rounded_rect(30, 84, 150, 100, 8), hexcolour("#D8D8D8"))
    c.fill(union(circle(90, 118, 11), segment(90, 120, 90, 146, 5)), hexcolour("#7A7A7A"))
    # The warning sign over the lock's lower right corner.
    tri = [(158, 100), (200, 178), (116, 178)]
    c.fill(rounded_polygon(tri, 8), hexcolour("#FFFFFF"))
    c.fill(rounded_polygon([(158, 110), (192, 172), (124, 172)], 6), hexcolour(RED))
    c.fill(segment(158, 128, 158, 152, 4.5), hexcolour("#FFFFFF"))
    c.fill(circle(158, 163, 4.8), hexcolour("#FFFFFF"))
    c.save("dailog_password_error.png")


def loading():
    c = Canvas(128, 128)
    for i in range(12):
        angle = -math.pi / 2 + i * math.pi / 6
        x, y = 64 + 46 * math.cos(angle), 64 + 46 * math.sin(angle)
        r = 6 + 4 * i / 11
        alpha = int(40 + 215 * i / 11)
        c.fill(circle(x, y, r), hexcolour(RED, alpha), (x - r - 1, y - r - 1, x + r + 1, y + r + 1))
    c.save("loading.png")


# The title-strip close box, drawn with its own stroke coverage.
MAIN_CLOSE_SIZE = 52


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def coverage(d, half_width):
    """Anti-aliased coverage of a stroke of the given half width at distance d."""
    return max(0.0, min(1.0, half_width + 0.5 - d))


def draw_main_close(with_ground):
    pixels = []
    c = (MAIN_CLOSE_SIZE - 1) / 2.0
    arm = MAIN_CLOSE_SIZE * 0.2
    for y in range(MAIN_CLOSE_SIZE):
        for x in range(MAIN_CLOSE_SIZE):
            # Four samples a pixel for smoother edges.
            cross = ground = 0.0
            for sy in (0.25, 0.75):
                for sx in (0.25, 0.75):
                    px, py = x + sx - 0.5, y + sy - 0.5
                    d = min(distance_to_segment(px, py, c - arm, c - arm, c + arm, c + arm),
                            distance_to_segment(px, py, c - arm, c + arm, c + arm, c - arm))
                    cross += coverage(d, 2.2) / 4
                    ground += coverage(math.hypot(px - c, py - c), MAIN_CLOSE_SIZE * 0.46) / 4
            if with_ground:
                # White cross over a deep red disc (#B23A1E).
                a = ground
                r = 0xB2 * (1 - cross) + 255 * cross
                g = 0x3A * (1 - cross) + 255 * cross
                b = 0x1E * (1 - cross) + 255 * cross
                alpha = max(a, cross)
                pixels += [int(r + 0.5), int(g + 0.5), int(b + 0.5), int(alpha * 255 + 0.5)]
            else:
                pixels += [255, 255, 255, int(cross * 255 + 0.5)]
    return pixels


def main_close_buttons():
    png("main_close_btn_normal.png", MAIN_CLOSE_SIZE, MAIN_CLOSE_SIZE, draw_main_close(False))
    png("main_close_btn_pressed.png", MAIN_CLOSE_SIZE, MAIN_CLOSE_SIZE, draw_main_close(True))


if __name__ == "__main__":
    close_buttons()
    rename_picture()
    password_error()
    loading()
    main_close_buttons()

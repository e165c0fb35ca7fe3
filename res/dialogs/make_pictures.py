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
import struct
import zlib

SS = 4  # samples per pixel side


def png(path, width, height, pixels):
    rows = b"".join(b"\x00" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


def hexcolour(h, a=255):
    h = h.lstrip("#")
    return (int(h[0:2], 16), int(h[2:4], 16), int(h[4:6], 16), a)


# Signed distance functions: negative inside.
def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, half_width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - half_width


def rounded_rect(x0, y0, x1, y1, radius):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def d(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - radius
    return d


def segment(ax, ay, bx, by, half_width):
    def d(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) - half_width
    return d


def polygon(points):
    def d(x, y):
        inside = False
        best = float("inf")
        n = len(points)
        for i in range(n):
            (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
            best = min(best, segment(ax, ay, bx, by, 0)(x, y))
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -best if inside else best
    return d


def rounded_polygon(points, radius):
    # An inset polygon grown back by the radius: the corners come out round.
    cx = sum(p[0] for p in points) / len(points)
    cy = sum(p[1] for p in points) / len(points)
    inner = []
    for px, py in points:
        vx, vy = cx - px, cy - py
        length = math.hypot(vx, vy)
        inner.append((px + vx / length * radius * 2, py + vy / length * radius * 2))
    core = polygon(inner)
    return lambda x, y: core(x, y) - radius


def minus(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.px = [0.0] * (width * height * 4)  # premultiplied floats

    def fill(self, shape, colour, bounds=None):
        r, g, b, a = colour
        x0, y0, x1, y1 = bounds or (0, 0, self.width, self.height)
        for y in range(max(0, int(y0)), min(self.height, int(math.ceil(y1)))):
            for x in range(max(0, int(x0)), min(self.width, int(math.ceil(x1)))):
                hits = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if shape(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS) < 0:
                            hits += 1
                if not hits:
                    continue
                cover = hits / (SS * SS) * a / 255.0
                i = (y * self.width + x) * 4
                p = self.px
                p[i] = r * cover + p[i] * (1 - cover)
                p[i + 1] = g * cover + p[i + 1] * (1 - cover)
                p[i + 2] = b * cover + p[i + 2] * (1 - cover)
                p[i + 3] = 255 * cover + p[i + 3] * (1 - cover)

    def save(self, path):
        out = []
        for i in range(0, len(self.px), 4):
            a = self.px[i + 3]
            if a <= 0:
                out += [0, 0, 0, 0]
                continue
            out += [min(255, round(self.px[i] * 255 / a)), min(255, round(self.px[i + 1] * 255 / a)),
                    min(255, round(self.px[i + 2] * 255 / a)), min(255, round(a))]
        png(path, self.width, self.height, out)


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

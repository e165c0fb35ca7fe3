#!/usr/bin/env python3
"""Draws the dialogs' pictures (run from this folder; the PNGs are committed).

main_close_btn_normal.png: the close box of a coloured title strip, a white
cross on a transparent ground, 52 x 52 pixels (shown at about 26 x 26).
main_close_btn_pressed.png: the same cross on a round, darker ground, for
the pointer over it.
"""
import math
import struct
import zlib

SIZE = 52


def png(path, width, height, pixels):
    rows = b"".join(b"\x00" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def coverage(d, half_width):
    """Anti-aliased coverage of a stroke of the given half width at distance d."""
    return max(0.0, min(1.0, half_width + 0.5 - d))


def draw(with_ground):
    pixels = []
    c = (SIZE - 1) / 2.0
    arm = SIZE * 0.2
    for y in range(SIZE):
        for x in range(SIZE):
            # Four samples a pixel for smoother edges.
            cross = ground = 0.0
            for sy in (0.25, 0.75):
                for sx in (0.25, 0.75):
                    px, py = x + sx - 0.5, y + sy - 0.5
                    d = min(distance_to_segment(px, py, c - arm, c - arm, c + arm, c + arm),
                            distance_to_segment(px, py, c - arm, c + arm, c + arm, c - arm))
                    cross += coverage(d, 2.2) / 4
                    ground += coverage(math.hypot(px - c, py - c), SIZE * 0.46) / 4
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


png("main_close_btn_normal.png", SIZE, SIZE, draw(False))
png("main_close_btn_pressed.png", SIZE, SIZE, draw(True))

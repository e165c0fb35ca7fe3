#!/usr/bin/env python3
"""Draws the about box's product logo (run from this folder; the PNG is committed).

abtout_dialog_logo.png  192 x 192, shown at about 96 x 96: a blue tile with a
    white screen on a stand and the casting waves rising from its lower left corner.
Each pixel is sampled 4 x 4 times against signed distances for smooth edges.
"""
import math
import struct
import zlib

N = 192
SS = 4


def write_png(path, w, h, rgba):
    raw = b"".join(b"\x00" + bytes(rgba[y * w * 4:(y + 1) * w * 4]) for y in range(h))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def box(cx, cy, hx, hy, r):
    def d(x, y):
        qx, qy = abs(x - cx) - hx + r, abs(y - cy) - hy + r
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return d


def arc(cx, cy, radius, width):
    # The quarter ring above and to the right of (cx, cy), with round ends.
    def d(x, y):
        a = math.atan2(cy - y, x - cx)
        if 0 <= a <= math.pi / 2:
            return abs(math.hypot(x - cx, y - cy) - radius) - width / 2
        ends = [(cx + radius, cy), (cx, cy - radius)]
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - width / 2
    return d


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def cover(shape, x, y):
    n = 0
    for sy in range(SS):
        for sx in range(SS):
            if shape(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS) < 0:
                n += 1
    return n / (SS * SS)


tile = box(96, 96, 92, 92, 40)
screen_out = box(96, 84, 58, 42, 10)
screen_in = box(96, 84, 48, 32, 4)
frame = lambda x, y: max(screen_out(x, y), -screen_in(x, y))
stand = lambda x, y: min(box(96, 134, 6, 10, 2)(x, y), box(96, 146, 26, 5, 5)(x, y))
cx, cy = 58, 110
waves = [disc(cx + 4, cy - 4, 6), arc(cx, cy, 22, 8), arc(cx, cy, 40, 8)]
white = lambda x, y: min([frame(x, y), stand(x, y)] + [w(x, y) for w in waves])

top, bottom = (0x1B, 0x89, 0xCA), (0x10, 0x77, 0xB5)
px = bytearray(N * N * 4)
for y in range(N):
    t = y / (N - 1)
    base = [round(top[i] + (bottom[i] - top[i]) * t) for i in range(3)]
    for x in range(N):
        a = cover(tile, x, y)
        if a == 0:
            continue
        w = cover(white, x, y)
        rgb = [round(base[i] * (1 - w) + 255 * w) for i in range(3)]
        i = (y * N + x) * 4
        px[i:i + 4] = bytes(rgb + [round(255 * a)])
write_png("abtout_dialog_logo.png", N, N, px)

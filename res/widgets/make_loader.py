#!/usr/bin/env python3
"""Draws the loading strip's picture (run from this folder; the GIF is committed).

loader.gif  the loading strip's turning picture: twelve dots round a circle, the
    brightest one moving on a step per frame, the ones behind it fading (48 x 48,
    12 frames, 80 ms each). The dots go from the house blue to white over a
    transparent ground, so the picture reads on the dark strips it sits on.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from picturekit import write_gif  # noqa: E402

W = H = 48
FRAMES = 12
DOTS = 12
BLUE = (0x1B, 0x89, 0xCA)
WHITE = (0xFF, 0xFF, 0xFF)
SS = 4  # samples per pixel side


def coverage(px, py, cx, cy, r):
    inside = 0
    for sy in range(SS):
        for sx in range(SS):
            x = px + (sx + 0.5) / SS
            y = py + (sy + 0.5) / SS
            inside += (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside / (SS * SS)


def frame(f):
    # Index 0 is transparent; 1..255 run from blue to white.
    idx = [0] * (W * H)
    for d in range(DOTS):
        angle = 2 * math.pi * d / DOTS - math.pi / 2
        cx = W / 2 + 17 * math.cos(angle)
        cy = H / 2 + 17 * math.sin(angle)
        age = (f - d) % DOTS  # 0: the leading dot
        level = 1.0 - age / DOTS
        r = 3.0 + 1.6 * level
        for py in range(int(cy - r) - 1, int(cy + r) + 2):
            for px in range(int(cx - r) - 1, int(cx + r) + 2):
                if 0 <= px < W and 0 <= py < H and coverage(px, py, cx, cy, r) >= 0.4:
                    idx[py * W + px] = max(idx[py * W + px], 1 + int(round(level * 254)))
    return idx


def main():
    palette = [(0, 0, 0)] + [tuple(int(round(BLUE[k] + (WHITE[k] - BLUE[k]) * (i - 1) / 254)) for k in range(3))
                             for i in range(1, 256)]
    write_gif("loader.gif", W, H, palette, [frame(f) for f in range(FRAMES)], delay_cs=8, transparent=0)


if __name__ == "__main__":
    main()

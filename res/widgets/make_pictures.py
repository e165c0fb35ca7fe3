#!/usr/bin/env python3
"""Draws the styled widgets' pictures (run from this folder; the PNGs are committed).

ic_v4_guide_hide_black_normal.png: the combo box's down arrow, a black chevron
on a transparent ground, 50 x 50 pixels (shown at 25 x 25 and larger).
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from picturekit import png  # noqa: E402


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def chevron(size, stroke):
    # Two strokes meeting below the middle, with round ends.
    left, right = (size * 0.28, size * 0.40), (size * 0.72, size * 0.40)
    tip = (size * 0.50, size * 0.62)
    samples = 4
    out = []
    for y in range(size):
        for x in range(size):
            covered = 0
            for sy in range(samples):
                for sx in range(samples):
                    px = x + (sx + 0.5) / samples
                    py = y + (sy + 0.5) / samples
                    d = min(distance_to_segment(px, py, *left, *tip), distance_to_segment(px, py, *tip, *right))
                    if d <= stroke / 2:
                        covered += 1
            alpha = round(255 * covered / (samples * samples))
            out += [0x20, 0x20, 0x20, alpha]
    return out


if __name__ == "__main__":
    png("ic_v4_guide_hide_black_normal.png", 50, 50, chevron(50, 4.5))

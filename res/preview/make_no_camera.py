#!/usr/bin/env python3
# Draws no_camera.png: the picture the virtual camera shows while the
# receiver's camera sends nothing (a crossed-out camera on dark grey,
# 1280 x 720, with alpha). Run from this folder; the output is committed.
import struct, zlib, math

W, H = 1280, 720

def inside_round_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

def pixel(x, y):
    bg = (38, 41, 46, 255)
    fg = (150, 156, 166, 255)
    red = (214, 69, 65, 255)
    # the slash through the camera
    d = abs((x - 640) * 0.6 - (y - 360) * 0.8)
    if d < 14 and 420 < x < 860 and 190 < y < 530:
        return red
    body = inside_round_rect(x, y, 470, 270, 720, 450, 28)
    lens = (x - 595) ** 2 + (y - 360) ** 2
    if body and not (1400 < lens < 3600):
        return fg if lens > 1400 or lens < 400 else bg
    # the viewfinder: a trapezoid right of the body
    if 735 <= x <= 810:
        half = 40 + (x - 735) * 0.8
        if abs(y - 360) <= half:
            return fg
    return bg

rows = bytearray()
for y in range(H):
    rows.append(0)
    for x in range(W):
        rows.extend(pixel(x, y))

def chunk(kind, data):
    c = struct.pack('>I', len(data)) + kind + data
    return c + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 6, 0, 0, 0)) \
    + chunk(b'IDAT', zlib.compress(bytes(rows), 9)) + chunk(b'IEND', b'')
open('no_camera.png', 'wb').write(png)

#!/usr/bin/env python3
"""Draws the loading strip's picture (run from this folder; the GIF is committed).

loader.gif  the loading strip's turning picture: twelve dots round a circle, the
    brightest one moving on a step per frame, the ones behind it fading (48 x 48,
    12 frames, 80 ms each). The dots go from the house blue to white over a
    transparent ground, so the picture reads on the dark strips it sits on.
"""
import math
import struct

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


def write_gif(path, w, h, palette, images, delay_cs, transparent):
    def lzw(indices):
        # Literal codes only, with a clear code before the table would grow
        # past 9 bits: simple and valid for any decoder.
        clear, end = 256, 257
        out, acc, nbits = bytearray(), 0, 0

        def put(code):
            nonlocal acc, nbits
            acc |= code << nbits
            nbits += 9
            while nbits >= 8:
                out.append(acc & 0xFF)
                acc >>= 8
                nbits -= 8
        put(clear)
        run = 0
        for v in indices:
            put(v)
            run += 1
            if run == 254:
                put(clear)
                run = 0
        put(end)
        if nbits:
            out.append(acc & 0xFF)
        return bytes(out)

    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF7, 0, 0))
    for rgb in palette:
        data += bytes(rgb)
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for img in images:
        # Disposal 2 (back to the ground) with a transparent index.
        data += b"\x21\xF9\x04\x09" + struct.pack("<H", delay_cs) + bytes([transparent]) + b"\x00"
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0) + b"\x08"
        body = lzw(img)
        for i in range(0, len(body), 255):
            chunk = body[i:i + 255]
            data += bytes([len(chunk)]) + chunk
        data += b"\x00"
    data += b"\x3B"
    with open(path, "wb") as f:
        f.write(data)


def main():
    palette = [(0, 0, 0)] + [tuple(int(round(BLUE[k] + (WHITE[k] - BLUE[k]) * (i - 1) / 254)) for k in range(3))
                             for i in range(1, 256)]
    write_gif("loader.gif", W, H, palette, [frame(f) for f in range(FRAMES)], delay_cs=8, transparent=0)


if __name__ == "__main__":
    main()

"""What the picture scripts under res/ share: a PNG and a GIF writer, shapes
as signed distances (negative inside) and a canvas that fills them,
antialiased by sampling each pixel SS x SS times.

A script in a folder below takes it with
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    import picturekit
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
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy or 1)))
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


def write_gif(path, w, h, palette, images, delay_cs, transparent=None):
    """An endless animated GIF of 8-bit palette images; transparent: a palette
    index shown as the ground (each frame then goes back to it)."""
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
        if transparent is None:
            data += b"\x21\xF9\x04\x04" + struct.pack("<H", delay_cs) + b"\x00\x00"
        else:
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

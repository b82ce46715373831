#!/usr/bin/env python3
"""Draws the program's bitmap assets: the code page logo, the bundle icons,
the tray images and the taskbar badges.

Only the standard library is used. Shapes are described by signed distance
functions in a unit square; pixels well inside or outside a shape are decided
from the distance at their centre, and pixels near an edge are supersampled,
which gives smooth edges at every size without a graphics library.

Output is byte-for-byte reproducible, so regenerating changes no file unless
the drawing code changed.
"""

import argparse
import math
import os
import struct
import sys
import zlib

NAVY = (30, 58, 95)          # #1e3a5f
WHITE = (255, 255, 255)
BADGE_RED = (220, 38, 38)

SUPERSAMPLE = 6              # samples per axis on edge pixels


# --------------------------------------------------------------------------
# Shapes: each returns a signed distance in *unit* coordinates (negative
# inside). Everything is drawn in a 1x1 square and scaled to the target size.

def sd_round_rect(x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def f(x, y):
        qx = abs(x - cx) - hx
        qy = abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        inside = min(max(qx, qy), 0.0)
        return outside + inside - r
    return f


def sd_circle(cx, cy, r):
    def f(x, y):
        return math.hypot(x - cx, y - cy) - r
    return f


def sd_triangle(a, b, c):
    pts = (a, b, c)

    def f(x, y):
        d = float("inf")
        sign = 0
        for i in range(3):
            (px, py), (qx, qy) = pts[i], pts[(i + 1) % 3]
            ex, ey = qx - px, qy - py
            wx, wy = x - px, y - py
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            d = min(d, math.hypot(wx - ex * t, wy - ey * t))
            cross = ex * wy - ey * wx
            sign += 1 if cross > 0 else -1
        inside = abs(sign) == 3
        return -d if inside else d
    return f


def sd_union(*shapes):
    def f(x, y):
        return min(s(x, y) for s in shapes)
    return f


def sd_strokes(polylines, half_width):
    """Round-capped strokes along polylines (used for the badge glyphs)."""
    segs = []
    for line in polylines:
        for (ax, ay), (bx, by) in zip(line, line[1:]):
            segs.append((ax, ay, bx - ax, by - ay))

    def f(x, y):
        best = float("inf")
        for ax, ay, ex, ey in segs:
            wx, wy = x - ax, y - ay
            ll = ex * ex + ey * ey
            t = 0.0 if ll == 0 else max(0.0, min(1.0, (wx * ex + wy * ey) / ll))
            dx, dy = wx - ex * t, wy - ey * t
            d2 = dx * dx + dy * dy
            if d2 < best:
                best = d2
        return math.sqrt(best) - half_width
    return f


# --------------------------------------------------------------------------
# Raster

class Canvas:
    """Premultiplied RGBA in floats, 0..1."""

    def __init__(self, size):
        self.size = size
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]

    def fill(self, sdf, rgb, alpha=1.0):
        n = self.size
        pixel = 1.0 / n          # one pixel in unit coordinates
        edge = pixel * 0.75      # beyond this a pixel is wholly in or out
        ss = SUPERSAMPLE
        r, g, b = (c / 255.0 for c in rgb)
        for j in range(n):
            cy = (j + 0.5) * pixel
            for i in range(n):
                cx = (i + 0.5) * pixel
                d = sdf(cx, cy)
                if d > edge:
                    continue
                if d < -edge:
                    cov = 1.0
                else:
                    hits = 0
                    for sj in range(ss):
                        y = (j + (sj + 0.5) / ss) * pixel
                        for si in range(ss):
                            x = (i + (si + 0.5) / ss) * pixel
                            if sdf(x, y) <= 0:
                                hits += 1
                    if hits == 0:
                        continue
                    cov = hits / (ss * ss)
                a = cov * alpha
                p = self.px[j * n + i]
                k = 1.0 - a
                p[0] = r * a + p[0] * k
                p[1] = g * a + p[1] * k
                p[2] = b * a + p[2] * k
                p[3] = a + p[3] * k

    def rgba_bytes(self):
        out = bytearray()
        for pr, pg, pb, pa in self.px:
            if pa <= 0.0:
                out += b"\0\0\0\0"
                continue
            out += bytes((
                min(255, round(pr / pa * 255)),
                min(255, round(pg / pa * 255)),
                min(255, round(pb / pa * 255)),
                min(255, round(pa * 255)),
            ))
        return bytes(out)


def png_bytes(size, rgba):
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    stride = size * 4
    raw = bytearray()
    for y in range(size):
        raw.append(0)  # filter: none
        raw += rgba[y * stride:(y + 1) * stride]
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def ico_bytes(images):
    """images: list of (size, rgba). Small sizes as 32-bit DIBs, 256 as PNG,
    which is what the Windows resource compiler and shell expect."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, rgba in images:
        if size >= 256:
            blob = png_bytes(size, rgba)
        else:
            blob = dib_bytes(size, rgba)
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
        blobs += blob
        offset += len(blob)
    return header + entries + blobs


def dib_bytes(size, rgba):
    # BITMAPINFOHEADER height counts the colour rows and the AND mask rows.
    bih = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b, a = rgba[(y * size + x) * 4:(y * size + x) * 4 + 4]
            xor += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(size)):
        row = bytearray(mask_stride)
        for x in range(size):
            if rgba[(y * size + x) * 4 + 3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return bih + bytes(xor) + bytes(mask)


# --------------------------------------------------------------------------
# Pictures

def draw_app_mark(canvas):
    """Navy rounded square with a white speech bubble holding three dots."""
    canvas.fill(sd_round_rect(0.0, 0.0, 1.0, 1.0, 0.22), NAVY)
    bubble = sd_union(
        sd_round_rect(0.18, 0.22, 0.82, 0.68, 0.16),
        # Tail at the lower left, leaning outwards like a speaker's mouth.
        sd_triangle((0.27, 0.60), (0.45, 0.64), (0.22, 0.82)),
    )
    canvas.fill(bubble, WHITE)
    for cx in (0.34, 0.50, 0.66):
        canvas.fill(sd_circle(cx, 0.45, 0.055), NAVY)


def draw_unread_dot(canvas):
    """White ring and red disc in the upper-right 24x24 corner of a 64 image
    (the proportions hold for any size)."""
    cx, cy = 52.0 / 64, 12.0 / 64
    canvas.fill(sd_circle(cx, cy, 11.5 / 64), WHITE)
    canvas.fill(sd_circle(cx, cy, 8.0 / 64), BADGE_RED)


def mark(size, dot=False):
    c = Canvas(size)
    draw_app_mark(c)
    if dot:
        draw_unread_dot(c)
    return c.rgba_bytes()


# Glyphs as stroke paths in a box 0.6 wide and 1.0 high (y grows downwards).
GLYPH_W = 0.6


def _arc(cx, cy, rx, ry, a0, a1, steps=24):
    pts = []
    for k in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * k / steps)
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return pts


def _rot180(lines):
    return [[(GLYPH_W - x, 1.0 - y) for x, y in line] for line in lines]


_SIX = [
    _arc(0.30, 0.68, 0.27, 0.30, 0, 360, 36),
    _arc(0.62, 0.66, 0.59, 0.64, 252, 180, 16),
]

GLYPHS = {
    "0": [_arc(0.30, 0.50, 0.28, 0.48, 0, 360, 40)],
    "1": [[(0.10, 0.22), (0.34, 0.02), (0.34, 1.00)]],
    "2": [_arc(0.30, 0.28, 0.27, 0.26, 195, 380, 20) + [(0.02, 1.0), (0.60, 1.0)]],
    "3": [
        _arc(0.30, 0.26, 0.26, 0.24, 205, 450, 20),
        _arc(0.30, 0.73, 0.29, 0.27, 270, 515, 20),
    ],
    "4": [[(0.46, 1.0), (0.46, 0.0), (0.0, 0.68), (0.62, 0.68)]],
    "5": [[(0.56, 0.02), (0.12, 0.02), (0.07, 0.45)] + _arc(0.30, 0.68, 0.29, 0.31, 228, 500, 24)],
    "6": _SIX,
    "7": [[(0.0, 0.02), (0.60, 0.02), (0.20, 1.0)]],
    "8": [
        _arc(0.30, 0.25, 0.23, 0.23, 0, 360, 30),
        _arc(0.30, 0.72, 0.28, 0.27, 0, 360, 30),
    ],
    "9": _rot180(_SIX),
    "+": [[(0.08, 0.52), (0.56, 0.52)], [(0.32, 0.28), (0.32, 0.76)]],
}


def badge(text, size=32):
    """Red disc filling the square with centred white text."""
    c = Canvas(size)
    c.fill(sd_circle(0.5, 0.5, 0.5), BADGE_RED)
    # Glyph height and stroke in unit coordinates; "9+" is set a bit smaller
    # so that both characters fit inside the disc.
    height = 0.50 if len(text) == 1 else 0.40
    stroke = 0.105 if len(text) == 1 else 0.095
    gap = 0.07
    width = len(text) * GLYPH_W * height + (len(text) - 1) * gap
    x = 0.5 - width / 2
    y = 0.5 - height / 2
    lines = []
    for ch in text:
        for line in GLYPHS[ch]:
            lines.append([(x + gx * height, y + gy * height) for gx, gy in line])
        x += GLYPH_W * height + gap
    c.fill(sd_strokes(lines, stroke / 2), WHITE)
    return c.rgba_bytes()


# --------------------------------------------------------------------------

HICOLOR_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)
ICO_SIZES = (16, 24, 32, 48, 64, 256)
APP_ID = "kr.velnor.messenger"


def write(path, data, written):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    written.append(path)


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")),
                    help="repository root (default: two levels up from this script)")
    args = ap.parse_args(argv)
    root = args.root
    written = []

    marks = {}

    def mark_at(size):
        if size not in marks:
            marks[size] = mark(size)
        return marks[size]

    write(os.path.join(root, "web", "logo.png"), png_bytes(128, mark_at(128)), written)

    icons = os.path.join(root, "assets", "icons")
    write(os.path.join(icons, "32x32.png"), png_bytes(32, mark_at(32)), written)
    write(os.path.join(icons, "128x128.png"), png_bytes(128, mark_at(128)), written)
    write(os.path.join(icons, "128x128@2x.png"), png_bytes(256, mark_at(256)), written)
    write(os.path.join(icons, "icon.ico"),
          ico_bytes([(s, mark_at(s)) for s in ICO_SIZES]), written)
    for s in HICOLOR_SIZES:
        write(os.path.join(icons, "hicolor", f"{s}x{s}", APP_ID + ".png"),
              png_bytes(s, mark_at(s)), written)

    tray = os.path.join(root, "assets", "tray")
    write(os.path.join(tray, "default_tray_image.png"), png_bytes(64, mark_at(64)), written)
    write(os.path.join(tray, "default_tray_image_dot.png"), png_bytes(64, mark(64, dot=True)), written)

    badges = os.path.join(root, "assets", "badges")
    for n in range(1, 11):
        text = str(n) if n < 10 else "9+"
        write(os.path.join(badges, f"badge_{n}.png"), png_bytes(32, badge(text)), written)

    for p in written:
        print(os.path.relpath(p, root))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

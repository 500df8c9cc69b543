#!/usr/bin/env python3
"""Draws Tavlo's pictures into resources/images/ (Python 3 standard library only).

Every picture is computed from fixed numbers, so running the script again gives the same
bytes. Backgrounds are layered hills under a soft sky; the icons are signed-distance shapes
rendered with analytic anti-aliasing.

    python3 scripts/make-assets.py [output-dir]
"""

import math
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# --------------------------------------------------------------------------- PNG output

def write_png(path, width, height, rows, alpha):
    """rows: list of bytes/bytearray, one per line, RGB or RGBA."""
    bpp = 4 if alpha else 3
    raw = bytearray()
    prev = bytes(width * bpp)
    for row in rows:
        row = bytes(row)
        # "Up" filter suits the vertical gradients; fall back to none on the first line.
        up = bytes((row[i] - prev[i]) & 0xFF for i in range(len(row)))
        raw.append(2)
        raw.extend(up)
        prev = row

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    colour_type = 6 if alpha else 2
    ihdr = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", ihdr))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


# --------------------------------------------------------------------------- helpers

def hex_rgb(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def smoothstep(e0, e1, x):
    t = clamp01((x - e0) / (e1 - e0))
    return t * t * (3 - 2 * t)


# Dithering keeps long gradients free of bands; a fixed 4x4 Bayer matrix stays reproducible.
BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


# --------------------------------------------------------------------------- backgrounds

def background(path, w, h, sky_top, sky_bottom, glow, hills, extras=None):
    """sky_top/bottom: colours; glow: (cx, cy, radius, colour, strength) in relative units;
    hills: list of (base, [(amp, freq, phase)...], top colour, bottom colour) far to near."""
    sky_top, sky_bottom = hex_rgb(sky_top), hex_rgb(sky_bottom)
    layers = []
    for base, waves, c_top, c_bottom in hills:
        heights = []
        for x in range(w):
            u = x / w
            y = base
            for amp, freq, phase in waves:
                y += amp * math.sin(2 * math.pi * freq * u + phase)
            heights.append(y * h)
        layers.append((heights, min(heights), hex_rgb(c_top), hex_rgb(c_bottom)))
    gx, gy, gr, gcol, gstr = glow
    gx, gy, gr, gcol = gx * w, gy * h, gr * w, hex_rgb(gcol)
    rows = []
    for y in range(h):
        t = y / (h - 1)
        sky = mix(sky_top, sky_bottom, smoothstep(0.0, 1.0, t))
        row = [list(sky) for _ in range(w)]
        dy = y - gy
        if abs(dy) < gr:
            for x in range(max(0, int(gx - gr)), min(w, int(gx + gr) + 1)):
                d = math.hypot(x - gx, dy) / gr
                if d < 1.0:
                    k = gstr * (1 - d) ** 2.2
                    px = row[x]
                    for c in range(3):
                        px[c] += (gcol[c] - px[c]) * k
        if extras:
            extras(row, y, w, h)
        for heights, top, c_top, c_bottom in layers:
            if y + 1 < top:
                continue
            for x in range(w):
                hx = heights[x]
                cov = y + 0.5 - hx
                if cov <= 0:
                    continue
                if cov > 1:
                    cov = 1.0
                # Hills darken gently with depth below their ridge.
                depth = clamp01((y - hx) / (h * 0.35))
                col = mix(c_top, c_bottom, depth)
                px = row[x]
                for c in range(3):
                    px[c] += (col[c] - px[c]) * cov
        out = bytearray(w * 3)
        brow = BAYER[y & 3]
        for x in range(w):
            d = (brow[x & 3] + 0.5) / 16.0
            px = row[x]
            i = x * 3
            for c in range(3):
                v = int(px[c] + d)
                out[i + c] = 255 if v > 255 else 0 if v < 0 else v
        rows.append(out)
    write_png(path, w, h, rows, alpha=False)


def stars_and_moon(row, y, w, h):
    # A crescent moon and a few faint stars for the evening picture.
    mx, my, mr = 0.22 * w, 0.2 * h, 0.035 * w
    ox, oy = mx + 0.4 * mr, my - 0.25 * mr
    if abs(y - my) < mr + 2:
        for x in range(int(mx - mr - 2), int(mx + mr + 3)):
            d_out = math.hypot(x - mx, y - my) - mr
            d_in = math.hypot(x - ox, y - oy) - mr * 0.92
            cov = clamp01(0.5 - d_out) * clamp01(0.5 + d_in)
            if cov > 0:
                px = row[x]
                for c, v in enumerate((246, 238, 214)):
                    px[c] += (v - px[c]) * cov * 0.9
    for i in range(70):
        # Fixed linear congruential sequence: same stars every run.
        sx = (i * 7919 * 31 + 17) % w
        sy = (i * 104729 * 13 + 101) % int(h * 0.45)
        r = 1.0 + (i % 3) * 0.45
        if abs(y - sy) <= 2:
            for x in range(max(0, sx - 2), min(w, sx + 3)):
                cov = clamp01(r - math.hypot(x - sx, y - sy)) * (0.35 + 0.1 * (i % 4))
                if cov > 0:
                    px = row[x]
                    for c in range(3):
                        px[c] += (250 - px[c]) * cov


# --------------------------------------------------------------------------- shapes (SDF)

def sd_round_rect(px, py, cx, cy, hw, hh, r):
    qx = abs(px - cx) - hw + r
    qy = abs(py - cy) - hh + r
    return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r


def sd_circle(px, py, cx, cy, r):
    return math.hypot(px - cx, py - cy) - r


def sd_segment(px, py, ax, ay, bx, by, r):
    vx, vy = bx - ax, by - ay
    wx, wy = px - ax, py - ay
    t = clamp01((wx * vx + wy * vy) / (vx * vx + vy * vy))
    return math.hypot(wx - vx * t, wy - vy * t) - r


def render_icon(path, size, shapes):
    """shapes: list of (sdf(x, y) in unit coordinates, colour hex, opacity), painted in order."""
    rows = []
    scale = size
    for y in range(size):
        out = bytearray(size * 4)
        for x in range(size):
            u, v = (x + 0.5) / scale, (y + 0.5) / scale
            r = g = b = a = 0.0
            for sdf, col, op in shapes:
                d = sdf(u, v) * scale
                cov = clamp01(0.5 - d) * op
                if cov <= 0:
                    continue
                cr, cg, cb = hex_rgb(col)
                # Premultiplied "over".
                r = cr * cov + r * (1 - cov)
                g = cg * cov + g * (1 - cov)
                b = cb * cov + b * (1 - cov)
                a = cov + a * (1 - cov)
            i = x * 4
            if a > 0:
                out[i] = int(min(255, r / a + 0.5))
                out[i + 1] = int(min(255, g / a + 0.5))
                out[i + 2] = int(min(255, b / a + 0.5))
                out[i + 3] = int(a * 255 + 0.5)
        rows.append(out)
    write_png(path, size, size, rows, alpha=True)


TEAL = "#00897b"
TEAL_DARK = "#00695c"
AMBER = "#ffb300"


def calendar_shapes(small):
    # A teal tile holding a white calendar sheet with a sun on it.
    shapes = [
        (lambda x, y: sd_round_rect(x, y, 0.5, 0.5, 0.47, 0.47, 0.2), TEAL, 1.0),
        (lambda x, y: sd_round_rect(x, y, 0.5, 0.56, 0.31, 0.27, 0.07), "#ffffff", 1.0),
        (lambda x, y: max(sd_round_rect(x, y, 0.5, 0.56, 0.31, 0.27, 0.07), y - 0.4),
         TEAL_DARK, 1.0),
    ]
    if small:
        shapes.append((lambda x, y: sd_circle(x, y, 0.5, 0.62, 0.13), AMBER, 1.0))
    else:
        shapes += [
            (lambda x, y: sd_segment(x, y, 0.37, 0.2, 0.37, 0.33, 0.035), "#ffffff", 1.0),
            (lambda x, y: sd_segment(x, y, 0.63, 0.2, 0.63, 0.33, 0.035), "#ffffff", 1.0),
            (lambda x, y: sd_circle(x, y, 0.5, 0.63, 0.115), AMBER, 1.0),
        ]
        for k in range(8):
            ang = k * math.pi / 4
            ax, ay = 0.5 + 0.15 * math.cos(ang), 0.63 + 0.15 * math.sin(ang)
            bx, by = 0.5 + 0.19 * math.cos(ang), 0.63 + 0.19 * math.sin(ang)
            shapes.append((lambda x, y, ax=ax, ay=ay, bx=bx, by=by:
                           sd_segment(x, y, ax, ay, bx, by, 0.014), AMBER, 1.0))
    return shapes


def notes_shapes():
    # A sheet of lined paper with a pencil, drawn in quiet greys for the empty list.
    paper = lambda x, y: sd_round_rect(x, y, 0.46, 0.52, 0.3, 0.38, 0.05)
    shapes = [
        (lambda x, y: sd_round_rect(x, y, 0.48, 0.545, 0.3, 0.38, 0.05), "#9e9e9e", 0.35),
        (paper, "#9e9e9e", 1.0),
        (lambda x, y: sd_round_rect(x, y, 0.46, 0.52, 0.28, 0.36, 0.04), "#fafafa", 1.0),
        (lambda x, y: max(sd_round_rect(x, y, 0.46, 0.52, 0.28, 0.36, 0.04), y - 0.26),
         "#b0bec5", 1.0),
    ]
    for k in range(5):
        ly = 0.36 + k * 0.1
        right = 0.64 if k < 4 else 0.5
        shapes.append((lambda x, y, ly=ly, right=right:
                       sd_segment(x, y, 0.28, ly, right, ly, 0.012), "#bdbdbd", 1.0))
    # Pencil across the lower right corner.
    ax, ay, bx, by = 0.86, 0.5, 0.6, 0.86
    shapes += [
        (lambda x, y: sd_segment(x, y, ax, ay, bx + 0.04, by - 0.055, 0.045), "#757575", 1.0),
        (lambda x, y: sd_segment(x, y, ax, ay, ax - 0.03, ay + 0.04, 0.045), "#bdbdbd", 1.0),
        (lambda x, y: sd_segment(x, y, bx + 0.04, by - 0.055, bx + 0.005, by - 0.008, 0.02),
         "#e0c9a6", 1.0),
        (lambda x, y: sd_circle(x, y, bx + 0.004, by - 0.006, 0.012), "#424242", 1.0),
    ]
    return shapes


def logo_shapes():
    # The maker's mark: a round oak crown over a trunk, resting on a horizon line.
    leaf, leaf2, trunk = "#2e7d32", "#43a047", "#6d4c41"
    return [
        (lambda x, y: sd_segment(x, y, 0.5, 0.56, 0.5, 0.81, 0.045), trunk, 1.0),
        (lambda x, y: sd_segment(x, y, 0.5, 0.7, 0.38, 0.6, 0.022), trunk, 1.0),
        (lambda x, y: sd_segment(x, y, 0.5, 0.66, 0.63, 0.57, 0.022), trunk, 1.0),
        (lambda x, y: sd_circle(x, y, 0.34, 0.42, 0.16), leaf, 1.0),
        (lambda x, y: sd_circle(x, y, 0.66, 0.42, 0.16), leaf, 1.0),
        (lambda x, y: sd_circle(x, y, 0.5, 0.3, 0.19), leaf2, 1.0),
        (lambda x, y: sd_circle(x, y, 0.5, 0.47, 0.15), leaf2, 1.0),
        (lambda x, y: sd_circle(x, y, 0.44, 0.25, 0.05), "#66bb6a", 0.8),
        (lambda x, y: sd_segment(x, y, 0.12, 0.86, 0.88, 0.86, 0.018), TEAL, 1.0),
    ]


# --------------------------------------------------------------------------- SVG icons

PENCIL_SVG = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
  <path fill="#333333" d="M3 17.25V21h3.75L17.81 9.94l-3.75-3.75L3 17.25z"/>
  <path fill="#333333" d="M20.71 7.04c.39-.39.39-1.02 0-1.41l-2.34-2.34c-.39-.39-1.02-.39-1.41 0l-1.83 1.83 3.75 3.75 1.83-1.83z"/>
</svg>
"""

TRASH_SVG = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
  <path fill="#333333" d="M9 2.5h6v2H9z"/>
  <path fill="#333333" d="M4 5h16v2H4z"/>
  <path fill="#333333" fill-rule="evenodd" d="M5.5 8.5h13l-1.2 12c-.1.9-.8 1.5-1.7 1.5H8.4c-.9 0-1.6-.6-1.7-1.5L5.5 8.5zM7.7 10.5l1 9.5h6.6l1-9.5z"/>
  <path fill="#333333" d="M10.1 12h1.5v6.5h-1.5zM12.4 12h1.5v6.5h-1.5z"/>
</svg>
"""

APP_SVG = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 100 100">
  <rect x="3" y="3" width="94" height="94" rx="20" fill="#00897b"/>
  <rect x="19" y="29" width="62" height="54" rx="7" fill="#ffffff"/>
  <path d="M26 29h48a7 7 0 0 1 7 7v4H19v-4a7 7 0 0 1 7-7z" fill="#00695c"/>
  <path d="M37 20v13M63 20v13" stroke="#ffffff" stroke-width="7" stroke-linecap="round"/>
  <circle cx="50" cy="63" r="11.5" fill="#ffb300"/>
  <g stroke="#ffb300" stroke-width="2.8" stroke-linecap="round">
    <path d="M65 63h4M31 63h4M50 48v-4M50 78v4M60.6 52.4l2.8-2.8M36.6 76.4l2.8-2.8M60.6 73.6l2.8 2.8M36.6 49.6l2.8 2.8"/>
  </g>
</svg>
"""


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "resources", "images")
    os.makedirs(out, exist_ok=True)
    w, h = 1600, 1000

    background(os.path.join(out, "background.png"), w, h, "#cfe7e3", "#f7efe2",
               (0.74, 0.34, 0.32, "#ffe2b8", 0.85), [
                   (0.56, [(0.035, 1.3, 0.4), (0.015, 3.1, 1.9)], "#a9d3cb", "#c8e2dc"),
                   (0.64, [(0.04, 0.9, 2.2), (0.012, 4.3, 0.3)], "#7fbcb1", "#a3cfc6"),
                   (0.74, [(0.035, 1.6, 4.1), (0.01, 5.2, 1.1)], "#4f9c90", "#75b3a8"),
                   (0.85, [(0.03, 1.1, 0.9), (0.008, 6.0, 2.6)], "#2c7a70", "#3f8a80"),
               ])
    background(os.path.join(out, "background2.png"), w, h, "#e6def0", "#fbe8dc",
               (0.3, 0.3, 0.34, "#fff0dc", 0.8), [
                   (0.55, [(0.03, 1.1, 1.2), (0.014, 3.7, 0.2)], "#d6c6e0", "#e6d9ea"),
                   (0.63, [(0.038, 0.8, 3.0), (0.012, 4.1, 2.0)], "#b7a1cc", "#cdbcdb"),
                   (0.73, [(0.032, 1.4, 0.5), (0.01, 5.5, 4.0)], "#917bb0", "#a994c2"),
                   (0.84, [(0.028, 1.2, 2.4), (0.009, 6.3, 1.4)], "#66548a", "#77659a"),
               ])
    background(os.path.join(out, "background3.png"), w, h, "#1d2b48", "#e9b990",
               (0.7, 0.62, 0.4, "#f4c99b", 0.55), [
                   (0.6, [(0.03, 1.2, 2.8), (0.013, 3.3, 0.7)], "#5d6c8e", "#6d7895"),
                   (0.67, [(0.036, 0.9, 0.6), (0.011, 4.6, 3.1)], "#414f71", "#4f5a78"),
                   (0.76, [(0.03, 1.5, 3.6), (0.01, 5.1, 0.2)], "#2b3857", "#354061"),
                   (0.86, [(0.026, 1.0, 1.7), (0.008, 6.4, 2.2)], "#18223a", "#1e2842"),
               ], extras=stars_and_moon)

    render_icon(os.path.join(out, "icon.png"), 16, calendar_shapes(small=True))
    render_icon(os.path.join(out, "tavlo.png"), 256, calendar_shapes(small=False))
    render_icon(os.path.join(out, "notes-icon.png"), 256, notes_shapes())
    render_icon(os.path.join(out, "oakline-logo.png"), 512, logo_shapes())

    for name, text in (("pencil-edit-button.svg", PENCIL_SVG), ("trash.svg", TRASH_SVG),
                       ("tavlo.svg", APP_SVG)):
        with open(os.path.join(out, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the program's flat icons into res/images as PNG files.

Standard library only. Every glyph is drawn on a 24 x 24 design grid from a few shapes given
as signed distance functions, with one pixel of anti-aliasing, then written as RGBA PNG.
Run it from anywhere after changing a glyph; the PNG files it writes are kept in the tree.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "images")

GREY = "#5F6368"      # the left bar and device-list tool buttons
WHITE = "#FFFFFF"     # the console's floating tool panel, over the picture
LIGHT = "#E0E0E0"     # menus and pages on the dark theme
GREEN = "#75FB4C"


# ---- shapes: each returns (signed distance function in grid units, bounding box) ----

def circle(cx, cy, r):
    return (lambda x, y: math.hypot(x - cx, y - cy) - r), (cx - r, cy - r, cx + r, cy + r)


def ring(cx, cy, r, w):
    return (lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - w / 2), \
        (cx - r - w, cy - r - w, cx + r + w, cy + r + w)


def _box(x, y, x0, y0, x1, y1, r):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r


def rect(x0, y0, x1, y1, r=0.0):
    return (lambda x, y: _box(x, y, x0, y0, x1, y1, r)), (x0, y0, x1, y1)


def frame(x0, y0, x1, y1, w, r=0.0):
    """Outline of a rectangle; the stroke is centred on its edge."""
    return (lambda x, y: abs(_box(x, y, x0, y0, x1, y1, r)) - w / 2), \
        (x0 - w, y0 - w, x1 + w, y1 + w)


def _seg(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def line(ax, ay, bx, by, w):
    """A stroke with round caps."""
    return (lambda x, y: _seg(x, y, ax, ay, bx, by) - w / 2), \
        (min(ax, bx) - w, min(ay, by) - w, max(ax, bx) + w, max(ay, by) + w)


def polyline(points, w):
    def d(x, y):
        return min(_seg(x, y, *points[i], *points[i + 1]) for i in range(len(points) - 1)) - w / 2
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return d, (min(xs) - w, min(ys) - w, max(xs) + w, max(ys) + w)


def poly(points):
    n = len(points)

    def d(x, y):
        dist, inside = min(_seg(x, y, *points[i], *points[(i + 1) % n]) for i in range(n)), False
        for i in range(n):
            (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -dist if inside else dist
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return d, (min(xs), min(ys), max(xs), max(ys))


def arc(cx, cy, r, w, a0, a1):
    """A stroke along a circle from angle a0 to a1 (degrees, clockwise on screen)."""
    def d(x, y):
        a = math.degrees(math.atan2(y - cy, x - cx))
        if (a - a0) % 360 <= (a1 - a0) % 360:
            return abs(math.hypot(x - cx, y - cy) - r) - w / 2
        ends = [(cx + r * math.cos(math.radians(t)), cy + r * math.sin(math.radians(t))) for t in (a0, a1)]
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - w / 2
    return d, (cx - r - w, cy - r - w, cx + r + w, cy + r + w)


def rotated(points, cx, cy, deg):
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    return [(cx + (px - cx) * c - (py - cy) * s, cy + (px - cx) * s + (py - cy) * c) for px, py in points]


# ---- raster and PNG ----

def rgba(hexcolour, alpha=1.0):
    v = hexcolour.lstrip("#")
    return tuple(int(v[i:i + 2], 16) / 255 for i in (0, 2, 4)) + (alpha,)


def render(size, layers):
    """layers: list of (colour or None to erase, shape). Returns premultiplied float pixels."""
    scale = size / 24.0
    px = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]
    for colour, (sdf, (bx0, by0, bx1, by1)) in layers:
        xs = range(max(0, int(bx0 * scale) - 2), min(size, int(bx1 * scale) + 3))
        for j in range(max(0, int(by0 * scale) - 2), min(size, int(by1 * scale) + 3)):
            gy = (j + 0.5) / scale
            for i in xs:
                cover = min(1.0, max(0.0, 0.5 - sdf((i + 0.5) / scale, gy) * scale))
                if cover <= 0:
                    continue
                p = px[j * size + i]
                if colour is None:
                    for k in range(4):
                        p[k] *= 1 - cover
                else:
                    a = colour[3] * cover
                    for k in range(3):
                        p[k] = colour[k] * a + p[k] * (1 - a)
                    p[3] = a + p[3] * (1 - a)
    return px


def write_png(path, size, px):
    rows = bytearray()
    for j in range(size):
        rows.append(0)
        for i in range(size):
            r, g, b, a = px[j * size + i]
            if a > 0:
                r, g, b = r / a, g / a, b / a
            rows += bytes(max(0, min(255, round(v * 255))) for v in (r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) \
        + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


# ---- glyphs (shape lists on the 24 x 24 grid) ----

def g_add():
    return [rect(11, 5, 13, 19), rect(5, 11, 19, 13)]


def g_refresh():
    return [arc(12, 12, 7, 2, 20, 300), poly([(15.5, 3.2), (21, 6.5), (15.8, 10)])]


def g_devices_other():
    return [frame(3, 5, 15, 15, 2, 1), rect(7, 17.5, 11, 19.5, 0.5), line(9, 15, 9, 18, 2),
            frame(17.5, 8, 21, 19, 1.8, 1)]


def g_diversity_3():
    return [circle(6, 9, 2.3), circle(12, 6.5, 2.6), circle(18, 9, 2.3),
            rect(2.5, 12.5, 9.5, 19, 2.5), rect(8.5, 10.5, 15.5, 19, 3), rect(14.5, 12.5, 21.5, 19, 2.5)]


def g_email():
    return [frame(3, 5.5, 21, 18.5, 2, 1.5), polyline([(4, 7), (12, 13), (20, 7)], 2)]


def g_help():
    return [ring(12, 12, 9, 2), arc(12, 9.5, 2.8, 2, 180, 60),
            line(13.4, 11.9, 12, 13.4, 2), circle(12, 17, 1.3)]


def g_home():
    return [poly([(12, 3), (22, 12), (19, 12), (19, 20), (5, 20), (5, 12), (2, 12)])], [rect(10, 14, 14, 20.5)]


def g_repair_service():
    return [frame(9, 4.5, 15, 8, 2, 1), rect(3, 7.5, 21, 19.5, 1.5)], [rect(3, 12, 21, 13.6)], [rect(10.5, 11, 13.5, 14.6)]


def g_menu():
    return [rect(3, 5.5, 21, 7.5), rect(3, 11, 21, 13), rect(3, 16.5, 21, 18.5)]


def g_notifications():
    return [circle(12, 10.5, 6), rect(6, 10.5, 18, 17), rect(4, 16, 20, 18.2, 1),
            circle(12, 20.2, 2), circle(12, 4.2, 1.4)]


def g_double_arrow_down():
    return [polyline([(6, 5.5), (12, 11.5), (18, 5.5)], 2.6), polyline([(6, 12.5), (12, 18.5), (18, 12.5)], 2.6)]


def g_arrow(direction):
    pts = [(15, 5), (8, 12), (15, 19)]
    if direction > 0:
        pts = [(24 - x, y) for x, y in pts]
    return [polyline(pts, 2.6)]


def g_cable():
    return [rect(9, 2.5, 10.8, 8), rect(13.2, 2.5, 15, 8), rect(7.5, 7.5, 16.5, 14.5, 1.5),
            rect(10.5, 14, 13.5, 16.5), line(12, 16, 12, 21.5, 2)]


def g_cancel():
    return [line(6.5, 6.5, 17.5, 17.5, 2.4), line(17.5, 6.5, 6.5, 17.5, 2.4)]


def g_keyboard():
    shapes = [frame(2.5, 6, 21.5, 18, 1.8, 1.5)]
    for row, y in enumerate((8.6, 11.4)):
        for k in range(6 - row):
            x = 5 + k * 2.8 + row * 1.4
            shapes.append(rect(x - 0.8, y - 0.8, x + 0.8, y + 0.8))
    shapes.append(rect(7.5, 14.2, 16.5, 15.8))
    return shapes


def g_mouse():
    return [frame(6.5, 3, 17.5, 21, 1.8, 5.5), line(12, 3.5, 12, 10, 1.6), line(7, 10, 17, 10, 1.6),
            line(12, 6, 12, 7.5, 2.6)]


def g_usb():
    return [line(12, 5, 12, 19, 1.8), poly([(12, 1.5), (14.8, 5.8), (9.2, 5.8)]), circle(12, 20, 2.2),
            polyline([(12, 15.5), (7, 12), (7, 9)], 1.8), circle(7, 8, 1.9),
            polyline([(12, 13.5), (17, 10.5), (17, 8)], 1.8), rect(15.3, 5.3, 18.7, 8.7)]


def g_videocam():
    return [rect(2.5, 6.5, 16, 17.5, 2), poly([(15.5, 11), (21.5, 7), (21.5, 17), (15.5, 13)])]


def g_photo_camera():
    return [rect(2.5, 7, 21.5, 19.5, 2), rect(8, 4.5, 16, 8, 1)], [circle(12, 13.2, 4.4)], [circle(12, 13.2, 3)]


def g_settings():
    tooth = [(10.6, 1.8), (13.4, 1.8), (13.9, 6), (10.1, 6)]
    return [circle(12, 12, 7.2)] + [poly(rotated(tooth, 12, 12, 45 * k)) for k in range(8)], [circle(12, 12, 3.2)]


def g_info():
    return [ring(12, 12, 9, 2), rect(11, 10.5, 13, 17), circle(12, 7.6, 1.3)]


def g_multi_window():
    return [frame(8.5, 3.5, 21, 13.5, 1.8, 1)], [rect(2, 8, 16.5, 20.5, 1)], [frame(3, 9, 15.5, 19.5, 1.8, 1)]


def g_fullscreen():
    return [polyline([(3.5, 9), (3.5, 3.5), (9, 3.5)], 2.2), polyline([(15, 3.5), (20.5, 3.5), (20.5, 9)], 2.2),
            polyline([(20.5, 15), (20.5, 20.5), (15, 20.5)], 2.2), polyline([(9, 20.5), (3.5, 20.5), (3.5, 15)], 2.2)]


def g_log():
    page = [(5, 2.5), (14.5, 2.5), (19.5, 7.5), (19.5, 21.5), (5, 21.5)]
    return [poly(page)], [poly([(6.8, 4.3), (13.7, 4.3), (13.7, 8.3), (17.7, 8.3), (17.7, 19.7), (6.8, 19.7)])], \
        [rect(8.5, 11, 16, 12.4), rect(8.5, 14, 16, 15.4), rect(8.5, 17, 13.5, 18.4)]


def g_delete():
    return [rect(5, 5, 19, 7), rect(9.5, 3, 14.5, 5.5, 0.8),
            poly([(6.3, 8), (17.7, 8), (16.7, 21), (7.3, 21)])], \
        [rect(9.3, 10.5, 10.7, 18.5), rect(13.3, 10.5, 14.7, 18.5)]


def g_dot():
    return [circle(12, 12, 7)]


def g_kvm():
    return [(rgba("#1565C0"), rect(1, 1, 23, 23, 5))], \
        [(rgba(WHITE), s) for s in (frame(5, 4.5, 19, 13.5, 1.6, 1), line(12, 13.5, 12, 16, 1.6),
                                     line(9, 16.2, 15, 16.2, 1.6), rect(5.5, 18, 18.5, 20.6, 0.8))], \
        [(None, rect(7 + 2.2 * k, 18.7, 8.4 + 2.2 * k, 19.9)) for k in range(5)]


def paint(colour, *groups):
    """Alternating groups: drawn in colour, then erased, then drawn again, and so on."""
    layers = []
    for n, group in enumerate(groups):
        layers += [(rgba(colour) if n % 2 == 0 else None, s) for s in group]
    return layers


def as_groups(glyph):
    g = glyph()
    return g if isinstance(g, tuple) else (g,)


ICONS = {
    "add_24dp_5F6368.png": (48, GREY, g_add),
    "refresh_24dp_5F6368.png": (48, GREY, g_refresh),
    "devices_other_24dp_5F6368.png": (48, GREY, g_devices_other),
    "home_repair_service_24dp_5F6368.png": (48, GREY, g_repair_service),
    "home_24dp_5F6368.png": (48, GREY, g_home),
    "email_24dp_5F6368.png": (48, GREY, g_email),
    "notifications_24dp_5F6368.png": (48, GREY, g_notifications),
    "diversity_3_24dp_5F6368.png": (48, GREY, g_diversity_3),
    "help_24dp_5F6368.png": (48, GREY, g_help),
    "menu_24dp_5F6368_FILL0_wght400_GRAD0_opsz24.png": (48, GREY, g_menu),
    "keyboard_double_arrow_down_96dp_75FB4C_FILL0_wght400_GRAD0_opsz48.png": (96, GREEN, g_double_arrow_down),
    "delete.png": (48, "#9AA0A6", g_delete),
    "usb.png": (32, LIGHT, g_usb),
    "dot_green.png": (16, "#4CAF50", g_dot),
    "dot_gray.png": (16, "#757575", g_dot),
    "menu/info.png": (32, LIGHT, g_info),
    "menu/video-device.png": (32, LIGHT, g_videocam),
    "tool/log.png": (64, LIGHT, g_log),
    "device/arrow_left.png": (48, LIGHT, lambda: g_arrow(-1)),
    "device/arrow_right.png": (48, LIGHT, lambda: g_arrow(1)),
    "device/cable.png": (48, WHITE, g_cable),
    "device/keyboard.png": (48, WHITE, g_keyboard),
    "device/mouse.png": (48, WHITE, g_mouse),
    "device/usb-t.png": (48, WHITE, g_usb),
    "device/usb-b.png": (48, GREEN, g_usb),
    "device/videocam.png": (48, WHITE, g_videocam),
    "device/photo_camera.png": (48, WHITE, g_photo_camera),
    "device/settings.png": (48, WHITE, g_settings),
    "device/info.png": (48, WHITE, g_info),
    "device/multi-window.png": (48, WHITE, g_multi_window),
    "device/fullscreen.png": (48, WHITE, g_fullscreen),
    "device/cancel.png": (48, WHITE, g_cancel),
}


def main():
    for name, (size, colour, glyph) in ICONS.items():
        write_png(os.path.join(OUT, name), size, render(size, paint(colour, *as_groups(glyph))))
    kvm = g_kvm()
    write_png(os.path.join(OUT, "kvm.png"), 256, render(256, kvm[0] + kvm[1] + kvm[2]))
    write_png(os.path.join(OUT, "transparent.png"), 16, render(16, []))
    print("wrote", len(ICONS) + 2, "icons to", OUT)


if __name__ == "__main__":
    main()

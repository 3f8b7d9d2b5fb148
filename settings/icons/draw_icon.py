#!/usr/bin/python3
"""Draws the settings program's icon and writes it as a Windows icon file.

    /usr/bin/python3 settings/icons/draw_icon.py [settings/icons/settings.ico]
    /usr/bin/python3 settings/icons/draw_icon.py --pet kirrin/kirrin.ico

With --pet it draws the pet's own icon (its notification-area icon): the same
head, centred, without the gear.

The picture: the pet's round head with its two ears, white on the accent blue
of the settings pages, and a small gear beside it. Each size is drawn from the
same shapes (anti-aliased, with alpha); sizes up to 48 are stored as 32-bit
bitmaps, 256 as PNG, as Windows expects them.
"""

import io
import math
import struct
import sys
from pathlib import Path

import cairo

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
PNG_FROM = 256  # larger entries are stored as PNG

ACCENT = (0x1A / 255, 0x4F / 255, 0x8B / 255)
ACCENT_HOVER = (0x2A / 255, 0x63 / 255, 0xA8 / 255)
ACCENT_DEEP = (0x0D / 255, 0x3A / 255, 0x6E / 255)
ACCENT_LIGHT = (0xE8 / 255, 0xF0 / 255, 0xF9 / 255)
WHITE = (1.0, 1.0, 1.0)


def rounded_square(ctx, x, y, size, radius):
    ctx.new_sub_path()
    ctx.arc(x + size - radius, y + radius, radius, -math.pi / 2, 0)
    ctx.arc(x + size - radius, y + size - radius, radius, 0, math.pi / 2)
    ctx.arc(x + radius, y + size - radius, radius, math.pi / 2, math.pi)
    ctx.arc(x + radius, y + radius, radius, math.pi, 3 * math.pi / 2)
    ctx.close_path()


def gear(ctx, cx, cy, outer, inner, hole, teeth=8):
    """A gear outline with its centre cut out (even-odd fill)."""
    step = 2 * math.pi / teeth
    ctx.new_sub_path()
    for i in range(teeth):
        a = i * step
        for angle, radius in ((a - step * 0.22, outer), (a + step * 0.22, outer),
                              (a + step * 0.32, inner), (a + step * 0.68, inner)):
            ctx.line_to(cx + radius * math.cos(angle), cy + radius * math.sin(angle))
    ctx.close_path()
    ctx.new_sub_path()
    ctx.arc(cx, cy, hole, 0, 2 * math.pi)
    ctx.close_path()


def draw(size, pet=False):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, size, size)
    ctx = cairo.Context(surface)
    ctx.scale(size / 256, size / 256)  # drawn on a 256-unit canvas

    # Background tile.
    rounded_square(ctx, 8, 8, 240, 52)
    background = cairo.LinearGradient(0, 8, 0, 248)
    background.add_color_stop_rgb(0, *ACCENT_HOVER)
    background.add_color_stop_rgb(1, *ACCENT)
    ctx.set_source(background)
    ctx.fill()

    if pet:
        ctx.translate(16, 6)  # the head alone, centred on the tile

    # The pet's head: a round face with two ears.
    ctx.set_source_rgb(*WHITE)
    for side in (-1, 1):
        ctx.move_to(112 + side * 52, 74)
        ctx.line_to(112 + side * 70, 30)
        ctx.line_to(112 + side * 18, 58)
        ctx.close_path()
        ctx.fill()
    ctx.arc(112, 118, 72, 0, 2 * math.pi)
    ctx.fill()

    # Eyes and a small smile.
    ctx.set_source_rgb(*ACCENT_DEEP)
    for side in (-1, 1):
        ctx.save()
        ctx.translate(112 + side * 26, 112)
        ctx.scale(1, 1.3)
        ctx.arc(0, 0, 10, 0, 2 * math.pi)
        ctx.restore()
        ctx.fill()
    ctx.set_line_width(7)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.arc(112, 132, 16, math.pi * 0.2, math.pi * 0.8)
    ctx.stroke()
    if pet:
        surface.flush()
        return surface

    # The gear, on a ring of the tile's colour so that it stands apart from the head.
    ctx.set_source_rgb(*ACCENT)
    ctx.arc(182, 186, 58, 0, 2 * math.pi)
    ctx.fill()
    ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    gear(ctx, 182, 186, 50, 38, 15)
    ctx.set_source_rgb(*ACCENT_LIGHT)
    ctx.fill()

    surface.flush()
    return surface


def straight_bgra(surface):
    """Cairo keeps premultiplied BGRA (little-endian ARGB32); icons want it straight."""
    size = surface.get_width()
    stride = surface.get_stride()
    data = surface.get_data()
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            b, g, r, a = data[y * stride + 4 * x:y * stride + 4 * x + 4]
            if a:
                b, g, r = (min(255, (c * 255 + a // 2) // a) for c in (b, g, r))
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    return rows


def bitmap_entry(surface):
    size = surface.get_width()
    rows = straight_bgra(surface)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(reversed(rows))  # bottom-up
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)  # all shown: the alpha channel decides
    return header + pixels + mask


def png_entry(surface):
    out = io.BytesIO()
    surface.write_to_png(out)
    return out.getvalue()


def icon_file(sizes=SIZES, pet=False):
    images = [(size, png_entry(s) if size >= PNG_FROM else bitmap_entry(s))
              for size, s in ((size, draw(size, pet)) for size in sizes)]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for size, blob in images:
        dimension = 0 if size >= 256 else size  # 0 means 256
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(blob), offset)
        blobs += blob
        offset += len(blob)
    return header + entries + blobs


def main():
    args = sys.argv[1:]
    pet = "--pet" in args
    args = [a for a in args if a != "--pet"]
    target = Path(args[0]) if args else Path(__file__).with_name("settings.ico")
    target.write_bytes(icon_file(pet=pet))
    print(f"draw_icon: wrote {target}")


if __name__ == "__main__":
    main()

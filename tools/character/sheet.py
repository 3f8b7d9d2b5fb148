"""The contact sheet for the docs: a row of sample frames for every action."""

import cairo

from character import body
from character.catalogue import ACTIONS, FPS
from character.render import SIZE, render

PER_ROW = 8
THUMB = 88
LABEL_W = 172
GAP = 6
HEADER = 34
BACKGROUND = (0.985, 0.985, 0.99)
CHECK = (0.93, 0.93, 0.95)
INK = (0.15, 0.2, 0.27)
FAINT = (0.45, 0.5, 0.57)


def sample_frames(frames: int, count: int = PER_ROW) -> list[int]:
    """count frame numbers spread evenly from the first to the last."""
    if frames <= count:
        return list(range(frames))
    return [round(i * (frames - 1) / (count - 1)) for i in range(count)]


def _checker(ctx, x: float, y: float, size: int, cell: int = 8) -> None:
    ctx.set_source_rgb(*CHECK)
    for row in range(0, size, cell):
        for col in range(0, size, cell):
            if (row // cell + col // cell) % 2:
                ctx.rectangle(x + col, y + row, cell, cell)
    ctx.fill()


def _text(ctx, x: float, y: float, text: str, size: float, colour, bold: bool = False) -> None:
    ctx.select_font_face("sans-serif", cairo.FONT_SLANT_NORMAL,
                         cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(size)
    ctx.set_source_rgb(*colour)
    ctx.move_to(x, y)
    ctx.show_text(text)


def contact_sheet(look=body, title: str = "Default character") -> cairo.ImageSurface:
    row_h = THUMB + GAP
    width = LABEL_W + PER_ROW * (THUMB + GAP) + GAP
    height = HEADER + len(ACTIONS) * row_h + GAP
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, width, height)
    ctx = cairo.Context(surface)
    ctx.set_source_rgb(*BACKGROUND)
    ctx.paint()
    _text(ctx, GAP + 4, 22, f"{title}: {PER_ROW} frames of every action "
          f"(first to last, {FPS} fps; the chequered squares are transparent)", 13, INK, bold=True)
    for index, plan in enumerate(ACTIONS):
        y = HEADER + index * row_h
        _text(ctx, GAP + 4, y + THUMB / 2 - 4, plan.name, 14, INK, bold=True)
        kind = "loop" if plan.loop else f"then {plan.next or 'stand'}"
        _text(ctx, GAP + 4, y + THUMB / 2 + 13, f"{plan.frames} frames, {kind}", 11, FAINT)
        for k, t in enumerate(sample_frames(plan.frames)):
            x = LABEL_W + k * (THUMB + GAP)
            _checker(ctx, x, y, THUMB)
            ctx.save()
            ctx.translate(x, y)
            ctx.scale(THUMB / SIZE, THUMB / SIZE)
            ctx.set_source_surface(render(plan.pose(t), look), 0, 0)
            ctx.paint()
            ctx.restore()
            _text(ctx, x + 3, y + THUMB - 4, str(t), 9, FAINT)
    surface.flush()
    return surface

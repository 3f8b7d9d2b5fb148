"""The one box every action's clip is cut from, so that the character keeps its
size and place from action to action. Pictures of different sizes are laid
over each other at their centres, pixel for pixel (draw every action at one
scale); the box is the union of every action's visible pixels ("alpha"), the
union of the whole pictures ("canvas"), or one the project gives, in the
coordinates of the largest canvas."""

from dataclasses import dataclass

from clipconv.geometry import Box


@dataclass(frozen=True)
class Measured:
    width: int
    height: int
    box: Box | None     # its visible pixels, in its own coordinates


@dataclass(frozen=True)
class CommonBox:
    box: Box            # in the coordinates of a canvas of canvas_width x canvas_height
    canvas_width: int
    canvas_height: int

    def offset(self, width: int, height: int) -> tuple[int, int]:
        """Where a picture of that size lies on the common canvas, centred as ffmpeg's pad centres."""
        return (self.canvas_width - width) // 2, (self.canvas_height - height) // 2

    def crop_for(self, width: int, height: int) -> Box | None:
        """The box in a picture's own coordinates; None when it is the whole picture."""
        dx, dy = self.offset(width, height)
        box = self.box.moved(-dx, -dy)
        return None if box.covers_exactly(width, height) else box


class NothingVisible(Exception):
    pass


def common_box(mode: str | Box, pictures: list[Measured]) -> CommonBox:
    canvas_w = max(p.width for p in pictures)
    canvas_h = max(p.height for p in pictures)
    if isinstance(mode, Box):
        return CommonBox(mode, canvas_w, canvas_h)
    union: Box | None = None
    for p in pictures:
        dx, dy = (canvas_w - p.width) // 2, (canvas_h - p.height) // 2
        own = Box(0, 0, p.width, p.height) if mode == "canvas" else p.box
        if own is not None:
            own = own.moved(dx, dy)
            union = own if union is None else union.union(own)
    if union is None:
        raise NothingVisible()
    return CommonBox(union, canvas_w, canvas_h)

"""Sizes of the colour image and the limits HEVC puts on the whole picture."""

from dataclasses import dataclass
from fractions import Fraction
import re

from clipconv.errors import ConvertError

DEFAULT_BOX = 192
MIN_SIDE = 16
# Beyond this the pet only pays more decoding for pixels it scales away.
LARGE_SIDE = 256
# The pet refuses larger pictures (MAX_PICTURE_SIDE in kirrin/video.h), far
# inside what HEVC allows.
MAX_PICTURE_SIDE = 2048


@dataclass(frozen=True)
class SizeRequest:
    """Either a box the image is fitted into (exact=False) or an exact canvas."""
    width: int
    height: int
    exact: bool


@dataclass(frozen=True)
class Layout:
    """Where the scaled input lands inside the colour half."""
    width: int          # colour half, so the picture is 2 * width wide
    height: int
    scaled_width: int
    scaled_height: int

    @property
    def pad_x(self) -> int:
        return (self.width - self.scaled_width) // 2

    @property
    def pad_y(self) -> int:
        return (self.height - self.scaled_height) // 2


def parse_size(text: str) -> SizeRequest:
    m = re.fullmatch(r"\s*(\d+)\s*(?:[xX]\s*(\d+)\s*)?", text)
    if not m:
        raise ConvertError(f"--size {text}: expected N (fit into N x N) or WIDTHxHEIGHT, e.g. 192 or 160x192")
    if m.group(2) is None:
        n = int(m.group(1))
        return SizeRequest(n, n, exact=False)
    return SizeRequest(int(m.group(1)), int(m.group(2)), exact=True)


@dataclass(frozen=True)
class Box:
    """A rectangle of the input's pixels; it may reach beyond the input's edges,
    where the pictures are transparent."""
    x: int
    y: int
    width: int
    height: int

    def __str__(self) -> str:
        return f"{self.width}x{self.height}{self.x:+d}{self.y:+d}"

    def union(self, other: "Box") -> "Box":
        x, y = min(self.x, other.x), min(self.y, other.y)
        return Box(x, y, max(self.x + self.width, other.x + other.width) - x,
                   max(self.y + self.height, other.y + other.height) - y)

    def moved(self, dx: int, dy: int) -> "Box":
        return Box(self.x + dx, self.y + dy, self.width, self.height)

    def covers_exactly(self, width: int, height: int) -> bool:
        return (self.x, self.y, self.width, self.height) == (0, 0, width, height)


def parse_box(text: str) -> Box:
    m = re.fullmatch(r"\s*(\d+)\s*[xX]\s*(\d+)\s*([+-]\s*\d+)\s*([+-]\s*\d+)\s*", text)
    if not m or int(m.group(1)) < 1 or int(m.group(2)) < 1:
        raise ConvertError(f"--crop {text}: expected WIDTHxHEIGHT+X+Y in the input's pixels, e.g. 600x800+120+40 "
                           f"(X and Y from its top left corner; negative ones reach beyond it)")
    return Box(int(m.group(3).replace(" ", "")), int(m.group(4).replace(" ", "")), int(m.group(1)), int(m.group(2)))


def parse_fps(text: str) -> Fraction:
    try:
        fps = Fraction(text.strip())
    except (ValueError, ZeroDivisionError):
        raise ConvertError(f"--fps {text}: expected a number such as 24, 29.97 or 30000/1001") from None
    if not 0 < fps <= 240:
        raise ConvertError(f"--fps {text}: the frame rate must be above 0 and at most 240")
    return fps


def _even_down(value: int) -> int:
    return value - value % 2


def check_colour_size(width: int, height: int) -> None:
    """Refuses colour-half sizes that an 8-bit 4:2:0 HEVC picture cannot hold."""
    what = f"colour image {width}x{height}"
    if width % 2 or height % 2:
        raise ConvertError(
            f"{what}: 4:2:0 HEVC needs an even width and height "
            f"(try {_even_down(width) or 2}x{_even_down(height) or 2})")
    if width < MIN_SIDE or height < MIN_SIDE:
        raise ConvertError(f"{what} is too small: each side must be at least {MIN_SIDE} pixels")
    pic_w = 2 * width
    if pic_w > MAX_PICTURE_SIDE or height > MAX_PICTURE_SIDE:
        raise ConvertError(
            f"{what} is too large for the pet: the picture (colour beside matte) would be "
            f"{pic_w}x{height}; the pet shows pictures of at most {MAX_PICTURE_SIDE} pixels per side "
            f"(a colour image of up to {MAX_PICTURE_SIDE // 2}x{MAX_PICTURE_SIDE})")


def plan_layout(request: SizeRequest, input_width: int, input_height: int) -> Layout:
    """Fits the input into the requested size, keeping its aspect ratio."""
    if input_width <= 0 or input_height <= 0:
        raise ConvertError(f"the input reports no picture size ({input_width}x{input_height})")
    if request.exact:
        check_colour_size(request.width, request.height)
    scale = min(Fraction(request.width, input_width), Fraction(request.height, input_height))
    scaled_w = max(2, _even_down(round(input_width * scale)))
    scaled_h = max(2, _even_down(round(input_height * scale)))
    if request.exact:
        return Layout(request.width, request.height, scaled_w, scaled_h)
    check_colour_size(scaled_w, scaled_h)
    return Layout(scaled_w, scaled_h, scaled_w, scaled_h)

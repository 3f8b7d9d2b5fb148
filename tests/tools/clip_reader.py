"""Reading clips the way the pet does, for the tool tests.

`decode_pictures` stands in for the pet's clip reader (packed planar 4:2:0
pictures, one per frame) and decodes with ffmpeg for now; `compose_frame`
follows the pet's composition rule (colour half fitted into the 189 box of a
210 x 210 window, alpha from the matte, BT.709 limited range, premultiplied
BGRA). `decode_clip` is the two together. Switching to the pet's own reader
means replacing `decode_pictures` only.
"""

from dataclasses import dataclass
from pathlib import Path
import subprocess

WINDOW = 210
BOX = 189


@dataclass(frozen=True)
class Picture:
    width: int
    height: int
    pixels: bytes   # Y plane, then Cb, then Cr, rows packed


def _probe_size(path: Path) -> tuple[int, int]:
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0",
                          "-show_entries", "stream=width,height", "-of", "csv=p=0", str(path)],
                         capture_output=True, text=True, check=True).stdout.strip()
    w, h = out.split(",")
    return int(w), int(h)


def decode_pictures(path: Path) -> list[Picture]:
    """Every picture of the clip, in decoding order of presentation."""
    w, h = _probe_size(path)
    raw = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", str(path),
                          "-f", "rawvideo", "-pix_fmt", "yuv420p", "pipe:1"],
                         capture_output=True, check=True).stdout
    size = w * h + 2 * (w // 2) * (h // 2)
    if len(raw) % size:
        raise ValueError(f"{path}: {len(raw)} bytes is not a whole number of {w}x{h} pictures")
    return [Picture(w, h, raw[i:i + size]) for i in range(0, len(raw), size)]


def _clamp(v: int) -> int:
    return 0 if v < 0 else 255 if v > 255 else v


def alpha_of_matte(m: int) -> int:
    n = m * 255 - 4080
    return _clamp(n // 219 if n >= 0 else -(-n // 219))


def fit(half: int, h: int) -> tuple[int, int, int, int]:
    """Drawn width and height and the left and top margins of a colour half."""
    if half < h:
        draw_h, draw_w = BOX, half * BOX // h
    else:
        draw_w, draw_h = BOX, h * BOX // half
    draw_w, draw_h = max(draw_w, 1), max(draw_h, 1)
    return draw_w, draw_h, (WINDOW - draw_w) // 2, (WINDOW - draw_h) // 2


def source_of(i: int, j: int, half: int, h: int) -> tuple[int, int] | None:
    """The (row, column) of the colour half that window pixel (i, j) shows, if any."""
    draw_w, draw_h, left, top = fit(half, h)
    if not (top <= i < top + draw_h and left <= j < left + draw_w):
        return None
    return (i - top) * h // draw_h, (j - left) * half // draw_w


def compose_frame(picture: Picture) -> bytes:
    """The 210 x 210 premultiplied BGRA window image for one picture."""
    w, h, px = picture.width, picture.height, picture.pixels
    half = w // 2
    draw_w, draw_h, left, top = fit(half, h)
    cw = w // 2
    cb_at = w * h
    cr_at = cb_at + (h // 2) * cw
    out = bytearray(WINDOW * WINDOW * 4)
    columns = [(j - left) * half // draw_w for j in range(left, left + draw_w)]
    for i in range(top, top + draw_h):
        sy = (i - top) * h // draw_h
        row = sy * w
        crow = (sy // 2) * cw
        o = (i * WINDOW + left) * 4
        for sx in columns:
            a = alpha_of_matte(px[row + half + sx])
            if a:
                y = 298 * px[row + sx] - 4640
                cb = px[cb_at + crow + sx // 2] - 128
                cr = px[cr_at + crow + sx // 2] - 128
                b = _clamp((y + 541 * cb) >> 8)
                g = _clamp((y - 55 * cb - 136 * cr) >> 8)
                r = _clamp((y + 459 * cr) >> 8)
                out[o] = b * a // 255
                out[o + 1] = g * a // 255
                out[o + 2] = r * a // 255
                out[o + 3] = a
            o += 4
    return bytes(out)


def compose_rgba(rgba: bytes, width: int, height: int) -> bytes:
    """What compose_frame would give for a lossless clip of this straight-alpha RGBA
    picture: the expected window image of a round trip."""
    draw_w, draw_h, left, top = fit(width, height)
    out = bytearray(WINDOW * WINDOW * 4)
    for i in range(top, top + draw_h):
        sy = (i - top) * height // draw_h
        for j in range(left, left + draw_w):
            sx = (j - left) * width // draw_w
            r, g, b, a = rgba[(sy * width + sx) * 4:(sy * width + sx) * 4 + 4]
            o = (i * WINDOW + j) * 4
            out[o:o + 4] = bytes((b * a // 255, g * a // 255, r * a // 255, a))
    return bytes(out)


def decode_clip(path: Path) -> list[bytes]:
    """Every frame of the clip as the pet would show it."""
    return [compose_frame(p) for p in decode_pictures(path)]

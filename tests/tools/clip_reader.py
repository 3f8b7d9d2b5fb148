"""Reading clips the way the pet does, for the tool tests.

`decode_clip` gives every frame of a clip: the decoded picture (packed planar
4:2:0) and the 210 x 210 premultiplied BGRA window image made from it. Under
ctest both come from the pet's own clip reader and `compose_frame`, run by
clip_probe (KIRRIN_CLIP_PROBE names it). Without the probe, ffmpeg decodes and
`compose_frame` below, which follows the pet's composition rule (colour half
fitted into the 189 box of the 210 x 210 window, alpha from the matte, BT.709
limited range, premultiplied), composes.
"""

from dataclasses import dataclass
from functools import cached_property
import os
from pathlib import Path
import struct
import subprocess

WINDOW = 210
BOX = 189
IMAGE_BYTES = WINDOW * WINDOW * 4


@dataclass(frozen=True)
class Picture:
    width: int
    height: int
    pixels: bytes   # Y plane, then Cb, then Cr, rows packed


class Frame:
    def __init__(self, picture: Picture, image: bytes | None = None):
        self.picture = picture
        self._image = image

    @cached_property
    def image(self) -> bytes:
        return self._image if self._image is not None else compose_frame(self.picture)


def probe_path() -> str | None:
    return os.environ.get("KIRRIN_CLIP_PROBE") or None


def reader_name() -> str:
    return "the pet's clip reader" if probe_path() else "ffmpeg"


def _picture_bytes(w: int, h: int) -> int:
    return w * h + 2 * (w // 2) * (h // 2)


def _run_probe(probe: str, *args: str) -> bytes:
    done = subprocess.run([probe, *args], capture_output=True, check=False)
    if done.returncode != 0:
        raise ValueError(f"clip_probe {' '.join(args)}: {done.stderr.decode(errors='replace').strip()}")
    return done.stdout


def _decode_with_probe(probe: str, path: Path, only: int | None = None) -> list[Frame]:
    data = _run_probe(probe, "frames", str(path), *([] if only is None else [str(only)]))
    frames, at = [], 0
    while at < len(data):
        w, h = struct.unpack_from("<II", data, at)
        at += 8
        size = _picture_bytes(w, h)
        picture = Picture(w, h, data[at:at + size])
        at += size
        frames.append(Frame(picture, data[at:at + IMAGE_BYTES]))
        at += IMAGE_BYTES
    return frames


def _probe_size(path: Path) -> tuple[int, int]:
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0",
                          "-show_entries", "stream=width,height", "-of", "csv=p=0", str(path)],
                         capture_output=True, text=True, check=True).stdout.strip()
    w, h = out.split(",")
    return int(w), int(h)


def _decode_with_ffmpeg(path: Path) -> list[Frame]:
    w, h = _probe_size(path)
    raw = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", str(path),
                          "-f", "rawvideo", "-pix_fmt", "yuv420p", "pipe:1"],
                         capture_output=True, check=True).stdout
    size = _picture_bytes(w, h)
    if len(raw) % size:
        raise ValueError(f"{path}: {len(raw)} bytes is not a whole number of {w}x{h} pictures")
    return [Frame(Picture(w, h, raw[i:i + size])) for i in range(0, len(raw), size)]


def decode_clip(path: Path) -> list[Frame]:
    """Every frame of the clip, in presentation order."""
    probe = probe_path()
    return _decode_with_probe(probe, path) if probe else _decode_with_ffmpeg(path)


def decode_frame(path: Path, k: int) -> Frame:
    """Frame k of the clip (all of it is decoded)."""
    probe = probe_path()
    frames = _decode_with_probe(probe, path, k) if probe else _decode_with_ffmpeg(path)[k:k + 1]
    if len(frames) != 1:
        raise ValueError(f"{path} has no frame {k}")
    return frames[0]


def picture_sizes(path: Path) -> list[tuple[int, int]]:
    """The size of every picture of the clip: how many there are, and how big."""
    probe = probe_path()
    if probe:
        lines = _run_probe(probe, "sizes", str(path)).decode().split("\n")
        return [tuple(map(int, line.split())) for line in lines if line]
    return [(f.picture.width, f.picture.height) for f in _decode_with_ffmpeg(path)]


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

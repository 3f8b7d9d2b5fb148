"""The pet's own programs, for the tool tests, and what their output should be.

`decode_clip` gives every frame of a clip as the pet reads it: the decoded
picture (packed planar 4:2:0) and the 210 x 210 premultiplied BGRA window image
the pet composes from it, both from clip_probe (the pet's clip reader and
`compose_frame`; KIRRIN_CLIP_PROBE names it, as ctest does). `load_mappings`
reads mappings.json with the pet's loader through the same program.
`compose_rgba` is the expectation: the window image a lossless clip of a
straight-alpha picture should give.
"""

from dataclasses import dataclass
import json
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


@dataclass(frozen=True)
class Frame:
    picture: Picture
    image: bytes    # the window image


def probe_path() -> str:
    probe = os.environ.get("KIRRIN_CLIP_PROBE")
    if not probe:
        raise RuntimeError("KIRRIN_CLIP_PROBE does not name clip_probe: run the tool tests through ctest")
    return probe


def _picture_bytes(w: int, h: int) -> int:
    return w * h + 2 * (w // 2) * (h // 2)


def _run_probe(*args: str) -> bytes:
    done = subprocess.run([probe_path(), *args], capture_output=True, check=False)
    if done.returncode != 0:
        raise ValueError(f"clip_probe {' '.join(args)}: {done.stderr.decode(errors='replace').strip()}")
    return done.stdout


def _decode(path: Path, only: int | None = None) -> list[Frame]:
    data = _run_probe("frames", str(path), *([] if only is None else [str(only)]))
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


def decode_clip(path: Path) -> list[Frame]:
    """Every frame of the clip, in presentation order."""
    return _decode(path)


def decode_frame(path: Path, k: int) -> Frame:
    """Frame k of the clip (all of it is decoded)."""
    frames = _decode(path, k)
    if len(frames) != 1:
        raise ValueError(f"{path} has no frame {k}")
    return frames[0]


def picture_sizes(path: Path) -> list[tuple[int, int]]:
    """The size of every picture of the clip: how many there are, and how big."""
    lines = _run_probe("sizes", str(path)).decode().split("\n")
    return [tuple(map(int, line.split())) for line in lines if line]


def load_mappings(path: Path) -> dict:
    """mappings.json as the pet's loader reads it (every field, defaults filled
    in), or ValueError with the loader's message."""
    done = subprocess.run([probe_path(), "mappings", str(path)], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        raise ValueError(done.stderr.strip())
    return json.loads(done.stdout)


def walk_window(side: str, fps: float) -> tuple[int, int]:
    """The first and last frame during which the pet walks at that rate."""
    first, last = _run_probe("walk", side, repr(fps)).split()
    return int(first), int(last)


def _clamp(v: int) -> int:
    return 0 if v < 0 else 255 if v > 255 else v


def alpha_of_matte(m: int) -> int:
    """The documented matte scale: 16 and below transparent, 235 and above opaque."""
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


def straight_rgba(premultiplied_bgra: bytes) -> bytes:
    """A drawing's premultiplied BGRA pixels (cairo's) as the straight-alpha RGBA
    the converter is given."""
    out = bytearray(len(premultiplied_bgra))
    for o in range(0, len(premultiplied_bgra), 4):
        b, g, r, a = premultiplied_bgra[o:o + 4]
        if a:
            out[o:o + 4] = bytes(((r * 255 + a // 2) // a, (g * 255 + a // 2) // a,
                                  (b * 255 + a // 2) // a, a))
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

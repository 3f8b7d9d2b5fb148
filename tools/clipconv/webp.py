"""Animated WebP, which ffmpeg cannot decode: Debian's webp tools take it apart
(webpmux gives each frame's rectangle and timing, dwebp decodes it) and the
frames are put together here on the canvas the way a WebP player does."""

from dataclasses import dataclass
from fractions import Fraction
from pathlib import Path
import re
import subprocess

from clipconv.errors import ConvertError
from clipconv.pictures import read_pam, write_png


@dataclass(frozen=True)
class WebpFrame:
    width: int
    height: int
    x: int
    y: int
    duration_ms: int
    dispose: bool   # the rectangle goes back to transparent after the frame
    blend: bool     # drawn over the canvas (True) or replacing it (False)


@dataclass(frozen=True)
class WebpInfo:
    width: int
    height: int
    frames: list[WebpFrame]


def _tool(args: list[str]) -> subprocess.CompletedProcess:
    try:
        return subprocess.run(args, capture_output=True, text=True, check=False)
    except FileNotFoundError:
        raise ConvertError(f"{args[0]} not found: animated WebP needs Debian's webp package "
                           f"(or export the animation as APNG or a PNG sequence)") from None


def is_webp(path: Path) -> bool:
    with open(path, "rb") as f:
        head = f.read(12)
    return head[:4] == b"RIFF" and head[8:12] == b"WEBP"


def webp_info(path: Path) -> WebpInfo | None:
    """The animation's canvas and frames, or None for a still WebP."""
    done = _tool(["webpmux", "-info", str(path)])
    if done.returncode != 0:
        raise ConvertError(f"cannot read {path}: {done.stdout.strip() or done.stderr.strip()}")
    text = done.stdout
    canvas = re.search(r"Canvas size:\s*(\d+)\s*x\s*(\d+)", text)
    if not canvas:
        raise ConvertError(f"cannot read {path}: webpmux gives no canvas size")
    if "animation" not in text.split("Features present:", 1)[-1].splitlines()[0]:
        return None
    frames = []
    for m in re.finditer(r"^\s*\d+:\s+(\d+)\s+(\d+)\s+(yes|no)\s+(\d+)\s+(\d+)\s+(\d+)\s+(none|background)\s+(yes|no)",
                         text, re.MULTILINE):
        w, h, _, x, y, duration, dispose, blend = m.groups()
        frames.append(WebpFrame(int(w), int(h), int(x), int(y), int(duration),
                                dispose == "background", blend == "yes"))
    if not frames:
        raise ConvertError(f"cannot read {path}: the animation has no frames")
    return WebpInfo(int(canvas.group(1)), int(canvas.group(2)), frames)


def _over(canvas: bytearray, stride: int, frame: WebpFrame, pixels: bytes) -> None:
    """Draws a frame's rectangle onto the straight-alpha canvas."""
    for row in range(frame.height):
        at = (frame.y + row) * stride + frame.x * 4
        src = pixels[row * frame.width * 4:(row + 1) * frame.width * 4]
        if not frame.blend:
            canvas[at:at + len(src)] = src
            continue
        for i in range(0, len(src), 4):
            sa = src[i + 3]
            if sa == 0:
                continue
            o = at + i
            if sa == 255:
                canvas[o:o + 4] = src[i:i + 4]
                continue
            da = canvas[o + 3] * (255 - sa) // 255
            out_a = sa + da
            for c in range(3):
                canvas[o + c] = (src[i + c] * sa + canvas[o + c] * da + out_a // 2) // out_a
            canvas[o + 3] = out_a


def _clear(canvas: bytearray, stride: int, frame: WebpFrame) -> None:
    for row in range(frame.height):
        at = (frame.y + row) * stride + frame.x * 4
        canvas[at:at + frame.width * 4] = bytes(frame.width * 4)


def unpack_webp(path: Path, info: WebpInfo, workdir: Path) -> list[Path]:
    """Writes each whole canvas as a PNG file; returns them in order."""
    stride = info.width * 4
    canvas = bytearray(stride * info.height)
    out = []
    for number, frame in enumerate(info.frames, start=1):
        if frame.x + frame.width > info.width or frame.y + frame.height > info.height:
            raise ConvertError(f"cannot read {path}: frame {number} lies outside the canvas")
        part, pam = workdir / "webp-frame.webp", workdir / "webp-frame.pam"
        for args in (["webpmux", "-get", "frame", str(number), str(path), "-o", str(part)],
                     ["dwebp", str(part), "-pam", "-o", str(pam)]):
            done = _tool(args)
            if done.returncode != 0:
                raise ConvertError(f"cannot read {path}: frame {number}: {done.stderr.strip()}")
        w, h, pixels = read_pam(pam)
        if (w, h) != (frame.width, frame.height):
            raise ConvertError(f"cannot read {path}: frame {number} decodes to {w}x{h}, "
                               f"not {frame.width}x{frame.height}")
        _over(canvas, stride, frame, pixels)
        picture = workdir / f"webp-{number:06d}.png"
        write_png(picture, info.width, info.height, bytes(canvas))
        out.append(picture)
        if frame.dispose:
            _clear(canvas, stride, frame)
    return out


def timeline(info: WebpInfo, fps: Fraction | None) -> tuple[list[int], Fraction]:
    """Which frame each clip frame shows, and the clip's rate.

    Equal durations keep one picture per frame at their own rate (unless a rate
    is given); otherwise the animation is sampled at the rate (default 24)."""
    durations = [max(f.duration_ms, 1) for f in info.frames]
    if fps is None and len(set(durations)) == 1:
        return list(range(len(durations))), Fraction(1000, durations[0])
    rate = fps or Fraction(24)
    total_ms = sum(durations)
    count = max(1, round(total_ms * rate / 1000))
    ends, t = [], 0
    for d in durations:
        t += d
        ends.append(t)
    shown, i = [], 0
    for k in range(count):
        at = Fraction(k * 1000) / rate
        while i < len(ends) - 1 and ends[i] <= at:
            i += 1
        shown.append(i)
    return shown, rate

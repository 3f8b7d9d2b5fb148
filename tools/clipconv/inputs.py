"""Finding out what the input is: a video file, a still or animated picture,
or a sequence of PNG pictures."""

from dataclasses import dataclass, field
from fractions import Fraction
import json
import os
from pathlib import Path
import re
import subprocess

from clipconv.errors import ConvertError

SEQUENCE_PATTERN = re.compile(r"%0?\d*d")

ACCEPTED = ("WebM VP8/VP9 with alpha, MOV with ProRes 4444, PNG or QuickTime Animation, "
            "animated PNG, GIF, or a PNG sequence (a directory of PNG files or a pattern such as "
            "frames/%04d.png)")


@dataclass(frozen=True)
class Source:
    """How to hand the input to ffmpeg, and what it holds."""
    input_args: list[str]       # everything that goes before and including "-i"
    is_sequence: bool
    width: int
    height: int
    frame_rate: Fraction | None  # None when the input does not say
    codec: str
    pix_fmt: str
    display: str = field(default="")


def _ffprobe_json(args: list[str]) -> dict:
    try:
        done = subprocess.run(["ffprobe", "-v", "error", "-of", "json", *args],
                              capture_output=True, text=True, check=False)
    except FileNotFoundError:
        raise ConvertError("ffprobe not found: install Debian's ffmpeg package") from None
    if done.returncode != 0:
        reason = done.stderr.strip().splitlines()
        raise ConvertError(reason[-1] if reason else f"ffprobe failed with status {done.returncode}")
    return json.loads(done.stdout or "{}")


def _alpha_formats() -> set[str]:
    data = _ffprobe_json(["-show_pixel_formats"])
    return {p["name"] for p in data.get("pixel_formats", []) if p.get("flags", {}).get("alpha")}


def _rate(text: str | None) -> Fraction | None:
    if not text:
        return None
    try:
        rate = Fraction(text)
    except (ValueError, ZeroDivisionError):
        return None
    return rate if rate > 0 else None


def _sequence_args(input_path: str, workdir: Path) -> tuple[list[str], str] | None:
    """ffmpeg input arguments for a PNG sequence, or None when the input is a single file.

    A directory's PNG files are linked under numbered names in workdir, so that
    file names with any characters work and the order is the sorted order.
    """
    path = Path(input_path)
    if path.is_dir():
        pictures = sorted(p for p in path.iterdir() if p.suffix.lower() == ".png" and p.is_file())
        if not pictures:
            raise ConvertError(f"cannot read {input_path}: the directory holds no PNG files")
        links = workdir / "sequence"
        links.mkdir()
        for index, picture in enumerate(pictures):
            os.symlink(picture.resolve(), links / f"{index:06d}.png")
        return ["-f", "image2", "-start_number", "0", "-i", str(links / "%06d.png")], str(pictures[0])
    if SEQUENCE_PATTERN.search(path.name):
        first = _first_of_pattern(path)
        if first is None:
            raise ConvertError(f"cannot read {input_path}: no file matches the pattern")
        number, first_path = first
        return ["-f", "image2", "-start_number", str(number), "-i", input_path], str(first_path)
    return None


def _first_of_pattern(path: Path) -> tuple[int, Path] | None:
    # The numbers ffmpeg's image2 demuxer would try first.
    for number in range(0, 5):
        candidate = Path(SEQUENCE_PATTERN.sub(lambda m: m.group(0) % number, str(path), count=1))
        if candidate.is_file():
            return number, candidate
    return None


def open_source(input_path: str, workdir: Path) -> Source:
    """Probes the input; refuses what is unreadable or has no alpha channel."""
    sequence = _sequence_args(input_path, workdir)
    if sequence is None and not Path(input_path).is_file():
        raise ConvertError(f"cannot read {input_path}: no such file or directory")
    probe_target = sequence[1] if sequence else input_path
    try:
        data = _ffprobe_json(["-show_streams", "-show_format", "-select_streams", "v:0", probe_target])
    except ConvertError as e:
        raise ConvertError(f"cannot read {input_path}: {e}") from None
    streams = data.get("streams") or []
    if not streams:
        raise ConvertError(f"cannot read {input_path}: it holds no video or picture")
    stream = streams[0]
    codec = stream.get("codec_name", "?")
    pix_fmt = stream.get("pix_fmt", "?")
    width, height = int(stream.get("width") or 0), int(stream.get("height") or 0)

    decoder_args: list[str] = []
    if codec in ("vp8", "vp9"):
        # ffmpeg's own VP8/VP9 decoders drop the alpha layer; libvpx's keep it.
        if str(stream.get("tags", {}).get("alpha_mode", "0")) != "1":
            raise no_alpha(input_path, f"{codec} without an alpha layer")
        decoder_args = ["-c:v", "libvpx" if codec == "vp8" else "libvpx-vp9"]
    elif pix_fmt not in _alpha_formats():
        raise no_alpha(input_path, f"{codec}, pixel format {pix_fmt}")

    if sequence:
        return Source(sequence[0], True, width, height, None, codec, pix_fmt, input_path)
    if data.get("format", {}).get("format_name", "").endswith("_pipe"):
        # A still picture: a sequence of one, with no frame rate of its own.
        return Source([*decoder_args, "-i", input_path], True, width, height, None, codec, pix_fmt,
                      input_path)
    rate = _rate(stream.get("avg_frame_rate")) or _rate(stream.get("r_frame_rate"))
    return Source([*decoder_args, "-i", input_path], False, width, height, rate, codec, pix_fmt, input_path)


def no_alpha(input_path: str, what: str) -> ConvertError:
    return ConvertError(f"{input_path} has no alpha channel ({what}); the pet needs a transparent "
                        f"input: {ACCEPTED}")

"""Finding out what the input is: a video file, a still or animated picture,
or a sequence of PNG pictures."""

from dataclasses import dataclass, field, replace
from fractions import Fraction
import json
import os
from pathlib import Path
import re
import subprocess

from clipconv.errors import ConvertError
from clipconv.integrity import check_picture, check_pictures
from clipconv.pictures import PNG_SIGNATURE
from clipconv.sequence import FFMPEG_CONTEXT, check_sizes, fit_frames, frame_files
from clipconv.webp import is_webp, timeline, unpack_webp, webp_info

SEQUENCE_PATTERN = re.compile(r"%0?\d*d")

ACCEPTED = ("WebM VP8/VP9 with alpha, MOV with ProRes 4444, PNG or QuickTime Animation, "
            "animated PNG, GIF, animated WebP, a sprite sheet (--grid), or a PNG or SVG sequence "
            "(a directory of PNG or SVG files or a pattern such as frames/%04d.png)")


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
    pictures: int | None = None  # how many a sequence holds, which ffmpeg must read
    files: tuple[Path, ...] = ()  # the user's own picture files, when it is a sequence of them

    @property
    def premultiplied(self) -> bool:
        """ffmpeg draws SVG with cairo and hands on its premultiplied pixels as they are."""
        return self.codec == "svg"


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


@dataclass(frozen=True)
class Reading:
    """How the user asked for the input to be taken apart."""
    grid: "Grid | None" = None
    fit_each: bool = False
    nearest: bool = False
    premultiplied: bool = False
    fps: Fraction | None = None


@dataclass(frozen=True)
class Grid:
    columns: int
    rows: int
    count: int


def parse_grid(text: str) -> Grid:
    m = re.fullmatch(r"\s*(\d+)\s*[xX]\s*(\d+)\s*(?::\s*(\d+)\s*)?", text)
    if not m:
        raise ConvertError(f"--grid {text}: expected COLUMNSxROWS or COLUMNSxROWS:COUNT, e.g. 8x2 or 8x2:13")
    columns, rows = int(m.group(1)), int(m.group(2))
    count = int(m.group(3)) if m.group(3) else columns * rows
    if columns < 1 or rows < 1:
        raise ConvertError(f"--grid {text}: the sheet needs at least one column and one row")
    if not 1 <= count <= columns * rows:
        raise ConvertError(f"--grid {text}: the frame count must be between 1 and {columns * rows}")
    return Grid(columns, rows, count)


def _linked(pictures: list[Path], workdir: Path) -> list[str]:
    """The pictures linked under numbered names, so that names with any characters
    work and the order is the given one."""
    links = workdir / "sequence"
    links.mkdir()
    suffix = pictures[0].suffix.lower()
    for index, picture in enumerate(pictures):
        os.symlink(picture.resolve(), links / f"{index:06d}{suffix}")
    return ["-f", "image2", "-start_number", "0", "-i", str(links / f"%06d{suffix}")]


@dataclass(frozen=True)
class Sequence:
    input_args: list[str]
    first: str          # the first picture, which tells what they all are
    pictures: int
    frame_rate: Fraction | None = None
    files: tuple[Path, ...] = ()


def _sequence_args(input_path: str, workdir: Path, reading: Reading) -> Sequence | None:
    """ffmpeg input arguments for a picture sequence, or None when the input is a single file."""
    path = Path(input_path)
    if path.is_dir():
        files = frame_files(path)
        check_pictures(files)
        canvas = check_sizes(files, reading.fit_each)
        pictures = files if canvas is None else fit_frames(files, canvas, reading.nearest,
                                                           reading.premultiplied or _is_svg(files[0]), workdir)
        return Sequence(_linked(pictures, workdir), str(files[0]), len(pictures), files=tuple(files))
    if SEQUENCE_PATTERN.search(path.name):
        first = _first_of_pattern(path)
        if first is None:
            raise ConvertError(f"cannot read {input_path}: no file matches the pattern")
        number, first_path = first
        files = _pattern_files(path, number)
        check_pictures(files)
        canvas = check_sizes(files, reading.fit_each)
        if canvas is not None:
            fitted = fit_frames(files, canvas, reading.nearest, reading.premultiplied or _is_svg(files[0]), workdir)
            return Sequence(_linked(fitted, workdir), str(first_path), len(files), files=tuple(files))
        return Sequence(["-f", "image2", "-start_number", str(number), "-i", input_path], str(first_path),
                        len(files), files=tuple(files))
    return None


def _is_svg(path: Path) -> bool:
    return path.suffix.lower() == ".svg"


def _pattern_files(path: Path, start: int) -> list[Path]:
    """The files the pattern names from start on, up to the first missing number, as ffmpeg reads them."""
    found = []
    number = start
    while (candidate := Path(SEQUENCE_PATTERN.sub(lambda m: m.group(0) % number, str(path), count=1))).is_file():
        found.append(candidate)
        number += 1
    return found


def _sheet_cells(input_path: str, width: int, height: int, grid: Grid, workdir: Path) -> Path:
    """Cuts a sprite sheet into its cells, row by row, as numbered PNG files."""
    if width % grid.columns or height % grid.rows:
        raise ConvertError(f"the sheet is {width}x{height}, which does not divide into "
                           f"{grid.columns} columns and {grid.rows} rows of whole pixels")
    cw, ch = width // grid.columns, height // grid.rows
    cells = workdir / "cells"
    cells.mkdir()
    crop = f"crop={cw}:{ch}:mod(n\\,{grid.columns})*{cw}:floor(n/{grid.columns})*{ch}"
    done = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-loop", "1",
                           "-i", input_path, "-vf", f"format=rgba,{crop},format=rgba",
                           "-frames:v", str(grid.count), "-start_number", "0", "-y",
                           str(cells / "%06d.png")], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        lines = done.stderr.strip().splitlines()
        raise ConvertError(f"cannot read {input_path}: {lines[-1] if lines else 'ffmpeg failed'}")
    return cells


def _first_of_pattern(path: Path) -> tuple[int, Path] | None:
    # The numbers ffmpeg's image2 demuxer would try first.
    for number in range(0, 5):
        candidate = Path(SEQUENCE_PATTERN.sub(lambda m: m.group(0) % number, str(path), count=1))
        if candidate.is_file():
            return number, candidate
    return None


def _prepared_sequence(input_path: str, workdir: Path, reading: Reading) -> Sequence | None:
    """Inputs ffmpeg cannot take as they are, turned into a sequence of PNG files:
    a sprite sheet's cells, an animated WebP's frames."""
    path = Path(input_path)
    if reading.grid is not None:
        if not path.is_file():
            raise ConvertError(f"--grid needs one picture file, the sprite sheet; {input_path} is not a file")
        _check_if_png(path)
        stream = _probe_stream(input_path)
        width, height = int(stream.get("width") or 0), int(stream.get("height") or 0)
        cells = _sheet_cells(input_path, width, height, reading.grid, workdir)
        return _sequence_args(str(cells), workdir, Reading())
    if path.is_file() and is_webp(path):
        info = webp_info(path)
        if info is None:
            return None
        frames = unpack_webp(path, info, workdir)
        shown, rate = timeline(info, reading.fps)
        return Sequence(_linked([frames[i] for i in shown], workdir), str(frames[0]), len(shown), rate)
    return None


def _check_if_png(path: Path) -> None:
    """A single PNG or APNG file, checked whole like the frames of a sequence."""
    with open(path, "rb") as f:
        head = f.read(len(PNG_SIGNATURE))
    if head == PNG_SIGNATURE or path.suffix.lower() in (".png", ".apng"):
        check_picture(path)


def _probe(target: str, display: str) -> dict:
    try:
        data = _ffprobe_json(["-show_streams", "-show_format", "-select_streams", "v:0", target])
    except ConvertError as e:
        raise ConvertError(f"cannot read {display}: {e}") from None
    if not data.get("streams"):
        raise ConvertError(f"cannot read {display}: it holds no video or picture")
    return data


def _probe_stream(target: str) -> dict:
    return _probe(target, target)["streams"][0]


def open_source(input_path: str, workdir: Path, reading: Reading = Reading()) -> Source:
    """Probes the input; refuses what is unreadable or has no alpha channel."""
    sequence = _prepared_sequence(input_path, workdir, reading) or _sequence_args(input_path, workdir, reading)
    if sequence is None:
        if not Path(input_path).is_file():
            raise ConvertError(f"cannot read {input_path}: no such file or directory")
        _check_if_png(Path(input_path))
    probe_target = sequence.first if sequence else input_path
    data = _probe(probe_target, input_path)
    stream = data["streams"][0]
    codec = stream.get("codec_name", "?")
    pix_fmt = stream.get("pix_fmt", "?")
    width, height = int(stream.get("width") or 0), int(stream.get("height") or 0)

    decoder_args: list[str] = []
    if codec in ("vp8", "vp9"):
        # ffmpeg's own VP8/VP9 decoders drop the alpha layer; libvpx's keep it.
        if str(stream.get("tags", {}).get("alpha_mode", "0")) != "1":
            raise no_alpha(input_path, f"{codec} without an alpha layer")
        decoder_args = ["-c:v", "libvpx" if codec == "vp8" else "libvpx-vp9"]
    elif codec != "svg" and pix_fmt not in _alpha_formats():
        raise no_alpha(input_path, f"{codec}, pixel format {pix_fmt}")

    if sequence:
        return Source(sequence.input_args, True, width, height, sequence.frame_rate, codec, pix_fmt, input_path,
                      sequence.pictures, sequence.files)
    format_name = data.get("format", {}).get("format_name", "")
    if format_name.endswith("_pipe") or format_name == "image2":
        # A still picture: a sequence of one, with no frame rate of its own.
        return Source([*decoder_args, "-i", input_path], True, width, height, None, codec, pix_fmt,
                      input_path, 1)
    rate = _rate(stream.get("avg_frame_rate")) or _rate(stream.get("r_frame_rate"))
    return Source([*decoder_args, "-i", input_path], False, width, height, rate, codec, pix_fmt, input_path)


def rendered_at(source: Source, width: int, height: int) -> Source:
    """SVG frames drawn at the size they are shown at, rather than scaled up blurry
    from their own (often icon-sized) size."""
    if source.codec != "svg":
        return source
    return replace(source, input_args=["-width", str(width), "-height", str(height), *source.input_args],
                   width=width, height=height)


def missing_pictures(source: Source, read: int) -> ConvertError:
    """ffmpeg read fewer pictures than the sequence holds: names the first it
    cannot decode on its own."""
    for path in source.files:
        done = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-i", str(path),
                               "-f", "null", "-"], capture_output=True, text=True, check=False)
        lines = [FFMPEG_CONTEXT.sub("", line) for line in done.stderr.strip().splitlines()]
        if done.returncode != 0 or lines:
            reason = lines[0] if lines else f"ffmpeg ended with status {done.returncode}"
            return ConvertError(f"cannot read {path}: {reason}; export it again")
    return ConvertError(f"cannot read {source.display}: ffmpeg decoded only {read} of its {source.pictures} "
                        f"pictures")


def no_alpha(input_path: str, what: str) -> ConvertError:
    jpeg = "; JPEG has no alpha channel" if what.startswith("mjpeg") else ""
    return ConvertError(f"{input_path} has no alpha channel ({what}{jpeg}); the pet needs a transparent "
                        f"input: {ACCEPTED}")

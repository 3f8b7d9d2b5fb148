"""What scripts/build-character asks of an input besides its clip: its size,
the rate it is read at, the box its visible pixels take over all its pictures,
and one picture as the clip shows it (a character's preview). The input is
read exactly as convert-clip reads it with the same options."""

from dataclasses import dataclass
from fractions import Fraction
from pathlib import Path
import subprocess
import tempfile

from clipconv.cli import DEFAULT_FPS, open_input, parse, plan
from clipconv.encode import ffmpeg_failure, prepare, reading, run_ffmpeg
from clipconv.errors import ConvertError
from clipconv.geometry import Box, parse_fps
from clipconv.inputs import Source


@dataclass(frozen=True)
class Survey:
    width: int              # the pictures as read, before any crop
    height: int
    fps: Fraction           # the rate the clip is made at with these options
    box: Box | None         # where any picture has a pixel that is not fully transparent


class _Box:
    """The smallest box around the non-zero bytes of width x height greyscale
    pictures seen so far. Inside the rows it already spans, a picture's row is
    looked at only outside its columns, so that a box that has grown is cheap
    to keep."""

    def __init__(self, width: int, height: int):
        self.width, self.height = width, height
        self.left, self.top, self.right, self.bottom = width, height, -1, -1  # right and bottom included

    def add(self, picture: bytes) -> None:
        w = self.width
        for y in range(self.height):
            start = y * w
            if self.top <= y <= self.bottom:
                if self.left > 0 and (rest := picture[start:start + self.left].lstrip(b"\0")):
                    self.left -= len(rest)
                if self.right < w - 1 and (rest := picture[start + self.right + 1:start + w].rstrip(b"\0")):
                    self.right += len(rest)
                continue
            row = picture[start:start + w]
            if rest := row.lstrip(b"\0"):
                self.left = min(self.left, w - len(rest))
                self.right = max(self.right, len(row.rstrip(b"\0")) - 1)
                self.top, self.bottom = min(self.top, y), max(self.bottom, y)

    def box(self) -> Box | None:
        if self.right < 0:
            return None
        return Box(self.left, self.top, self.right - self.left + 1, self.bottom - self.top + 1)


def visible_box(source: Source, fps: Fraction) -> Box | None:
    """The box of every picture's pixels with an alpha above 0, in the pictures' own pixels."""
    input_args, read = reading(source, fps)
    size = source.width * source.height
    found = _Box(source.width, source.height)
    with tempfile.TemporaryFile("w+") as err:
        proc = run_ffmpeg([*input_args, "-vf", f"{read},alphaextract", "-an", "-sn", "-fps_mode", "passthrough",
                        "-f", "rawvideo", "-pix_fmt", "gray", "pipe:1"], stdout=subprocess.PIPE, stderr=err)
        assert proc.stdout is not None
        while len(picture := proc.stdout.read(size)) == size:
            found.add(picture)
        proc.stdout.close()
        status = proc.wait()
        if status != 0:
            err.seek(0)
            raise ffmpeg_failure(f"cannot read {source.display}", err.read(), status)
    return found.box()


def survey(argv: list[str], default_fps: Fraction = DEFAULT_FPS) -> Survey:
    """argv: convert-clip's arguments. default_fps is the rate of an input that
    gives none, where --fps does not either."""
    args = parse(argv)
    with tempfile.TemporaryDirectory(prefix="build-character-") as tmp:
        source = open_input(args, Path(tmp))
        given = parse_fps(args.fps) if args.fps else None
        fps = given or source.frame_rate or default_fps
        return Survey(source.width, source.height, fps, visible_box(source, fps))


def write_still(argv: list[str], index: int, out: Path) -> None:
    """Picture index (from 0) of the clip convert-clip would make from argv, as
    a straight-alpha PNG of its colour image."""
    args = parse(argv)
    with tempfile.TemporaryDirectory(prefix="build-character-") as tmp:
        planned = plan(args, Path(tmp))
        chain = prepare(planned.source, planned.settings)
        partial = out.with_name(out.name + ".partial")
        with tempfile.TemporaryFile("w+") as err:
            proc = run_ffmpeg([*chain.input_args, "-filter_complex",
                            f"[0:v]{chain.whole},select=eq(n\\,{index})[still]", "-map", "[still]",
                            "-frames:v", "1", "-fps_mode", "passthrough", "-c:v", "png", "-pix_fmt", "rgba",
                            "-f", "image2", "-update", "1", "-y", str(partial)], stderr=err)
            status = proc.wait()
            err.seek(0)
            if status != 0:
                partial.unlink(missing_ok=True)
                raise ffmpeg_failure(f"cannot read {args.input}", err.read(), status)
        if not partial.is_file() or partial.stat().st_size == 0:
            partial.unlink(missing_ok=True)
            raise ConvertError(f"{args.input} has no picture {index} (pictures are counted from 0)")
        partial.replace(out)

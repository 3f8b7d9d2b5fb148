"""Command line of scripts/convert-clip."""

import argparse
from dataclasses import dataclass
from fractions import Fraction
from pathlib import Path
import sys
import tempfile

from clipconv.encode import Settings, count_clip_frames, encode, read_matte
from clipconv.errors import ConvertError
from clipconv.geometry import (DEFAULT_BOX, LARGE_SIDE, Box, Layout, SizeRequest, parse_box, parse_fps, parse_size,
                               plan_layout)
from clipconv.inputs import ACCEPTED, Reading, Source, missing_pictures, open_source, parse_grid, rendered_at
from clipconv.premultiplied import alpha_warning
from clipconv.sequence import warn
from clipconv.sidecar import write_sidecar
from clipconv.walking import repeats_for, walk_direction, walk_warning

CLIP_SUFFIX = "_hevc.h265"
DEFAULT_FPS = Fraction(24)


def _parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(
        prog="convert-clip",
        description="Turns a transparent video or picture sequence into a pet clip NAME_hevc.h265: "
                    "colour image beside its alpha matte, HEVC main profile, 8-bit 4:2:0, "
                    "BT.709 limited range, closed GOP.",
        epilog=f"Accepted inputs: {ACCEPTED}.")
    p.add_argument("input", help="video file, animated picture, PNG file, directory of PNG files, "
                                 "or a pattern such as frames/%%04d.png")
    p.add_argument("name", help="clip name: the action's \"file\" value in mappings.json; "
                                "the clip is written as NAME_hevc.h265")
    p.add_argument("-o", "--out-dir", default="assets", help="directory for the clip (default: assets)")
    p.add_argument("--size", default=str(DEFAULT_BOX),
                   help="colour image size: N fits the input into N x N keeping its shape, "
                        "WIDTHxHEIGHT gives that exact size with transparent margins "
                        f"(default: {DEFAULT_BOX})")
    p.add_argument("--crop", metavar="WxH+X+Y",
                   help="take only this rectangle of the input's pictures, in their pixels from the top left "
                        "corner (it may reach beyond them: transparent there); --size then fits the rectangle")
    p.add_argument("--fps", help="frame rate of the clip; a video is resampled to it, a picture "
                                 "sequence is taken one picture per frame at it "
                                 "(default: the video's own rate; 24 for pictures)")
    p.add_argument("--crf", type=float, default=20.0, help="x265 quality, lower is better (default: 20)")
    p.add_argument("--keyint", type=int, default=96,
                   help="longest run of pictures between IDR pictures (default: 96)")
    p.add_argument("--preset", default="slow", help="x265 preset (default: slow)")
    p.add_argument("--premultiplied", action="store_true",
                   help="the input's colour is already multiplied by its alpha (edges of such "
                        "pictures look dark over white when taken as straight alpha)")
    p.add_argument("--flip", action="store_true", help="mirror left and right (a right walk from a left one)")
    p.add_argument("--nearest", action="store_true",
                   help="scale by the nearest pixel, for pixel art (default: smooth lanczos)")
    p.add_argument("--grid", type=parse_grid, metavar="COLSxROWS[:COUNT]",
                   help="INPUT is a sprite sheet of COLS x ROWS equal cells, read row by row; "
                        "COUNT takes only the first COUNT cells")
    p.add_argument("--fit-each", action="store_true",
                   help="frames of different sizes: fit each into one canvas keeping its shape "
                        "(without it, mixed sizes are refused)")
    p.add_argument("--walk", choices=("left", "right"),
                   help="the clip is for a walking action (names starting with go_ are taken as one): "
                        "warns when it ends before the walking window does")
    loop = p.add_mutually_exclusive_group()
    loop.add_argument("--repeat", type=int, metavar="N", help="play the input N times in a row")
    loop.add_argument("--min-frames", type=int, metavar="N",
                      help="play the input again as many whole times as needed for at least N frames")
    return p


def _clip_name(name: str) -> str:
    name = name.removesuffix(CLIP_SUFFIX)
    if not name or "/" in name or "\\" in name or name in (".", ".."):
        raise ConvertError(f"clip name {name!r}: give a plain name such as wave; use --out-dir for the directory")
    return name


@dataclass(frozen=True)
class Plan:
    """What a conversion reads and how it shapes it."""
    source: Source
    settings: Settings
    name: str


def parse(argv: list[str]) -> argparse.Namespace:
    args = _parser().parse_args(argv)
    if args.keyint < 1:
        raise ConvertError("--keyint must be at least 1")
    if args.repeat is not None and args.repeat < 1:
        raise ConvertError("--repeat must be at least 1")
    if args.min_frames is not None and args.min_frames < 1:
        raise ConvertError("--min-frames must be at least 1")
    return args


def open_input(args: argparse.Namespace, workdir: Path) -> Source:
    reading = Reading(grid=args.grid, fit_each=args.fit_each, nearest=args.nearest,
                      premultiplied=args.premultiplied, fps=parse_fps(args.fps) if args.fps else None)
    return open_source(args.input, workdir, reading)


def plan(args: argparse.Namespace, workdir: Path) -> Plan:
    """Opens the input and plans the clip's layout and settings."""
    name = _clip_name(args.name)
    request: SizeRequest = parse_size(args.size)
    crop = parse_box(args.crop) if args.crop else None
    source = open_input(args, workdir)
    shown = (crop.width, crop.height) if crop else (source.width, source.height)
    layout = plan_layout(request, *shown)
    source, crop = _drawn_at(source, crop, layout)
    fps = parse_fps(args.fps) if args.fps else None
    rate = fps or source.frame_rate or DEFAULT_FPS
    settings = Settings(layout, rate, args.crf, args.keyint, args.preset, flip=args.flip, nearest=args.nearest,
                        premultiplied=args.premultiplied or source.premultiplied, crop=crop)
    return Plan(source, settings, name)


def _drawn_at(source: Source, crop: Box | None, layout: Layout) -> tuple[Source, Box | None]:
    """SVG frames drawn at the size they are shown at (rendered_at), and the box
    cut from them scaled along."""
    if source.codec != "svg":
        return source, crop
    if crop is None:
        return rendered_at(source, layout.scaled_width, layout.scaled_height), None
    scale = Fraction(layout.scaled_width, crop.width)
    drawn = rendered_at(source, max(1, round(source.width * scale)), max(1, round(source.height * scale)))
    return drawn, Box(round(crop.x * scale), round(crop.y * scale), layout.scaled_width, layout.scaled_height)


@dataclass(frozen=True)
class Made:
    output: Path
    frames: int
    layout: Layout
    fps: Fraction

    def summary(self, hint: bool = True) -> str:
        """hint: say which fps the action needs in mappings.json."""
        fps_text = f"{float(self.fps):g}"
        told = hint and self.fps != DEFAULT_FPS
        return (f"{self.output}: {self.frames} frames, picture {2 * self.layout.width}x{self.layout.height} "
                f"(colour {self.layout.width}x{self.layout.height} beside its matte), {fps_text} fps"
                + (f"; give the action \"fps\": {fps_text} in mappings.json" if told else ""))


def run(argv: list[str]) -> str:
    return convert(argv).summary()


def convert(argv: list[str]) -> Made:
    args = parse(argv)
    out_dir = Path(args.out_dir)
    if not out_dir.is_dir():
        raise ConvertError(f"output directory {out_dir} does not exist")

    with tempfile.TemporaryDirectory(prefix="convert-clip-") as tmp:
        workdir = Path(tmp)
        planned = plan(args, workdir)
        source, settings = planned.source, planned.settings
        layout, rate, premultiplied = settings.layout, settings.fps, settings.premultiplied
        output = out_dir / f"{planned.name}{CLIP_SUFFIX}"
        if max(layout.width, layout.height) > LARGE_SIDE:
            print(f"convert-clip: note: the pet shows clips in a 189-pixel box; a colour image of "
                  f"{layout.width}x{layout.height} only costs decoding time", file=sys.stderr)
        matte = read_matte(source, settings, workdir)
        if matte.frames == 0:
            raise ConvertError(f"cannot read {args.input}: it yields no pictures")
        if source.pictures is not None and matte.frames != source.pictures:
            raise missing_pictures(source, matte.frames)
        if not matte.transparent:
            raise ConvertError(f"{args.input} has no transparency: every pixel of every picture is "
                               f"opaque, so the pet would show a solid rectangle")
        if warning := alpha_warning(matte.look, premultiplied, args.input):
            warn(warning)
        repeat = repeats_for(matte.frames, args.repeat, args.min_frames)
        frames = matte.frames * repeat
        direction = walk_direction(planned.name, args.walk)
        if direction and (warning := walk_warning(direction, rate, frames)):
            warn(warning)
        encode(source, settings, output, matte.frames, repeat, workdir)

    written = count_clip_frames(output)
    if written != frames:
        output.unlink(missing_ok=True)
        raise ConvertError(f"the encoded clip holds {written} pictures instead of {frames}; removed it")
    try:
        write_sidecar(output, rate, frames)
    except OSError as e:
        raise ConvertError(f"cannot write the facts of {output} beside it: {e}") from None
    return Made(output, frames, layout, rate)


def main(argv: list[str]) -> int:
    try:
        print(run(argv))
    except ConvertError as e:
        print(f"convert-clip: error: {e}", file=sys.stderr)
        return 1
    return 0

"""Command line of scripts/convert-clip."""

import argparse
from fractions import Fraction
from pathlib import Path
import sys
import tempfile

from clipconv.encode import Settings, count_clip_frames, encode, read_matte
from clipconv.errors import ConvertError
from clipconv.geometry import DEFAULT_BOX, LARGE_SIDE, SizeRequest, parse_fps, parse_size, plan_layout
from clipconv.inputs import ACCEPTED, open_source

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
    p.add_argument("--fps", help="frame rate of the clip; a video is resampled to it, a picture "
                                 "sequence is taken one picture per frame at it "
                                 "(default: the video's own rate; 24 for pictures)")
    p.add_argument("--crf", type=float, default=20.0, help="x265 quality, lower is better (default: 20)")
    p.add_argument("--keyint", type=int, default=96,
                   help="longest run of pictures between IDR pictures (default: 96)")
    p.add_argument("--preset", default="slow", help="x265 preset (default: slow)")
    return p


def _clip_name(name: str) -> str:
    name = name.removesuffix(CLIP_SUFFIX)
    if not name or "/" in name or "\\" in name or name in (".", ".."):
        raise ConvertError(f"clip name {name!r}: give a plain name such as wave; use --out-dir for the directory")
    return name


def run(argv: list[str]) -> str:
    args = _parser().parse_args(argv)
    name = _clip_name(args.name)
    request: SizeRequest = parse_size(args.size)
    fps = parse_fps(args.fps) if args.fps else None
    if args.keyint < 1:
        raise ConvertError("--keyint must be at least 1")
    out_dir = Path(args.out_dir)
    if not out_dir.is_dir():
        raise ConvertError(f"output directory {out_dir} does not exist")
    output = out_dir / f"{name}{CLIP_SUFFIX}"

    with tempfile.TemporaryDirectory(prefix="convert-clip-") as tmp:
        workdir = Path(tmp)
        source = open_source(args.input, workdir)
        layout = plan_layout(request, source.width, source.height)
        rate = fps or (None if source.is_sequence else source.frame_rate) or DEFAULT_FPS
        settings = Settings(layout, rate, args.crf, args.keyint, args.preset)
        if max(layout.width, layout.height) > LARGE_SIDE:
            print(f"convert-clip: note: the pet shows clips in a 189-pixel box; a colour image of "
                  f"{layout.width}x{layout.height} only costs decoding time", file=sys.stderr)
        matte = read_matte(source, settings, workdir)
        if matte.frames == 0:
            raise ConvertError(f"cannot read {args.input}: it yields no pictures")
        if not matte.transparent:
            raise ConvertError(f"{args.input} has no transparency: every pixel of every picture is "
                               f"opaque, so the pet would show a solid rectangle")
        encode(source, settings, output, matte.frames, workdir)

    written = count_clip_frames(output)
    if written != matte.frames:
        output.unlink(missing_ok=True)
        raise ConvertError(f"the encoded clip holds {written} pictures instead of {matte.frames}; removed it")
    fps_text = f"{float(rate):g}"
    hint = "" if rate == DEFAULT_FPS else f"; give the action \"fps\": {fps_text} in mappings.json"
    return (f"{output}: {matte.frames} frames, picture {2 * layout.width}x{layout.height} "
            f"(colour {layout.width}x{layout.height} beside its matte), {fps_text} fps{hint}")


def main(argv: list[str]) -> int:
    try:
        print(run(argv))
    except ConvertError as e:
        print(f"convert-clip: error: {e}", file=sys.stderr)
        return 1
    return 0

"""Picture sequences: the order of frame files, the checks that a folder holds
one animation, and frames of mixed sizes fitted onto one canvas."""

from collections import Counter
from pathlib import Path
import re
import subprocess
import sys

from clipconv.errors import ConvertError
from clipconv.pictures import png_size

PICTURE_SUFFIXES = (".png", ".svg")
JPEG_SUFFIXES = (".jpg", ".jpeg", ".jfif")
# Pictures that are not taken from a directory: found there, they are named.
OTHER_PICTURE_SUFFIXES = (".apng", ".gif", ".webp", ".bmp", ".tif", ".tiff", ".tga", ".exr", ".psd", ".avif")
_DIGITS = re.compile(r"(\d+)")
# The "[librsvg @ 0x55d1c0a0] " that begins ffmpeg's messages.
FFMPEG_CONTEXT = re.compile(r"^\[[^\]]* @ 0x[0-9a-f]+\] ")


def natural_key(name: str) -> tuple:
    """Numbers by value, the rest without case: frame2 before frame10."""
    parts = _DIGITS.split(name)
    folded = tuple((0, int(p)) if i % 2 else (1, p.casefold()) for i, p in enumerate(parts))
    return folded, name


def name_pattern(name: str) -> str:
    """The name with its numbers taken out: walk_01.png and walk_12.png share walk_#.png."""
    return _DIGITS.sub("#", name)


def warn(text: str) -> None:
    print(f"convert-clip: warning: {text}", file=sys.stderr)


def _listed(paths: list[Path], most: int = 3) -> str:
    names = ", ".join(p.name for p in paths[:most])
    return names + (f" and {len(paths) - most} more" if len(paths) > most else "")


def frame_files(directory: Path) -> list[Path]:
    """The directory's picture files in natural order; all of one kind. Other
    pictures beside them are named, since a frame saved in another format would
    otherwise go missing without a word; other files (Thumbs.db, .DS_Store) are not."""
    files = sorted((p for p in directory.iterdir() if p.is_file()), key=lambda p: natural_key(p.name))
    found = [p for p in files if p.suffix.lower() in PICTURE_SUFFIXES]
    jpegs = [p for p in files if p.suffix.lower() in JPEG_SUFFIXES]
    others = [p for p in files if p.suffix.lower() in OTHER_PICTURE_SUFFIXES]
    if not found:
        if jpegs:
            raise ConvertError(f"{directory} holds JPEG files ({_listed(jpegs)}), and JPEG has no alpha "
                               f"channel, so the pet would show a solid rectangle; export the frames as PNG "
                               f"with transparency")
        if others:
            raise ConvertError(f"cannot read {directory}: the directory holds no PNG or SVG files, only "
                               f"{_listed(others)}; export the frames as PNG with transparency")
        raise ConvertError(f"cannot read {directory}: the directory holds no PNG or SVG files")
    if jpegs or others:
        why = " (JPEG has no alpha channel)" if jpegs else ""
        warn(f"{directory} also holds pictures that are not frames{why}: {_listed(jpegs + others)}; "
             f"only its {found[0].suffix.lower()[1:].upper()} files are taken")
    kinds = {p.suffix.lower() for p in found}
    if len(kinds) > 1:
        raise ConvertError(f"{directory} holds both PNG and SVG files; put one animation's frames "
                           f"in a directory of their own")
    patterns = Counter(name_pattern(p.name) for p in found)
    if len(patterns) > 1:
        listed = ", ".join(f"{pattern} ({count})" for pattern, count in patterns.most_common())
        warn(f"the frame names in {directory} follow {len(patterns)} patterns: {listed}; "
             f"if these are separate animations, convert each from a directory of its own")
    return found


def _svg_size(path: Path) -> tuple[int, int]:
    done = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream=width,height", "-of", "csv=p=0", str(path)],
                          capture_output=True, text=True, check=False)
    try:
        w, h = (int(v) for v in done.stdout.strip().split(",")[:2])
    except ValueError:
        w = h = 0
    if w <= 0 or h <= 0:
        lines = [FFMPEG_CONTEXT.sub("", line) for line in done.stderr.strip().splitlines()]
        raise ConvertError(f"cannot read {path}: {lines[0] if lines else 'it gives no picture size'}")
    return w, h


def picture_size(path: Path) -> tuple[int, int]:
    return png_size(path) if path.suffix.lower() == ".png" else _svg_size(path)


def check_sizes(files: list[Path], fit_each: bool) -> tuple[int, int] | None:
    """None when every frame has one size; with fit_each, the canvas that holds
    them all; otherwise refuses, since one scale for all would stretch some."""
    sizes = {p: picture_size(p) for p in files}
    distinct = Counter(sizes.values())
    if len(distinct) == 1:
        return None
    if not fit_each:
        (common, count), = distinct.most_common(1)
        odd = [p for p, s in sizes.items() if s != common]
        shown = ", ".join(f"{p.name} {sizes[p][0]}x{sizes[p][1]}" for p in odd[:3])
        more = f" and {len(odd) - 3} more" if len(odd) > 3 else ""
        raise ConvertError(
            f"the frames have {len(distinct)} different sizes ({common[0]}x{common[1]} for {count} of "
            f"{len(files)}; {shown}{more}); give frames of one size, or --fit-each to fit every frame "
            f"into one canvas keeping its shape")
    return max(w for w, _ in sizes.values()), max(h for _, h in sizes.values())


def fit_frames(files: list[Path], canvas: tuple[int, int], nearest: bool, premultiplied: bool,
               workdir: Path) -> list[Path]:
    """Each frame scaled to fit the canvas keeping its shape, centred on transparency;
    a premultiplied input stays premultiplied."""
    w, h = canvas
    flags = "neighbor" if nearest else "lanczos+accurate_rnd"
    scale = f"scale={w}:{h}:force_original_aspect_ratio=decrease:flags={flags}"
    scaled = scale if premultiplied else f"premultiply=inplace=1,{scale},unpremultiply=inplace=1"
    chain = f"format=rgba,{scaled},pad={w}:{h}:(ow-iw)/2:(oh-ih)/2:color=black@0,format=rgba"
    out_dir = workdir / "fitted"
    out_dir.mkdir()
    fitted = []
    for index, path in enumerate(files):
        target = out_dir / f"{index:06d}.png"
        done = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-i", str(path),
                               "-vf", chain, "-frames:v", "1", "-y", str(target)],
                              capture_output=True, text=True, check=False)
        if done.returncode != 0:
            lines = done.stderr.strip().splitlines()
            raise ConvertError(f"cannot read {path}: {lines[-1] if lines else 'ffmpeg failed'}")
        fitted.append(target)
    return fitted

"""Rendering an action's frames to PNG files."""

import io
from pathlib import Path

from character import body
from character.catalogue import ActionSpec
from character.render import render


def write_frames(plan: ActionSpec, directory: Path, look=body) -> int:
    """Writes frame 0 .. n-1 as 0000.png ... and removes any other file there;
    returns n. A frame whose file already holds its bytes is left untouched, so
    that its time says when it last changed."""
    directory.mkdir(parents=True, exist_ok=True)
    names = set()
    for t in range(plan.frames):
        png = io.BytesIO()
        render(plan.pose(t), look).write_to_png(png)
        path = directory / f"{t:04d}.png"
        names.add(path.name)
        if not path.is_file() or path.read_bytes() != png.getvalue():
            path.write_bytes(png.getvalue())
    for other in directory.iterdir():
        if other.name not in names and other.is_file():
            other.unlink()
    return plan.frames

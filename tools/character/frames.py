"""Rendering an action's frames to PNG files."""

from pathlib import Path

from character import body
from character.catalogue import ActionSpec
from character.render import render


def write_frames(plan: ActionSpec, directory: Path, look=body) -> int:
    """Writes frame 0 .. n-1 as 0000.png ...; returns n."""
    directory.mkdir(parents=True, exist_ok=True)
    for t in range(plan.frames):
        render(plan.pose(t), look).write_to_png(str(directory / f"{t:04d}.png"))
    return plan.frames

"""What a clip does not carry itself, kept in a small JSON file beside it
(NAME_hevc.h265.json): the frame rate it was made for and its frame count.
check-character compares them with the rate mappings.json plays the action at;
the pet never opens the file, and the installation takes only the clips."""

from fractions import Fraction
import json
import os
from pathlib import Path

SUFFIX = ".json"


def sidecar_path(clip: Path) -> Path:
    return clip.with_name(clip.name + SUFFIX)


def write_sidecar(clip: Path, fps: Fraction, frames: int) -> Path:
    """Written whole or not at all; a sidecar that cannot be written is removed,
    so that no older one goes on describing the new clip."""
    path = sidecar_path(clip)
    partial = path.with_name(path.name + ".partial")
    rate = fps.numerator if fps.denominator == 1 else float(fps)
    text = json.dumps({"fps": rate, "frames": frames}, indent=2) + "\n"
    try:
        partial.write_text(text, encoding="utf-8")
        os.replace(partial, path)
    except OSError:
        partial.unlink(missing_ok=True)
        path.unlink(missing_ok=True)
        raise
    return path

"""The pet's walking window: the frames during which a walking action moves
the window, which a walking clip must reach."""

from dataclasses import dataclass
from fractions import Fraction
import math

# Frame numbers at 24 fps, both ends included; at other rates they scale and
# are cut to whole frames, as the pet does.
REFERENCE_FPS = 24
WINDOWS = {"right": (16, 112), "left": (20, 115)}
# After its window a walk should only turn back: longer, the pet stands still
# while the clip goes on stepping.
MAX_TAIL_SECONDS = 1


@dataclass(frozen=True)
class Window:
    first: int
    last: int

    @property
    def frames_needed(self) -> int:
        return self.last + 1


def window_at(direction: str, fps: Fraction) -> Window:
    first, last = WINDOWS[direction]
    scale = Fraction(fps) / REFERENCE_FPS
    return Window(math.floor(first * scale), math.floor(last * scale))


def walk_direction(name: str, given: str | None) -> str | None:
    """The walk a clip is meant for: the one given, else what a go_ name says;
    a go_ name without a side is held to the longer window."""
    if given:
        return given
    if not name.startswith("go_"):
        return None
    if "right" in name:
        return "right"
    return "left"


def repeats_for(cycle: int, repeat: int | None, min_frames: int | None) -> int:
    if repeat is not None:
        return repeat
    if min_frames is not None:
        return max(1, math.ceil(min_frames / cycle))
    return 1


def longest_walk(window: Window, fps: Fraction) -> int:
    return window.frames_needed + math.floor(MAX_TAIL_SECONDS * fps)


def _seconds(frames: int, fps: Fraction) -> str:
    return f"{float(frames / Fraction(fps)):.2f} s"


def walk_warning(direction: str, fps: Fraction, frames: int) -> str | None:
    """What goes wrong when the clip ends before its walking window does, or
    goes on well after it."""
    window = window_at(direction, fps)
    where = (f"a {direction} walk at {float(fps):g} fps moves the pet only during frames "
             f"{window.first}-{window.last}")
    longest = longest_walk(window, fps)
    if frames > longest:
        tail = frames - window.frames_needed
        return (f"{where} ({_seconds(window.first, fps)} to {_seconds(window.frames_needed, fps)}); this "
                f"clip has {frames} frames ({_seconds(frames, fps)}), so the pet would stand still for its "
                f"last {tail} ({_seconds(tail, fps)}); at {float(fps):g} fps a walk needs "
                f"{window.frames_needed} to {longest} frames")
    if frames >= window.frames_needed:
        return None
    if frames <= window.first:
        effect = f"this clip has {frames} frames, so the pet would never move"
    else:
        effect = (f"this clip has {frames} frames, so the pet would walk during only "
                  f"{frames - window.first} of those {window.last - window.first + 1}")
    return (f"{where}; {effect}; give --min-frames {window.frames_needed} to play a looping "
            f"cycle again until it is long enough")

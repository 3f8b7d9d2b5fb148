"""Every action of the default character: its clip, length, and what follows.

mappings.json names the same actions; the tests hold the two together.
"""

from dataclasses import dataclass
from functools import partial
from typing import Callable

from character import idle, person, reactions, think, walk, watch, work
from character.pose import Pose

FPS = 24


@dataclass(frozen=True)
class ActionSpec:
    name: str
    frames: int
    loop: bool
    pose: Callable[[int], Pose]
    next: str | None = None      # for one-shots; None means back to the root action
    walk: str | None = None
    about: str = ""

    @property
    def file(self) -> str:
        return self.name


ROOT = "stand"

ACTIONS: tuple[ActionSpec, ...] = (
    ActionSpec("stand", idle.STAND_FRAMES, True, idle.stand,
               about="idle: breathing, a blink, an ear flick"),
    ActionSpec("go_left", walk.WALK_FRAMES, False, partial(walk.walk, direction="left"),
               walk="left", about="turns left, eight steps in frames 20-115, turns back"),
    ActionSpec("go_right", walk.WALK_FRAMES, False, partial(walk.walk, direction="right"),
               walk="right", about="turns right, eight steps in frames 16-112, turns back"),
    ActionSpec("start_work", work.START_WORK_FRAMES, False, work.start_work, next="working",
               about="a laptop pops up; sits down and opens it"),
    ActionSpec("working", work.WORKING_FRAMES, True, work.working,
               about="typing, code marks drifting up"),
    ActionSpec("end_work", work.END_WORK_FRAMES, False, work.end_work,
               about="closes the laptop, which vanishes; stands up"),
    ActionSpec("start_watch", watch.START_WATCH_FRAMES, False, watch.start_watch, next="watching",
               about="picks up cinema glasses and puts them on"),
    ActionSpec("watching", watch.WATCHING_FRAMES, True, watch.watching,
               about="watching a film: changing light, a little bounce"),
    ActionSpec("end_watch", watch.END_WATCH_FRAMES, False, watch.end_watch,
               about="takes the glasses off"),
    ActionSpec("deep_think", think.DEEP_THINK_FRAMES, False, think.deep_think,
               about="paw on chin, thought bubble, dots, then the idea"),
    ActionSpec("wave", reactions.WAVE_FRAMES, False, reactions.wave_hello,
               about="waves hello (the pointer reached the IDE)"),
    ActionSpec("look", reactions.LOOK_FRAMES, False, reactions.look,
               about="a curious look after the pointer (it left the IDE)"),
    ActionSpec("hide", reactions.HIDE_FRAMES, False, reactions.hide, next="nap",
               about="yawns and curls up (a full-screen program started)"),
    ActionSpec("nap", reactions.NAP_FRAMES, True, reactions.nap,
               about="sleeping, z's rising"),
    ActionSpec("wake", reactions.WAKE_FRAMES, False, reactions.wake,
               about="wakes and stretches (the full-screen program left)"),
    ActionSpec("held", person.HELD_FRAMES, True, person.held,
               about="dangling in the air, feet swinging (while carried)"),
    ActionSpec("land", person.LAND_FRAMES, False, person.land,
               about="drops to the ground with a squash and a small bounce (set down)"),
    ActionSpec("poked", person.POKED_FRAMES, False, person.poked,
               about="a start and a surprised blink (a click)"),
    ActionSpec("giggle", person.GIGGLE_FRAMES, False, person.giggle,
               about="giggles, shaking, with a heart (a double click, or stroked)"),
    ActionSpec("greet", person.GREET_FRAMES, False, person.greet,
               about="both paws up and a hop (its person back after five minutes away)"),
    ActionSpec("sleepy", person.SLEEPY_FRAMES, True, person.sleepy,
               about="drowsy, a slow yawn, nodding off (the night's idle)"),
)


def by_name(name: str) -> ActionSpec:
    for plan in ACTIONS:
        if plan.name == name:
            return plan
    raise KeyError(name)

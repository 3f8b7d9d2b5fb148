"""Putting on cinema glasses, watching, and taking them off again."""

from character.pose import Arm, Pose
from character.tween import bump, ease, lerp, pop, ramp, wave

START_WATCH_FRAMES = 40
WATCHING_FRAMES = 48
END_WATCH_FRAMES = 40

REST = Arm()
# Reaching down and out to pick the glasses up, and up to the temple to wear them.
PICK = Arm(angle=0.75, length=16.0)
TEMPLE = Arm(angle=-2.6, length=16.0)


def _arm_between(a: Arm, b: Arm, u: float) -> Arm:
    return Arm(angle=lerp(a.angle, b.angle, u), length=lerp(a.length, b.length, u))


def start_watch(t: int) -> Pose:
    if t < 10:
        arm = _arm_between(REST, PICK, ease(t, 0, 8))
    elif t < 30:
        arm = _arm_between(PICK, TEMPLE, ease(t, 10, 26))
    else:
        arm = _arm_between(TEMPLE, REST, ease(t, 30, 38))
    return Pose(
        arm_r=arm,
        glasses_shown=pop(t, 5, 12),
        glasses=ease(t, 12, 27),
        sparkle=ramp(t, 26, 40),
        sparkle_at=(128.0, 78.0),
        film=ease(t, 28, 38),
        look_x=0.6 * bump(t, 2, 16),
        look_y=0.7 * bump(t, 2, 16),
        mouth="open" if 28 <= t < 36 else "smile",
        mouth_open=0.6,
        dy=-3 * bump(t, 27, 35),
    )


def watching(t: int) -> Pose:
    # A little bounce of delight in the middle of the loop.
    delight = bump(t, 20, 32)
    return Pose(
        glasses=1.0,
        glasses_shown=1.0,
        film=1.0,
        film_t=t / WATCHING_FRAMES,
        lens_shine=ramp(t % 24, 2, 14) if 2 <= t % 24 <= 14 else -1.0,
        lean=0.035 * wave(t, WATCHING_FRAMES),
        dy=-3 * delight,
        mouth="o" if 22 <= t < 32 else "smile",
        arm_l=Arm(angle=0.30 + 0.5 * delight),
        arm_r=Arm(angle=0.30 + 0.5 * delight),
    )


def end_watch(t: int) -> Pose:
    if t < 10:
        arm = _arm_between(REST, TEMPLE, ease(t, 0, 9))
    elif t < 26:
        arm = _arm_between(TEMPLE, PICK, ease(t, 10, 24))
    else:
        arm = _arm_between(PICK, REST, ease(t, 28, 38))
    return Pose(
        arm_r=arm,
        glasses=1 - ease(t, 10, 24),
        glasses_shown=1 - ease(t, 23, 29),
        sparkle=ramp(t, 23, 37),
        sparkle_at=(150.0, 150.0),
        film=1 - ease(t, 0, 10),
        eye_open=1 - bump(t, 28, 34),
    )

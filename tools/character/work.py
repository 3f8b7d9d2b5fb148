"""Sitting down to type on a laptop, typing, and getting up again."""

from character.pose import Arm, Pose
from character.tween import bump, ease, lerp, pop, ramp, wave

START_WORK_FRAMES = 48
WORKING_FRAMES = 48
END_WORK_FRAMES = 40

TYPING_ANGLE = -0.9
TYPING_LENGTH = 12.0


def _arms_to_keys(u: float, tap: float = 0.0) -> tuple[Arm, Arm]:
    angle = lerp(0.30, TYPING_ANGLE, u)
    length = lerp(14.0, TYPING_LENGTH, u)
    return Arm(angle + 0.14 * tap, length), Arm(angle - 0.14 * tap, length)


def start_work(t: int) -> Pose:
    reach = ease(t, 32, 44)
    arm_l, arm_r = _arms_to_keys(reach)
    return Pose(
        laptop=pop(t, 0, 9),
        sparkle=ramp(t, 4, 20),
        sparkle_at=(132.0, 150.0),
        sit=ease(t, 8, 22),
        dy=-5 * bump(t, 6, 16),
        squash=1 - 0.06 * bump(t, 18, 28),
        lid=ease(t, 20, 32),
        glow=ease(t, 26, 38),
        look_y=lerp(0.0, 0.9, ease(t, 2, 10)),
        arm_l=arm_l,
        arm_r=arm_r,
        eyes="wide" if 26 <= t < 34 else "open",
    )


def working(t: int) -> Pose:
    tap = wave(t, 6)
    arm_l, arm_r = _arms_to_keys(1.0, tap)
    return Pose(
        laptop=1.0,
        sit=1.0,
        lid=1.0,
        glow=0.92 + 0.08 * wave(t, 16, 0.25),
        dy=0.6 * wave(t, 12),
        look_y=0.9,
        look_x=0.35 * wave(t, 48),
        eye_open=1 - bump(t, 30, 36),
        arm_l=arm_l,
        arm_r=arm_r,
        code_t=t / WORKING_FRAMES,
    )


def end_work(t: int) -> Pose:
    arm_l, arm_r = _arms_to_keys(1 - ease(t, 0, 8))
    gone = ease(t, 16, 23)
    return Pose(
        laptop=1 - gone,
        lid=1 - ease(t, 4, 16),
        glow=1 - ease(t, 4, 14),
        puff=ramp(t, 17, 32),
        sit=1 - ease(t, 20, 32),
        dy=-6 * bump(t, 22, 34),
        squash=1 + 0.05 * bump(t, 24, 34) - 0.04 * bump(t, 33, 39),
        look_y=lerp(0.9, 0.0, ease(t, 10, 20)),
        arm_l=arm_l,
        arm_r=arm_r,
    )

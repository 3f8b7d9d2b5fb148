"""Reactions the default rules use: a wave and a curious look for the IDE
under the pointer, a nap while a full-screen program runs, and waking up."""

from character.pose import Arm, Pose
from character.tween import bump, ease, envelope, lerp, pop, ramp, wave

WAVE_FRAMES = 48
LOOK_FRAMES = 48
HIDE_FRAMES = 40
NAP_FRAMES = 72
WAKE_FRAMES = 40

NAP_SQUASH = 0.86
NAP_EARS = 0.7


def wave_hello(t: int) -> Pose:
    up = ease(t, 0, 8) * (1 - ease(t, 38, 46))
    waving = 0.38 * wave(t - 8, 10) * envelope(t, 8, 10, 36, 38)
    happy = 4 <= t < 42
    return Pose(
        arm_r=Arm(angle=lerp(0.30, 2.45, up) + waving, length=lerp(14.0, 24.0, up)),
        eyes="happy" if happy else "open",
        mouth="open" if happy else "smile",
        mouth_open=0.9,
        dy=-4 * bump(t, 4, 14),
        lean=-0.05 * up,
        heart=ramp(t, 12, 40),
    )


def look(t: int) -> Pose:
    curious = ease(t, 0, 8) * (1 - ease(t, 36, 46))
    return Pose(
        lean=0.11 * curious,
        turn=0.35 * curious,
        look_x=1.0 * curious,
        look_y=-0.3 * curious,
        ear_wiggle=0.3 * bump(t, 6, 14),
        eyes="wide" if 8 <= t < 36 else "open",
        mouth="o" if 8 <= t < 36 else "smile",
        question=pop(t, 8, 16) * (1 - ease(t, 30, 38)),
        eye_open=1 - bump(t, 40, 46),
    )


def hide(t: int) -> Pose:
    yawn = bump(t, 0, 18)
    curl = ease(t, 14, 30)
    return Pose(
        mouth="yawn" if 0 < t < 18 else "smile",
        mouth_open=yawn,
        eye_open=1 - 0.75 * ease(t, 0, 6),
        eyes="sleep" if t >= 18 else "open",
        arm_l=Arm(angle=0.30 + 1.9 * yawn, length=14 + 4 * yawn),
        arm_r=Arm(angle=0.30 + 1.9 * yawn, length=14 + 4 * yawn),
        squash=lerp(1.0, NAP_SQUASH, curl) + 0.06 * yawn,
        sit=curl,
        ear_droop=NAP_EARS * curl,
        blush=1.0,
        zzz=ease(t, 30, HIDE_FRAMES - 1),
    )


def nap(t: int) -> Pose:
    breath = wave(t, NAP_FRAMES)
    return Pose(
        squash=NAP_SQUASH + 0.025 * breath,
        sit=1.0,
        ear_droop=NAP_EARS - 0.05 * breath,
        eyes="sleep",
        zzz=1.0,
        zzz_t=t / NAP_FRAMES,
        arm_l=Arm(angle=0.30 + 0.04 * breath),
        arm_r=Arm(angle=0.30 + 0.04 * breath),
    )


def wake(t: int) -> Pose:
    stretch = bump(t, 12, 30)
    up = ease(t, 12, 28)
    return Pose(
        zzz=1 - ease(t, 0, 8),
        eyes="sleep" if t < 8 else "open",
        eye_open=1 - bump(t, 14, 19) - bump(t, 20, 25),
        mouth="yawn" if 12 <= t < 30 else "smile",
        mouth_open=stretch,
        squash=lerp(NAP_SQUASH, 1.0, up) + 0.07 * stretch,
        sit=1 - up,
        ear_droop=NAP_EARS * (1 - ease(t, 8, 20)),
        arm_l=Arm(angle=0.30 + 2.2 * stretch, length=14 + 5 * stretch),
        arm_r=Arm(angle=0.30 + 2.2 * stretch, length=14 + 5 * stretch),
        dy=-3 * bump(t, 28, 36),
    )

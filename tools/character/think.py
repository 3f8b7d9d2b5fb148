"""Deep thought: a paw on the chin, a thought bubble, dots, and then the idea."""

from character.pose import Arm, Pose
from character.tween import bump, ease, lerp, ramp

DEEP_THINK_FRAMES = 72

CHIN = Arm(angle=-1.05, length=26.0)
AHA = Arm(angle=2.75, length=19.0)


def deep_think(t: int) -> Pose:
    to_chin = ease(t, 0, 10)
    aha = ease(t, 48, 52)
    down = ease(t, 60, 70)
    if t < 48:
        arm = Arm(lerp(0.30, CHIN.angle, to_chin), lerp(14.0, CHIN.length, to_chin))
    elif t < 60:
        arm = Arm(lerp(CHIN.angle, AHA.angle, aha), lerp(CHIN.length, AHA.length, aha))
    else:
        arm = Arm(lerp(AHA.angle, 0.30, down), lerp(AHA.length, 14.0, down))
    pondering = ease(t, 2, 12) * (1 - ease(t, 46, 50))
    idea = 48 <= t < 62
    return Pose(
        arm_r=arm,
        lean=-0.09 * pondering,
        look_x=0.7 * pondering,
        look_y=-1.0 * pondering,
        mouth="open" if idea else ("flat" if pondering > 0.3 else "smile"),
        mouth_open=0.8,
        eyes="wide" if idea else "open",
        eye_open=1 - bump(t, 30, 36),
        bubble=ease(t, 8, 28) * (1 - ease(t, 58, 66)),
        bubble_dots=3 * ramp(t, 28, 46),
        bulb=ramp(t, 46, 56),
        dy=-8 * bump(t, 48, 58),
        sparkle=ramp(t, 50, 66),
        sparkle_at=(112.0, 22.0),
    )

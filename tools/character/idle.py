"""The root action: standing, breathing, blinking. It loops, so every motion
has a period that divides the clip length."""

from character.pose import Arm, Pose
from character.tween import bump, envelope, wave

STAND_FRAMES = 72


def stand(t: int) -> Pose:
    breath = wave(t, STAND_FRAMES / 2)
    return Pose(
        squash=1 + 0.016 * breath,
        arm_l=Arm(angle=0.30 + 0.05 * breath),
        arm_r=Arm(angle=0.30 + 0.05 * breath),
        eye_open=1 - bump(t, 44, 51),
        ear_wiggle=0.22 * bump(t, 14, 22),
        look_x=0.5 * envelope(t, 22, 27, 34, 40),
    )

"""Walking clips. The pet window moves only inside a fixed window of frames
(16..112 walking right, 20..115 walking left, at 24 fps), so the legs step
exactly there and the feet stand still before and after.

The window moves after each frame of its range is shown, so the feet are at
rest in frame `first` and again from frame `last + 1` on; in between, the
foot on the ground moves backwards as fast as the window moves forwards.
"""

import math

from character.pose import Arm, Foot, Pose
from character.tween import ease

WALK_FRAMES = 126
STEPS = 8                    # even, so the feet end where they started
STEP_LIFT = 7.0
REST = 21.0                  # feet rest this far either side of the middle
WINDOWS = {"right": (16, 112), "left": (20, 115)}


def stepping(t: float, first: int, last: int) -> tuple[float, float]:
    """Progress through the steps: (number of steps done, 0..STEPS; step length in frames)."""
    span = last + 1 - first
    step = span / STEPS
    return min(max(t - first, 0.0), span) / step, step


def walk(t: int, direction: str) -> Pose:
    d = 1 if direction == "right" else -1
    first, last = WINDOWS[direction]
    steps, _ = stepping(t, first, last)
    moving = 0.0 < steps < STEPS
    done = int(steps) if moving else 0
    u = steps - done if moving else 0.0

    # The back foot starts; the two feet then take turns.
    back, front = (Foot(), Foot())
    if moving:
        swing_from_back = done % 2 == 0
        swing_x = -REST + 2 * REST * u          # back to front, in walking direction
        plant_x = REST - 2 * REST * u           # front to back
        swing = Foot(dx=0, lift=STEP_LIFT * math.sin(math.pi * u))
        plant = Foot()
        if swing_from_back:
            back, front = swing, plant
            back_x, front_x = swing_x, plant_x
        else:
            back, front = plant, swing
            back_x, front_x = plant_x, swing_x
        # dx is measured from each foot's own resting place.
        back.dx = d * (back_x + REST)
        front.dx = d * (front_x - REST)
    foot_r, foot_l = (front, back) if d > 0 else (back, front)

    stride = math.sin(math.pi * steps) if moving else 0.0
    # Leaning turns the feet too, so it stays inside the stepping frames.
    walking = ease(t, first, first + 6) * (1 - ease(t, last - 5, last + 1))
    turn_in = ease(t, 2, first - 3)
    turn_out = ease(t, last + 2, WALK_FRAMES - 2)
    turn = d * (turn_in - turn_out)
    return Pose(
        dy=-2.5 * abs(stride),
        squash=1 - 0.035 * ease(t, first - 6, first) * (1 - ease(t, first, first + 4))
               + 0.012 * abs(stride),
        lean=d * 0.06 * walking,
        turn=turn,
        look_x=0.8 * turn,
        foot_l=foot_l,
        foot_r=foot_r,
        arm_l=Arm(angle=0.30 + 0.45 * stride * d),
        arm_r=Arm(angle=0.30 - 0.45 * stride * d),
        eye_open=1.0,
    )

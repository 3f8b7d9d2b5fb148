"""What the critter does with its person: dangling while carried, landing when
set down, a start at a poke, giggling when tickled or stroked, a greeting when
its person comes back, and sleepy nights."""

from character.idle import stand
from character.pose import Arm, Foot, Pose
from character.tween import bump, ease, envelope, lerp, wave

HELD_FRAMES = 48
LAND_FRAMES = 24
POKED_FRAMES = 24
GIGGLE_FRAMES = 48
GREET_FRAMES = 48
SLEEPY_FRAMES = 168

HELD_LIFT = -14.0   # carried: off the ground, the shadow left below
HELD_SQUASH = 1.07  # a little stretched, hanging from the grip


def held(t: int) -> Pose:
    sway = wave(t, HELD_FRAMES, 0.25)
    kick = wave(t, HELD_FRAMES / 2)
    return Pose(
        dy=HELD_LIFT + 1.5 * kick,
        squash=HELD_SQUASH + 0.012 * kick,
        lean=0.07 * sway,
        ear_droop=0.3 + 0.05 * sway,
        arm_l=Arm(angle=2.35 + 0.1 * kick, length=19.0),
        arm_r=Arm(angle=2.35 - 0.1 * kick, length=19.0),
        foot_l=Foot(dx=-2 + 4 * sway, lift=-1 + 2.5 * kick),
        foot_r=Foot(dx=2 + 4 * sway, lift=-1 - 2.5 * kick),
        eyes="wide",
        look_y=0.6,
        mouth="o",
    )


def land(t: int) -> Pose:
    """From the grip's pose to the ground: a drop, a squash, a small bounce, stand."""
    if t >= LAND_FRAMES - 2:
        return stand(0)
    start = held(0)
    drop = ease(t, 0, 5)
    impact = bump(t, 4, 11)
    bounce = bump(t, 10, 19)
    settle = ease(t, 4, 14)
    return Pose(
        dy=lerp(start.dy, 0.0, drop) - 6 * bounce,
        squash=lerp(start.squash, 1.0, drop) - 0.14 * impact + 0.03 * bounce,
        ear_droop=lerp(start.ear_droop, 0.0, settle) + 0.25 * impact,
        arm_l=Arm(angle=lerp(start.arm_l.angle, 0.30, settle) + 0.5 * impact,
                  length=lerp(start.arm_l.length, 14.0, settle)),
        arm_r=Arm(angle=lerp(start.arm_r.angle, 0.30, settle) + 0.5 * impact,
                  length=lerp(start.arm_r.length, 14.0, settle)),
        foot_l=Foot(dx=lerp(start.foot_l.dx, 0.0, drop), lift=lerp(start.foot_l.lift, 0.0, drop)),
        foot_r=Foot(dx=lerp(start.foot_r.dx, 0.0, drop), lift=lerp(start.foot_r.lift, 0.0, drop)),
        look_y=lerp(start.look_y, 0.0, settle),
        eyes="happy" if 6 <= t < 18 else ("wide" if t < 6 else "open"),
        mouth="o" if t < 6 else ("open" if t < 18 else "smile"),
        mouth_open=0.6,
    )


def poked(t: int) -> Pose:
    """A start: eyes wide, a jolt and a hop, a surprised blink, then calm."""
    jolt = bump(t, 0, 6)
    hop = bump(t, 2, 12)
    startled = 1 <= t < 14
    return Pose(
        dy=-5 * hop,
        squash=1 - 0.06 * jolt + 0.03 * hop,
        lean=-0.04 * jolt,
        ear_wiggle=0.35 * bump(t, 1, 9),
        ear_droop=-0.15 * jolt,
        eyes="wide" if startled else "open",
        eye_open=1 - bump(t, 13, 19),
        mouth="o" if startled else "smile",
        arm_l=Arm(angle=0.30 + 0.6 * jolt),
        arm_r=Arm(angle=0.30 + 0.6 * jolt),
    )


def giggle(t: int) -> Pose:
    """Tickled: eyes shut with joy, shaking with laughter, paws at the belly, a heart."""
    laugh = envelope(t, 0, 6, 38, 46)
    shake = wave(t, 6)
    return Pose(
        dx=1.6 * shake * laugh,
        dy=-2 * laugh * (1 + wave(t, 12)) / 2,
        squash=1 + 0.03 * laugh * wave(t, 12),
        lean=0.05 * shake * laugh,
        eyes="happy" if 3 <= t < 42 else "open",
        mouth="open" if 3 <= t < 42 else "smile",
        mouth_open=0.5 + 0.4 * abs(shake),
        blush=1 + 0.6 * laugh,
        arm_l=Arm(angle=lerp(0.30, -0.55, laugh), length=lerp(14.0, 18.0, laugh)),
        arm_r=Arm(angle=lerp(0.30, -0.55, laugh), length=lerp(14.0, 18.0, laugh)),
        ear_wiggle=0.2 * laugh * wave(t, 8),
        heart=ease(t, 10, 40),
    )


def greet(t: int) -> Pose:
    """Its person is back: both paws up, a happy hop, a sparkle."""
    up = envelope(t, 0, 8, 34, 44)
    hop = bump(t, 8, 20) + 0.6 * bump(t, 20, 30)
    happy = 5 <= t < 40
    return Pose(
        dy=-9 * hop,
        squash=1 + 0.05 * hop - 0.04 * bump(t, 18, 22),
        arm_l=Arm(angle=lerp(0.30, 2.5, up) + 0.2 * wave(t - 8, 12) * up, length=lerp(14.0, 22.0, up)),
        arm_r=Arm(angle=lerp(0.30, 2.5, up) - 0.2 * wave(t - 8, 12) * up, length=lerp(14.0, 22.0, up)),
        eyes="happy" if happy else "open",
        mouth="open" if happy else "smile",
        mouth_open=0.9,
        ear_wiggle=0.3 * bump(t, 10, 18),
        sparkle=ease(t, 10, 40),
        sparkle_at=(150.0, 52.0),
    )


def sleepy(t: int) -> Pose:
    """The night's idle: drowsy eyes, a slow yawn with a stretch, nodding off and
    starting awake; from and back to the standing pose, so that it loops."""
    drowsy = envelope(t, 0, 16, 150, 167)
    yawn = bump(t, 40, 88)
    nod = bump(t, 104, 136)
    jerk = bump(t, 134, 142)
    breath = wave(t, SLEEPY_FRAMES / 4)
    return Pose(
        squash=1 + 0.016 * breath * drowsy + 0.05 * yawn - 0.02 * nod,
        lean=0.06 * nod - 0.02 * jerk,
        ear_droop=0.35 * drowsy + 0.2 * nod - 0.3 * jerk,
        eye_open=1 - drowsy * (0.5 + 0.45 * nod) + 0.4 * jerk * drowsy,
        look_y=0.5 * nod * drowsy,
        mouth="yawn" if yawn > 0.02 else "smile",
        mouth_open=yawn,
        arm_l=Arm(angle=0.30 + 0.05 * breath * drowsy + 1.7 * yawn, length=14 + 4 * yawn),
        arm_r=Arm(angle=0.30 + 0.05 * breath * drowsy + 1.7 * yawn, length=14 + 4 * yawn),
        dy=-2 * jerk,
        zzz=0.6 * bump(t, 108, 136),
        zzz_t=(t - 108) / 48,
    )

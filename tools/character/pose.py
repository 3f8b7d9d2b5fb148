"""Everything that can change from one frame to the next.

A default-constructed `Pose` is the neutral stance: standing, facing the
viewer, eyes open. Every clip that hands over to another starts or ends in
the pose that the other one starts with, so switching never jumps.
"""

from dataclasses import dataclass, field


@dataclass
class Arm:
    # Radians from pointing straight down; positive swings away from the body.
    angle: float = 0.30
    length: float = 14.0


@dataclass
class Foot:
    dx: float = 0.0      # from the foot's resting place, pixels
    lift: float = 0.0    # above the ground, pixels


@dataclass
class Pose:
    # Body
    dx: float = 0.0            # whole character, pixels
    dy: float = 0.0
    squash: float = 1.0        # body height factor, anchored at the ground
    lean: float = 0.0          # radians, positive leans right, about the feet
    sit: float = 0.0           # 0 standing .. 1 sitting on the ground
    turn: float = 0.0          # -1 facing left .. 0 facing us .. 1 facing right
    ear_droop: float = 0.0     # 0 perky .. 1 flat
    ear_wiggle: float = 0.0    # radians, the right ear flicks

    # Face
    look_x: float = 0.0        # pupils, -1 .. 1
    look_y: float = 0.0
    eye_open: float = 1.0      # 0 closed line .. 1 open
    eyes: str = "open"         # open, happy (^ ^), sleep (u u), wide
    mouth: str = "smile"       # smile, open, o, flat, yawn
    mouth_open: float = 0.0    # for open and yawn, 0 .. 1
    blush: float = 1.0

    # Limbs
    arm_l: Arm = field(default_factory=Arm)
    arm_r: Arm = field(default_factory=Arm)
    foot_l: Foot = field(default_factory=Foot)
    foot_r: Foot = field(default_factory=Foot)
    stance: float = 0.0        # 0 feet apart facing us .. 1 walking stance, closer together

    # Props and effects (0 means absent)
    laptop: float = 0.0        # appears 0 .. 1
    lid: float = 0.0           # lid closed 0 .. 1 open
    glow: float = 0.0          # screen light on the face
    code_t: float = -1.0       # phase of the floating code marks, -1 none
    glasses: float = 0.0       # 0 off .. 1 on the eyes; carried by the right arm in between
    glasses_shown: float = 0.0 # scale of the glasses, 0 hidden
    lens_shine: float = -1.0   # 0 .. 1 position of the sweeping reflection, -1 none
    film: float = 0.0          # strength of a film's changing light on the body, 0 .. 1
    film_t: float = 0.0        # colour phase of that light
    bubble: float = 0.0        # thought bubble size 0 .. 1
    bubble_dots: float = 0.0   # 0 .. 3 dots shown
    bulb: float = 0.0          # lightbulb in the bubble, 0 .. 1 lit
    question: float = 0.0      # question mark 0 .. 1
    zzz: float = 0.0           # strength of the floating z's, 0 .. 1
    zzz_t: float = 0.0         # their phase
    sparkle: float = 0.0       # 0 .. 1 life of a sparkle burst
    sparkle_at: tuple[float, float] = (150.0, 60.0)
    puff: float = 0.0          # 0 .. 1 life of a little dust puff where the laptop was
    heart: float = 0.0         # 0 .. 1 life of a small heart

"""The character itself: body, ears, horn, tail, face, arms and feet.

Drawing happens in character space: the origin is the ground point under the
middle of the body, x to the right, y downwards (so the body has negative y).
"""

from dataclasses import dataclass
import math

import cairo

from character import palette as P
from character.pose import Pose
from character.shapes import capsule, egg, ellipse, fill_stroke
from character.tween import clamp, lerp, smooth

HALF_W = 52.0
HALF_H = 56.0
LINE = 3.6
FOOT_RX, FOOT_RY = 12.0, 7.5


@dataclass(frozen=True)
class BodyLayout:
    """Where the parts of the body are for one pose, in character space."""
    cy: float          # body centre
    w: float           # half width
    h: float           # half height
    face_x: float
    face_y: float
    turn: float

    def shoulder(self, side: int, angle: float = 0.0) -> tuple[float, float]:
        # A raised arm grows from higher up the side, as if the shoulder lifted.
        lift = 10 * clamp((angle - 1.0) / 1.5)
        return side * (self.w - 9) + self.turn * 4, self.cy + 0.2 * self.h - lift

    def eye(self, side: int) -> tuple[float, float]:
        spacing = 18 * (1 - 0.22 * abs(self.turn))
        return self.face_x + side * spacing, self.face_y - 5

    def arm_tip(self, side: int, angle: float, length: float) -> tuple[float, float]:
        sx, sy = self.shoulder(side, angle)
        return sx + side * math.sin(angle) * length, sy + math.cos(angle) * length


def body_layout(pose: Pose) -> BodyLayout:
    bottom = lerp(-7.0, -1.0, pose.sit)
    s = pose.squash * lerp(1.0, 0.93, pose.sit)
    h = HALF_H * s
    # Squashing widens the body a little, as a soft thing would.
    w = HALF_W * (1 + 0.6 * (1 - s))
    cy = bottom - h
    return BodyLayout(cy=cy, w=w, h=h, face_x=pose.turn * 15, face_y=cy - 2 + 0.1 * h, turn=pose.turn)


def draw_shadow(ctx, pose: Pose) -> None:
    ctx.save()
    ctx.translate(0, -pose.dy)
    ctx.scale(1, 0.16)
    grad = cairo.RadialGradient(0, 0, 0, 0, 0, 50)
    grad.add_color_stop_rgba(0, *P.SHADOW, 0.30)
    grad.add_color_stop_rgba(0.7, *P.SHADOW, 0.18)
    grad.add_color_stop_rgba(1, *P.SHADOW, 0.0)
    ctx.set_source(grad)
    ctx.arc(0, 0, 50, 0, 2 * math.pi)
    ctx.fill()
    ctx.restore()


def _ear(ctx, f: BodyLayout, side: int, pose: Pose) -> None:
    a = 0.62
    bx = side * f.w * math.sin(a) * 0.9 + f.turn * 7
    by = f.cy - f.h * math.cos(a) * 0.93
    tilt = side * (0.42 + 1.0 * pose.ear_droop) + (pose.ear_wiggle if side > 0 else 0)
    ctx.save()
    ctx.translate(bx, by)
    ctx.rotate(tilt)
    # A rounded triangle pointing up.
    ctx.move_to(-12, 6)
    ctx.curve_to(-11, -6, -6, -20, 0, -23)
    ctx.curve_to(6, -20, 11, -6, 12, 6)
    ctx.close_path()
    fill_stroke(ctx, P.BODY, P.OUTLINE, LINE)
    ctx.move_to(-6, 3)
    ctx.curve_to(-5, -5, -3, -13, 0, -15)
    ctx.curve_to(3, -13, 5, -5, 6, 3)
    ctx.close_path()
    ctx.set_source_rgb(*P.EAR_INNER)
    ctx.fill()
    ctx.restore()


def _horn(ctx, f: BodyLayout) -> None:
    x = f.turn * 9
    y = f.cy - f.h + 4
    ctx.save()
    ctx.translate(x, y)
    ctx.move_to(-7, 2)
    ctx.curve_to(-6, -8, -2, -15, 2, -19)
    ctx.curve_to(3, -13, 6, -7, 7, 2)
    ctx.close_path()
    fill_stroke(ctx, P.HORN, P.OUTLINE, LINE * 0.85)
    ctx.set_source_rgb(*P.HORN_SHADE)
    ctx.set_line_width(2.0)
    ctx.move_to(-5, -4)
    ctx.line_to(4.5, -6)
    ctx.move_to(-2.5, -10)
    ctx.line_to(3, -11.5)
    ctx.stroke()
    ctx.restore()


def _tail(ctx, f: BodyLayout) -> None:
    # The tail stays behind the body: as the critter turns right it swings round to the left.
    side = 1 - 2 * smooth(clamp(f.turn))
    if abs(side) < 0.05:
        return
    bottom = f.cy + f.h
    bx, by = side * f.w * 0.5, bottom - 12
    ctx.save()
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.move_to(bx, by)
    ctx.curve_to(bx + side * 30, by + 2, bx + side * 40, by - 4, bx + side * 44, by - 14)
    ctx.set_source_rgb(*P.OUTLINE)
    ctx.set_line_width(8 + 2 * LINE)
    ctx.stroke_preserve()
    ctx.set_source_rgb(*P.BODY)
    ctx.set_line_width(8)
    ctx.stroke()
    # A golden flame of a tuft, like the horn.
    tx, ty = bx + side * 45, by - 16
    ctx.move_to(tx - side * 6, ty + 4)
    ctx.curve_to(tx - side * 9, ty - 6, tx - side * 2, ty - 12, tx + side * 4, ty - 20)
    ctx.curve_to(tx + side * 5, ty - 12, tx + side * 10, ty - 6, tx + side * 7, ty + 3)
    ctx.curve_to(tx + side * 4, ty + 7, tx - side * 3, ty + 7, tx - side * 6, ty + 4)
    ctx.close_path()
    fill_stroke(ctx, P.HORN, P.OUTLINE, LINE * 0.9)
    ctx.restore()


def _body_shape(ctx, f: BodyLayout) -> None:
    egg(ctx, 0, f.cy, f.w, f.h)


def _body(ctx, f: BodyLayout, pose: Pose) -> None:
    _body_shape(ctx, f)
    grad = cairo.LinearGradient(0, f.cy - f.h, 0, f.cy + f.h)
    grad.add_color_stop_rgb(0.0, *P.BODY)
    grad.add_color_stop_rgb(0.75, *P.BODY)
    grad.add_color_stop_rgb(1.0, *P.BODY_SHADE)
    ctx.set_source(grad)
    ctx.fill_preserve()
    ctx.save()
    ctx.clip()
    # Belly patch.
    ellipse(ctx, f.turn * 12, f.cy + f.h * 0.5, f.w * 0.66, f.h * 0.52)
    ctx.set_source_rgb(*P.BELLY)
    ctx.fill()
    # Soft highlight, top left.
    ctx.save()
    ctx.translate(-f.w * 0.48 + f.turn * 6, f.cy - f.h * 0.5)
    ctx.rotate(0.5)
    ellipse(ctx, 0, 0, 7, 13)
    ctx.restore()
    ctx.set_source_rgba(*P.WHITE, 0.35)
    ctx.fill()
    if pose.glow > 0:
        grad = cairo.RadialGradient(f.face_x, f.face_y + 30, 4, f.face_x, f.face_y + 20, 60)
        grad.add_color_stop_rgba(0, *P.SCREEN_GLOW, 0.45 * pose.glow)
        grad.add_color_stop_rgba(1, *P.SCREEN_GLOW, 0.0)
        ctx.set_source(grad)
        ctx.paint()
    if pose.film > 0:
        r, g, b = _film_light(pose.film_t)
        grad = cairo.LinearGradient(0, f.cy - f.h, 0, f.cy + f.h)
        grad.add_color_stop_rgba(0, r, g, b, 0.0)
        grad.add_color_stop_rgba(0.5, r, g, b, 0.2 * pose.film)
        grad.add_color_stop_rgba(1, r, g, b, 0.1 * pose.film)
        ctx.set_source(grad)
        ctx.paint()
    ctx.restore()
    _body_shape(ctx, f)
    ctx.set_source_rgb(*P.OUTLINE)
    ctx.set_line_width(LINE)
    ctx.stroke()


def _film_light(phase: float) -> tuple[float, float, float]:
    """The changing light of a film: blue, violet, warm, teal, round and round."""
    stops = [(0.35, 0.55, 1.0), (0.7, 0.4, 1.0), (1.0, 0.65, 0.35), (0.3, 0.9, 0.85)]
    x = (phase % 1.0) * len(stops)
    i = int(x)
    u = smooth(x - i)
    a, b = stops[i % len(stops)], stops[(i + 1) % len(stops)]
    return tuple(lerp(a[k], b[k], u) for k in range(3))


def _eye(ctx, x: float, y: float, pose: Pose) -> None:
    ctx.save()
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_source_rgb(*P.EYE)
    if pose.eyes == "happy":
        ctx.set_line_width(3.4)
        ctx.move_to(x - 6.5, y + 3)
        ctx.curve_to(x - 4, y - 5, x + 4, y - 5, x + 6.5, y + 3)
        ctx.stroke()
    elif pose.eyes == "sleep" or pose.eye_open < 0.14:
        ctx.set_line_width(3.2)
        ctx.move_to(x - 6.5, y)
        ctx.curve_to(x - 4, y + 5, x + 4, y + 5, x + 6.5, y)
        ctx.stroke()
    else:
        big = pose.eyes == "wide"
        rx, ry = (8.0, 11.0) if big else (7.0, 9.6)
        ry *= pose.eye_open
        px, py = pose.look_x * 2.5, pose.look_y * 2.5
        ellipse(ctx, x + px, y + py, rx, ry)
        ctx.fill()
        if pose.eye_open > 0.45:
            ctx.set_source_rgb(*P.WHITE)
            hr = 3.2 if big else 2.7
            ellipse(ctx, x + px + 2.2, y + py - 3.4 * pose.eye_open, hr, hr)
            ctx.fill()
            ellipse(ctx, x + px - 2.4, y + py + 3.6 * pose.eye_open, 1.3, 1.3)
            ctx.fill()
    ctx.restore()


def _mouth(ctx, x: float, y: float, pose: Pose) -> None:
    ctx.save()
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.set_source_rgb(*P.OUTLINE)
    kind = pose.mouth
    if kind == "smile":
        # A small cat-like "w".
        ctx.set_line_width(2.6)
        ctx.move_to(x - 7, y - 1)
        ctx.curve_to(x - 6, y + 3.5, x - 1.5, y + 3.5, x, y)
        ctx.curve_to(x + 1.5, y + 3.5, x + 6, y + 3.5, x + 7, y - 1)
        ctx.stroke()
    elif kind == "flat":
        ctx.set_line_width(2.6)
        ctx.move_to(x - 5, y + 1)
        ctx.curve_to(x - 2, y, x + 2, y + 1.5, x + 5, y + 0.5)
        ctx.stroke()
    elif kind == "o":
        ellipse(ctx, x, y + 1.5, 3.4, 4.0)
        fill_stroke(ctx, P.MOUTH, P.OUTLINE, 2.2)
    elif kind in ("open", "yawn"):
        u = clamp(pose.mouth_open)
        if kind == "open":
            w, h = 8.0, 3.0 + 6.0 * u
            ctx.move_to(x - w, y - 1)
            ctx.curve_to(x - w, y + h * 1.3, x + w, y + h * 1.3, x + w, y - 1)
            ctx.close_path()
        else:
            w, h = 5.0 + 2.5 * u, 3.0 + 8.0 * u
            ellipse(ctx, x, y + h * 0.4, w, h)
        ctx.save()
        ctx.set_source_rgb(*P.MOUTH)
        ctx.fill_preserve()
        ctx.clip_preserve()
        ctx.new_path()
        ellipse(ctx, x, y + h + 1, w * 0.7, h * 0.55)
        ctx.set_source_rgb(*P.TONGUE)
        ctx.fill()
        ctx.restore()
        ctx.set_source_rgb(*P.OUTLINE)
        ctx.set_line_width(2.4)
        ctx.stroke()
    ctx.restore()


def _face(ctx, f: BodyLayout, pose: Pose) -> None:
    if pose.blush > 0:
        cheek = 30 * (1 - 0.15 * abs(f.turn))
        for side in (-1, 1):
            ellipse(ctx, f.face_x + side * cheek, f.face_y + 7, 7, 4.3)
            ctx.set_source_rgba(*P.CHEEK, 0.75 * pose.blush)
            ctx.fill()
    for side in (-1, 1):
        _eye(ctx, *f.eye(side), pose)
    _mouth(ctx, f.face_x, f.face_y + 9, pose)


def _arm(ctx, f: BodyLayout, side: int, angle: float, length: float) -> None:
    sx, sy = f.shoulder(side, angle)
    tx, ty = f.arm_tip(side, angle, length)
    capsule(ctx, sx, sy, tx, ty, 7.5)
    fill_stroke(ctx, P.BODY, P.OUTLINE, LINE)


def foot_place(pose: Pose, side: int) -> tuple[float, float]:
    """Centre of a foot in character space."""
    foot = pose.foot_r if side > 0 else pose.foot_l
    rest = lerp(lerp(22.0, 9.0, pose.stance), 29.0, pose.sit)
    return side * rest + foot.dx, -FOOT_RY - foot.lift - 0.5 * pose.sit


def _foot(ctx, pose: Pose, side: int) -> None:
    x, y = foot_place(pose, side)
    ry = lerp(FOOT_RY, 9.0, pose.sit)
    ellipse(ctx, x, y, FOOT_RX, ry)
    fill_stroke(ctx, P.FOOT, P.OUTLINE, LINE)
    if pose.sit > 0.3:
        ellipse(ctx, x + side * 1.5, y + 1.5, 6.0, 4.5)
        ctx.set_source_rgba(*P.PAD, smooth((pose.sit - 0.3) / 0.7))
        ctx.fill()


def draw_back(ctx, pose: Pose) -> BodyLayout:
    """Parts behind the body."""
    f = body_layout(pose)
    _tail(ctx, f)
    for side in (-1, 1):
        _ear(ctx, f, side, pose)
    _horn(ctx, f)
    return f


def draw_front(ctx, f: BodyLayout, pose: Pose) -> None:
    """The body with its face, and the feet; the arms come later, over any props held."""
    _body(ctx, f, pose)
    _face(ctx, f, pose)
    for side in (-1, 1):
        _foot(ctx, pose, side)


def draw_arms(ctx, f: BodyLayout, pose: Pose) -> None:
    _arm(ctx, f, -1, pose.arm_l.angle, pose.arm_l.length)
    _arm(ctx, f, 1, pose.arm_r.angle, pose.arm_r.length)

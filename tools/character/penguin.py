"""The second built-in character: a little penguin, Pip.

It moves by the same poses as the default critter (pose.py), so every action
of the catalogue plays as it does there, but it is another creature: a dark
back with a white face and belly, flippers for arms, a beak for a mouth, a
golden crest instead of ears and horn, webbed orange feet and no tail. The
functions mirror body.py's, and the props (laptop, glasses, bubble) find the
eyes and flippers where body_layout puts them.
"""

import math

import cairo

from character import body
from character.body import BodyLayout, body_layout
from character.pose import Pose
from character.shapes import ellipse, fill_stroke
from character.tween import clamp, lerp


def _hex(text: str) -> tuple[float, float, float]:
    return tuple(int(text[i:i + 2], 16) / 255 for i in (1, 3, 5))


OUTLINE = _hex("#1D2433")
BACK = _hex("#34405E")
BACK_SHADE = _hex("#27304A")
FRONT = _hex("#FBFCFF")
FRONT_SHADE = _hex("#DCE4F2")
BEAK = _hex("#FF9F1C")
BEAK_SHADE = _hex("#E07B00")
FEET = _hex("#FFB03B")
CREST = _hex("#FFD23F")
CHEEK = _hex("#FF8C9B")
MOUTH = _hex("#B8405A")
WHITE = (1.0, 1.0, 1.0)
LINE = body.LINE


def _crest(ctx, f: BodyLayout, pose: Pose) -> None:
    """Three golden feathers on the crown; they droop as the ears would."""
    x, y = f.turn * 8, f.cy - f.h + 3
    droop = pose.ear_droop
    ctx.save()
    ctx.translate(x, y)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    for i, base in enumerate((-0.45, 0.0, 0.45)):
        a = base * (1 + droop) + (pose.ear_wiggle if i == 2 else 0)
        length = (15 if i == 1 else 11) * (1 - 0.35 * droop)
        tx, ty = math.sin(a) * length, -math.cos(a) * length
        ctx.move_to(0, 2)
        ctx.curve_to(tx * 0.3, ty * 0.6, tx * 0.8, ty * 1.05, tx, ty)
        ctx.set_source_rgb(*OUTLINE)
        ctx.set_line_width(5.5 + 2 * LINE * 0.8)
        ctx.stroke_preserve()
        ctx.set_source_rgb(*CREST)
        ctx.set_line_width(5.5)
        ctx.stroke()
    ctx.restore()


def _shape(ctx, f: BodyLayout) -> None:
    # Taller and narrower at the top than the critter: a penguin's bottle shape.
    w, h, cy = f.w * 0.92, f.h * 1.04, f.cy - 2
    k = 0.5523
    ctx.move_to(0, cy - h)
    ctx.curve_to(k * w * 0.9, cy - h, w * 0.86, cy - 0.45 * h, w, cy + 0.25 * h)
    ctx.curve_to(w * 1.04, cy + 0.7 * h, k * w * 1.1, cy + h, 0, cy + h)
    ctx.curve_to(-k * w * 1.1, cy + h, -w * 1.04, cy + 0.7 * h, -w, cy + 0.25 * h)
    ctx.curve_to(-w * 0.86, cy - 0.45 * h, -k * w * 0.9, cy - h, 0, cy - h)
    ctx.close_path()


def _front(ctx, f: BodyLayout) -> None:
    """The white of the face (two round lobes round the eyes) and the belly."""
    fx = f.face_x
    for side in (-1, 1):
        ex, ey = f.eye(side)
        ellipse(ctx, ex + side * 2, ey + 2, 17, 16)
    ellipse(ctx, fx * 0.8, f.cy + f.h * 0.42, f.w * 0.66, f.h * 0.62)
    grad = cairo.LinearGradient(0, f.cy - f.h, 0, f.cy + f.h)
    grad.add_color_stop_rgb(0.0, *FRONT)
    grad.add_color_stop_rgb(0.8, *FRONT)
    grad.add_color_stop_rgb(1.0, *FRONT_SHADE)
    ctx.set_source(grad)
    ctx.fill()


def _body(ctx, f: BodyLayout, pose: Pose) -> None:
    _shape(ctx, f)
    grad = cairo.LinearGradient(-f.w, 0, f.w, 0)
    grad.add_color_stop_rgb(0.0, *BACK_SHADE)
    grad.add_color_stop_rgb(0.35, *BACK)
    grad.add_color_stop_rgb(1.0, *BACK_SHADE)
    ctx.set_source(grad)
    ctx.fill_preserve()
    ctx.save()
    ctx.clip()
    _front(ctx, f)
    # A sheen on the dark back, top left.
    ctx.save()
    ctx.translate(-f.w * 0.55 + f.turn * 6, f.cy - f.h * 0.55)
    ctx.rotate(0.55)
    ellipse(ctx, 0, 0, 5, 12)
    ctx.restore()
    ctx.set_source_rgba(*WHITE, 0.22)
    ctx.fill()
    if pose.glow > 0:
        grad = cairo.RadialGradient(f.face_x, f.face_y + 30, 4, f.face_x, f.face_y + 20, 60)
        grad.add_color_stop_rgba(0, 0.62, 0.91, 1.0, 0.45 * pose.glow)
        grad.add_color_stop_rgba(1, 0.62, 0.91, 1.0, 0.0)
        ctx.set_source(grad)
        ctx.paint()
    if pose.film > 0:
        r, g, b = body._film_light(pose.film_t)
        grad = cairo.LinearGradient(0, f.cy - f.h, 0, f.cy + f.h)
        grad.add_color_stop_rgba(0, r, g, b, 0.0)
        grad.add_color_stop_rgba(0.5, r, g, b, 0.22 * pose.film)
        grad.add_color_stop_rgba(1, r, g, b, 0.1 * pose.film)
        ctx.set_source(grad)
        ctx.paint()
    ctx.restore()
    _shape(ctx, f)
    ctx.set_source_rgb(*OUTLINE)
    ctx.set_line_width(LINE)
    ctx.stroke()


def _beak(ctx, x: float, y: float, pose: Pose) -> None:
    """The mouth of the critter as a beak: closed, a little open, or wide for a yawn."""
    kind = pose.mouth
    u = clamp(pose.mouth_open)
    gap = {"smile": 0.0, "flat": 0.0, "o": 3.0, "open": 2.0 + 5.0 * u, "yawn": 3.0 + 7.0 * u}.get(kind, 0.0)
    w = 8.5
    ctx.save()
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    if gap > 0.5:
        # The inside of the open beak, then the lower half below the gap.
        ctx.move_to(x - w * 0.8, y)
        ctx.line_to(x + w * 0.8, y)
        ctx.line_to(x, y + gap + 4)
        ctx.close_path()
        fill_stroke(ctx, MOUTH, OUTLINE, 2.2)
        ctx.move_to(x - w * 0.75, y + gap * 0.6)
        ctx.curve_to(x - w * 0.4, y + gap + 5, x + w * 0.4, y + gap + 5, x + w * 0.75, y + gap * 0.6)
        ctx.close_path()
        fill_stroke(ctx, BEAK_SHADE, OUTLINE, 2.4)
    # The upper half, a rounded triangle pointing down.
    ctx.move_to(x - w, y - 2)
    ctx.curve_to(x - w * 0.5, y - 6, x + w * 0.5, y - 6, x + w, y - 2)
    ctx.curve_to(x + w * 0.5, y + 2, x + 2, y + 6, x, y + 7 - min(gap, 4))
    ctx.curve_to(x - 2, y + 6, x - w * 0.5, y + 2, x - w, y - 2)
    ctx.close_path()
    fill_stroke(ctx, BEAK, OUTLINE, 2.4)
    if kind == "smile":
        ctx.set_source_rgba(*WHITE, 0.55)
        ellipse(ctx, x - 2.5, y - 2.5, 2.2, 1.2)
        ctx.fill()
    ctx.restore()


def _face(ctx, f: BodyLayout, pose: Pose) -> None:
    if pose.blush > 0:
        cheek = 27 * (1 - 0.15 * abs(f.turn))
        for side in (-1, 1):
            ellipse(ctx, f.face_x + side * cheek, f.face_y + 9, 6, 3.8)
            ctx.set_source_rgba(*CHEEK, 0.7 * pose.blush)
            ctx.fill()
    for side in (-1, 1):
        body._eye(ctx, *f.eye(side), pose)
    _beak(ctx, f.face_x, f.face_y + 7, pose)


def _flipper(ctx, f: BodyLayout, side: int, angle: float, length: float) -> None:
    """A flipper: wide at the shoulder, tapering to a round tip a little beyond the arm's reach."""
    sx, sy = f.shoulder(side, angle)
    reach = length + 8
    tx, ty = sx + side * math.sin(angle) * reach, sy + math.cos(angle) * reach
    a = math.atan2(ty - sy, tx - sx)
    nx, ny = -math.sin(a), math.cos(a)
    ctx.move_to(sx + nx * 8, sy + ny * 8)
    ctx.curve_to(sx + nx * 9 + (tx - sx) * 0.5, sy + ny * 9 + (ty - sy) * 0.5,
                 tx + nx * 4, ty + ny * 4, tx, ty)
    ctx.curve_to(tx - nx * 4, ty - ny * 4, sx - nx * 6 + (tx - sx) * 0.5, sy - ny * 6 + (ty - sy) * 0.5,
                 sx - nx * 7, sy - ny * 7)
    ctx.close_path()
    fill_stroke(ctx, BACK, OUTLINE, LINE)


def _foot(ctx, pose: Pose, side: int) -> None:
    """A webbed foot: three toes fanned forward."""
    x, y = body.foot_place(pose, side)
    spread = lerp(1.0, 1.2, pose.sit)
    ctx.save()
    ctx.translate(x, y + 2)
    ctx.move_to(-12 * spread, 3)
    ctx.curve_to(-13 * spread, -3, -6, -7, 0, -7)
    ctx.curve_to(6, -7, 13 * spread, -3, 12 * spread, 3)
    ctx.curve_to(8, 5, 5, 2, 4, 5)
    ctx.curve_to(2, 2, -2, 2, -4, 5)
    ctx.curve_to(-5, 2, -8, 5, -12 * spread, 3)
    ctx.close_path()
    fill_stroke(ctx, FEET, OUTLINE, LINE * 0.9)
    ctx.restore()


def draw_back(ctx, pose: Pose) -> BodyLayout:
    """Parts behind the body: the crest."""
    f = body_layout(pose)
    _crest(ctx, f, pose)
    return f


def draw_front(ctx, f: BodyLayout, pose: Pose) -> None:
    for side in (-1, 1):
        _foot(ctx, pose, side)
    _body(ctx, f, pose)
    _face(ctx, f, pose)


def draw_arms(ctx, f: BodyLayout, pose: Pose) -> None:
    _flipper(ctx, f, -1, pose.arm_l.angle, pose.arm_l.length)
    _flipper(ctx, f, 1, pose.arm_r.angle, pose.arm_r.length)


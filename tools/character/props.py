"""Things the character uses or that float around it. Character space, like body.py."""

import math

import cairo

from character import palette as P
from character.body import LINE, BodyLayout
from character.pose import Pose
from character.shapes import cloud, ellipse, fill_stroke, heart, rounded_rect, star
from character.tween import bump, clamp, lerp, ramp, smooth

LAPTOP_HALF = 34.0
BASE_TOP = -13.0


def _outlined_stroke(ctx, colour, width: float, alpha: float = 1.0) -> None:
    """Strokes the current path twice, dark and wide below, coloured on top."""
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.set_source_rgba(*P.OUTLINE, alpha)
    ctx.set_line_width(width + 2 * 2.2)
    ctx.stroke_preserve()
    ctx.set_source_rgba(*colour, alpha)
    ctx.set_line_width(width)
    ctx.stroke()


def draw_laptop(ctx, pose: Pose) -> None:
    """A laptop seen from behind its lid, standing on the ground in front of the belly."""
    if pose.laptop <= 0:
        return
    s = pose.laptop
    ctx.save()
    ctx.translate(0, -4)
    ctx.scale(s, s)
    ctx.translate(0, 4)
    # Keyboard half, lying flat.
    rounded_rect(ctx, -LAPTOP_HALF - 3, BASE_TOP, 2 * LAPTOP_HALF + 6, 9, 3)
    fill_stroke(ctx, P.LAPTOP_SHADE, P.OUTLINE, LINE)
    # The lid rises from the far edge of the keyboard; we see its back.
    height = lerp(5.0, 31.0, smooth(pose.lid))
    top = BASE_TOP - height + 2
    if pose.glow > 0 and pose.lid > 0.3:
        grad = cairo.LinearGradient(0, top - 8, 0, top + 2)
        grad.add_color_stop_rgba(0, *P.SCREEN_GLOW, 0.0)
        grad.add_color_stop_rgba(1, *P.SCREEN_GLOW, 0.8 * pose.glow)
        ctx.set_source(grad)
        ctx.rectangle(-LAPTOP_HALF + 4, top - 8, 2 * LAPTOP_HALF - 8, 10)
        ctx.fill()
    rounded_rect(ctx, -LAPTOP_HALF, top, 2 * LAPTOP_HALF, height, 5)
    fill_stroke(ctx, P.LAPTOP, P.OUTLINE, LINE)
    if height > 20:
        # Our own mark on the lid: a little leaf.
        cy = top + height * 0.5
        a = clamp((height - 20) / 10)
        ctx.move_to(0, cy - 8)
        ctx.curve_to(7, cy - 4, 6, cy + 5, 0, cy + 8)
        ctx.curve_to(-6, cy + 5, -7, cy - 4, 0, cy - 8)
        ctx.close_path()
        ctx.set_source_rgba(*P.BODY, a)
        ctx.fill_preserve()
        ctx.set_source_rgba(*P.OUTLINE, a)
        ctx.set_line_width(1.8)
        ctx.stroke()
        ctx.move_to(0, cy - 5)
        ctx.line_to(0, cy + 6)
        ctx.set_line_width(1.4)
        ctx.stroke()
    ctx.restore()


def draw_code_marks(ctx, pose: Pose) -> None:
    """"</>" and "{}" marks drifting up from the screen while typing."""
    if pose.code_t < 0:
        return
    for k, (x, glyph) in enumerate(((-66.0, "tag"), (66.0, "braces"))):
        # Each mark lives for half of the cycle, one after the other.
        u = (2 * pose.code_t - k) % 2.0
        if u >= 1.0:
            continue
        y = lerp(-70, -124, u)
        alpha = smooth(ramp(u, 0.0, 0.2)) * (1 - smooth(ramp(u, 0.65, 1.0)))
        if alpha <= 0:
            continue
        size = lerp(6.0, 8.0, u)
        ctx.save()
        ctx.translate(x + 4 * math.sin(u * 6.0 + k), y)
        if glyph == "tag":
            ctx.move_to(-1.1 * size, -size)
            ctx.line_to(-2.0 * size, 0)
            ctx.line_to(-1.1 * size, size)
            ctx.move_to(1.1 * size, -size)
            ctx.line_to(2.0 * size, 0)
            ctx.line_to(1.1 * size, size)
            ctx.move_to(0.4 * size, -1.1 * size)
            ctx.line_to(-0.4 * size, 1.1 * size)
        else:
            for sign in (-1, 1):
                # "{" on the left, "}" on the right: the point faces outwards.
                x0 = sign * 0.9 * size
                ctx.move_to(x0 - sign * 0.1 * size, -size)
                ctx.line_to(x0 + sign * 0.3 * size, -0.8 * size)
                ctx.line_to(x0 + sign * 0.3 * size, -0.25 * size)
                ctx.line_to(x0 + sign * 0.8 * size, 0)
                ctx.line_to(x0 + sign * 0.3 * size, 0.25 * size)
                ctx.line_to(x0 + sign * 0.3 * size, 0.8 * size)
                ctx.line_to(x0 - sign * 0.1 * size, size)
        _outlined_stroke(ctx, P.CODE, 2.4, alpha)
        ctx.restore()


def glasses_place(f: BodyLayout, pose: Pose) -> tuple[float, float, float]:
    """Centre and tilt of the glasses: in the right hand, on the eyes, or between."""
    ex = (f.eye(-1)[0] + f.eye(1)[0]) / 2
    ey = f.eye(1)[1]
    hx, hy = f.arm_tip(1, pose.arm_r.angle, pose.arm_r.length)
    u = smooth(pose.glasses)
    # Held by one temple, so the glasses sit beside the hand.
    x = lerp(hx - 24, ex, u)
    y = lerp(hy - 4, ey, u)
    return x, y, lerp(-0.35, 0.0, u)


def draw_glasses(ctx, f: BodyLayout, pose: Pose) -> None:
    """Cinema glasses, one red and one cyan lens."""
    if pose.glasses_shown <= 0:
        return
    x, y, tilt = glasses_place(f, pose)
    spacing = abs(f.eye(1)[0] - f.eye(-1)[0]) / 2
    ctx.save()
    ctx.translate(x, y)
    ctx.rotate(tilt)
    ctx.scale(pose.glasses_shown, pose.glasses_shown)
    # Temples go back over the sides of the head.
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    for side in (-1, 1):
        ctx.move_to(side * (spacing + 11), -3)
        ctx.line_to(side * (spacing + 19), -6)
    _outlined_stroke(ctx, P.FRAME, 3.0)
    ctx.move_to(-spacing + 9, -3)
    ctx.curve_to(-3, -7, 3, -7, spacing - 9, -3)
    _outlined_stroke(ctx, P.FRAME, 3.0)
    for side, lens in ((-1, P.LENS_RED), (1, P.LENS_CYAN)):
        rounded_rect(ctx, side * spacing - 11, -8.5, 22, 17, 6)
        ctx.set_source_rgba(*lens, 0.78)
        ctx.fill_preserve()
        ctx.set_source_rgb(*P.OUTLINE)
        ctx.set_line_width(5.2)
        ctx.stroke_preserve()
        ctx.set_source_rgb(*P.FRAME)
        ctx.set_line_width(2.6)
        ctx.stroke()
        if pose.lens_shine >= 0:
            ctx.save()
            rounded_rect(ctx, side * spacing - 9.5, -7, 19, 14, 5)
            ctx.clip()
            sx = side * spacing + lerp(-22, 22, pose.lens_shine)
            ctx.move_to(sx - 3, 9)
            ctx.line_to(sx + 5, -9)
            ctx.line_to(sx + 10, -9)
            ctx.line_to(sx + 2, 9)
            ctx.close_path()
            ctx.set_source_rgba(*P.WHITE, 0.6)
            ctx.fill()
            ctx.restore()
    ctx.restore()


def draw_bubble(ctx, pose: Pose) -> None:
    """A thought bubble at the top right: two small circles, then the cloud."""
    if pose.bubble <= 0:
        return
    trail = ((30.0, -124.0, 3.6), (40.0, -135.0, 5.6))
    for k, (x, y, r) in enumerate(trail):
        s = smooth(ramp(pose.bubble, 0.15 * k, 0.15 * k + 0.2))
        if s > 0:
            ellipse(ctx, x, y, r * s, r * s)
            fill_stroke(ctx, P.BUBBLE, P.OUTLINE, LINE * 0.8)
    s = ramp(pose.bubble, 0.35, 1.0)
    if s <= 0:
        return
    s = min(1.0, 1.12 * math.sin(min(1.0, s) * math.pi / 2) ** 0.5)
    cx, cy = 52.0, -149.0
    ctx.save()
    ctx.translate(cx, cy)
    ctx.scale(s, s)
    cloud(ctx, 0, 0, 29, 17)
    fill_stroke(ctx, P.BUBBLE, P.OUTLINE, LINE * 0.9)
    dots = clamp(pose.bubble_dots, 0, 3)
    for k in range(3):
        d = clamp(dots - k)
        if d > 0 and pose.bulb <= 0:
            ellipse(ctx, (k - 1) * 12, 1, 3.8 * d, 3.8 * d)
            ctx.set_source_rgb(*P.OUTLINE)
            ctx.fill()
    if pose.bulb > 0:
        _bulb(ctx, pose.bulb)
    ctx.restore()


def _bulb(ctx, lit: float) -> None:
    scale = 1.2 * smooth(ramp(lit, 0.0, 0.3))
    ctx.save()
    ctx.scale(scale, scale)
    glow = smooth(ramp(lit, 0.3, 0.7))
    if glow > 0:
        ctx.save()
        ctx.set_line_cap(cairo.LINE_CAP_ROUND)
        ctx.set_source_rgba(*P.SPARKLE, glow)
        ctx.set_line_width(2.4)
        for k in range(5):
            a = math.pi * (1.1 + 0.2 * k)
            ctx.move_to(13 * math.cos(a), -3 + 13 * math.sin(a))
            ctx.line_to(17 * math.cos(a), -3 + 17 * math.sin(a))
        ctx.stroke()
        ctx.restore()
    ellipse(ctx, 0, -3, 8, 8)
    colour = tuple(lerp(a, b, glow) for a, b in zip((0.92, 0.94, 0.96), P.BULB))
    fill_stroke(ctx, colour, P.OUTLINE, 2.4)
    rounded_rect(ctx, -4.5, 5, 9, 6, 2)
    fill_stroke(ctx, P.LAPTOP_SHADE, P.OUTLINE, 2.0)
    ctx.restore()


def draw_question(ctx, pose: Pose) -> None:
    if pose.question <= 0:
        return
    s = pose.question
    ctx.save()
    ctx.translate(40, -150)
    ctx.scale(s, s)
    ctx.rotate(0.18)
    ctx.move_to(-6, -6)
    ctx.curve_to(-6, -15, 8, -15, 8, -7)
    ctx.curve_to(8, -1, 1, 0, 1, 7)
    _outlined_stroke(ctx, P.HORN, 4.6)
    ellipse(ctx, 1, 14, 2.8, 2.8)
    fill_stroke(ctx, P.HORN, P.OUTLINE, 2.2)
    ctx.restore()


def draw_zzz(ctx, pose: Pose) -> None:
    """Three z's rising and growing from beside the head, round and round."""
    if pose.zzz <= 0:
        return
    for k in range(3):
        u = (pose.zzz_t + k / 3) % 1.0
        alpha = pose.zzz * smooth(ramp(u, 0.0, 0.15)) * (1 - smooth(ramp(u, 0.7, 1.0)))
        if alpha <= 0:
            continue
        size = lerp(4.0, 9.0, u)
        x = lerp(30, 62, u) + 4 * math.sin(u * 2 * math.pi)
        y = lerp(-108, -170, u)
        ctx.save()
        ctx.translate(x, y)
        ctx.rotate(-0.15)
        ctx.move_to(-size, -size)
        ctx.line_to(size, -size)
        ctx.line_to(-size, size)
        ctx.line_to(size, size)
        _outlined_stroke(ctx, P.WHITE, 2.6, alpha)
        ctx.restore()


def draw_sparkle(ctx, pose: Pose) -> None:
    if pose.sparkle <= 0:
        return
    x, y = pose.sparkle_at
    for k, (ox, oy, size) in enumerate(((0, 0, 8.0), (12, 10, 5.0), (-9, 12, 4.0))):
        s = bump(pose.sparkle, 0.1 * k, 0.7 + 0.1 * k) * size
        if s <= 0.2:
            continue
        star(ctx, x + ox, y + oy, s, s * 0.38, rotation=pose.sparkle * 1.2)
        fill_stroke(ctx, P.SPARKLE, P.OUTLINE, 1.8)


def draw_puff(ctx, pose: Pose) -> None:
    if pose.puff <= 0:
        return
    u = pose.puff
    alpha = 1 - smooth(ramp(u, 0.4, 1.0))
    for k in range(6):
        a = math.pi * (1.0 + k / 5)
        d = lerp(10, 40, smooth(u))
        r = lerp(5, 9, u) * (1 - 0.4 * (k % 2))
        ellipse(ctx, d * math.cos(a) * 1.1, -22 + 0.6 * d * math.sin(a), r, r)
        ctx.set_source_rgba(*P.WHITE, alpha)
        ctx.fill_preserve()
        ctx.set_source_rgba(*P.OUTLINE, alpha * 0.9)
        ctx.set_line_width(2.0)
        ctx.stroke()


def draw_heart(ctx, pose: Pose, x: float, y: float) -> None:
    if pose.heart <= 0:
        return
    u = pose.heart
    s = bump(u, 0, 1) * 10.0
    if s < 0.3:
        return
    heart(ctx, x + 6 * math.sin(u * 5), y - 24 * u, s)
    fill_stroke(ctx, P.CHEEK, P.OUTLINE, 2.0)

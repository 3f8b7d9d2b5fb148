"""One pose to one transparent picture."""

import cairo

from character import body, props
from character.pose import Pose

SIZE = 192          # the colour half of a clip is SIZE x SIZE
GROUND_Y = 181.0    # where the feet stand, in picture rows


def render(pose: Pose, look=body) -> cairo.ImageSurface:
    """look: the module that draws the creature (body, or penguin), with draw_back,
    draw_front and draw_arms; the shadow and the props are the same for every look."""
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, SIZE, SIZE)
    ctx = cairo.Context(surface)
    ctx.set_antialias(cairo.ANTIALIAS_BEST)
    ctx.translate(SIZE / 2 + pose.dx, GROUND_Y + pose.dy)
    body.draw_shadow(ctx, pose)
    ctx.save()
    ctx.rotate(pose.lean)
    frame = look.draw_back(ctx, pose)
    look.draw_front(ctx, frame, pose)
    # The hand holds the glasses by a temple, so it is drawn over them.
    props.draw_glasses(ctx, frame, pose)
    look.draw_arms(ctx, frame, pose)
    props.draw_laptop(ctx, pose)
    hand = frame.arm_tip(1, pose.arm_r.angle, pose.arm_r.length)
    ctx.restore()
    props.draw_code_marks(ctx, pose)
    props.draw_puff(ctx, pose)
    props.draw_heart(ctx, pose, hand[0] + 10, hand[1] - 8)
    props.draw_question(ctx, pose)
    props.draw_zzz(ctx, pose)
    # The bubble stays put in the air while the critter hops.
    ctx.translate(0, -pose.dy)
    props.draw_bubble(ctx, pose)
    ctx.identity_matrix()
    props.draw_sparkle(ctx, pose)
    surface.flush()
    return surface

"""Path builders shared by the body and the props; all take a cairo context."""

import math

KAPPA = 0.5523  # cubic Bezier handle length for a quarter circle


def ellipse(ctx, cx: float, cy: float, rx: float, ry: float) -> None:
    ctx.save()
    ctx.translate(cx, cy)
    ctx.scale(max(rx, 1e-3), max(ry, 1e-3))
    ctx.arc(0, 0, 1, 0, 2 * math.pi)
    ctx.restore()
    ctx.close_path()


def egg(ctx, cx: float, cy: float, w: float, h: float) -> None:
    """A bean: round, a little wider below the middle."""
    m = 0.12 * h   # height of the widest line below the centre
    k = KAPPA
    ctx.move_to(cx, cy - h)
    ctx.curve_to(cx + k * w * 1.1, cy - h, cx + w, cy + m - k * (h + m), cx + w, cy + m)
    ctx.curve_to(cx + w, cy + m + k * (h - m), cx + k * w, cy + h, cx, cy + h)
    ctx.curve_to(cx - k * w, cy + h, cx - w, cy + m + k * (h - m), cx - w, cy + m)
    ctx.curve_to(cx - w, cy + m - k * (h + m), cx - k * w * 1.1, cy - h, cx, cy - h)
    ctx.close_path()


def capsule(ctx, x0: float, y0: float, x1: float, y1: float, r: float) -> None:
    """A stadium from (x0, y0) to (x1, y1) with round ends of radius r."""
    a = math.atan2(y1 - y0, x1 - x0)
    ctx.new_sub_path()
    ctx.arc(x1, y1, r, a - math.pi / 2, a + math.pi / 2)
    ctx.arc(x0, y0, r, a + math.pi / 2, a + 3 * math.pi / 2)
    ctx.close_path()


def rounded_rect(ctx, x: float, y: float, w: float, h: float, r: float) -> None:
    r = min(r, w / 2, h / 2)
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    ctx.close_path()


def star(ctx, cx: float, cy: float, outer: float, inner: float, points: int = 4,
         rotation: float = 0.0) -> None:
    for i in range(2 * points):
        r = outer if i % 2 == 0 else inner
        a = rotation + math.pi * i / points - math.pi / 2
        x, y = cx + r * math.cos(a), cy + r * math.sin(a)
        if i == 0:
            ctx.move_to(x, y)
        else:
            ctx.line_to(x, y)
    ctx.close_path()


def heart(ctx, cx: float, cy: float, size: float) -> None:
    s = size
    ctx.move_to(cx, cy + 0.9 * s)
    ctx.curve_to(cx - 1.2 * s, cy + 0.1 * s, cx - 0.9 * s, cy - 0.9 * s, cx, cy - 0.35 * s)
    ctx.curve_to(cx + 0.9 * s, cy - 0.9 * s, cx + 1.2 * s, cy + 0.1 * s, cx, cy + 0.9 * s)
    ctx.close_path()


def cloud(ctx, cx: float, cy: float, w: float, h: float) -> None:
    """A thought-bubble cloud: bumps around an ellipse."""
    bumps = 9
    pts = []
    for i in range(bumps):
        a = 2 * math.pi * i / bumps + 0.2
        pts.append((cx + w * math.cos(a), cy + h * math.sin(a)))
    ctx.new_sub_path()
    for i in range(bumps):
        x0, y0 = pts[i]
        x1, y1 = pts[(i + 1) % bumps]
        mx, my = (x0 + x1) / 2, (y0 + y1) / 2
        # Push the midpoint outwards to make a bump.
        dx, dy = mx - cx, my - cy
        d = math.hypot(dx, dy) or 1
        bulge = 0.42 * math.hypot(x1 - x0, y1 - y0)
        qx, qy = mx + dx / d * bulge, my + dy / d * bulge
        if i == 0:
            ctx.move_to(x0, y0)
        ctx.curve_to(x0 + (qx - x0) * 0.9, y0 + (qy - y0) * 0.9,
                     x1 + (qx - x1) * 0.9, y1 + (qy - y1) * 0.9, x1, y1)
    ctx.close_path()


def fill_stroke(ctx, fill, outline, width: float, alpha: float = 1.0) -> None:
    ctx.set_source_rgba(*fill, alpha)
    ctx.fill_preserve()
    ctx.set_source_rgba(*outline, alpha)
    ctx.set_line_width(width)
    ctx.stroke()

"""Small timing helpers; t is usually a frame number."""

import math


def clamp(x: float, lo: float = 0.0, hi: float = 1.0) -> float:
    return lo if x < lo else hi if x > hi else x


def lerp(a: float, b: float, u: float) -> float:
    return a + (b - a) * u


def ramp(t: float, start: float, end: float) -> float:
    """0 before start, 1 after end, linear between."""
    if end <= start:
        return 1.0 if t >= end else 0.0
    return clamp((t - start) / (end - start))


def smooth(u: float) -> float:
    u = clamp(u)
    return u * u * (3 - 2 * u)


def ease(t: float, start: float, end: float) -> float:
    """Smoothstep from 0 at start to 1 at end."""
    return smooth(ramp(t, start, end))


def back_out(u: float, overshoot: float = 1.7) -> float:
    """Ease out past the target and settle back: pops and landings."""
    u = clamp(u) - 1
    return 1 + u * u * ((overshoot + 1) * u + overshoot)


def pop(t: float, start: float, end: float) -> float:
    return back_out(ramp(t, start, end))


def bump(t: float, start: float, end: float) -> float:
    """0 at start and end, 1 in the middle, smooth."""
    u = ramp(t, start, end)
    return math.sin(math.pi * u) ** 2 if start < t < end else 0.0


def envelope(t: float, start: float, rise: float, fall: float, end: float) -> float:
    """Eases in over [start, rise], holds 1, eases out over [fall, end]."""
    return ease(t, start, rise) * (1 - ease(t, fall, end))


def wave(t: float, period: float, phase: float = 0.0) -> float:
    """Sine of t with the given period; loops cleanly when period divides the clip length."""
    return math.sin(2 * math.pi * (t / period + phase))

"""The character's few colours, as (r, g, b) in 0..1."""


def _hex(text: str) -> tuple[float, float, float]:
    return tuple(int(text[i:i + 2], 16) / 255 for i in (1, 3, 5))


OUTLINE = _hex("#263445")
BODY = _hex("#6CCFB6")
BODY_SHADE = _hex("#4FB39B")
BELLY = _hex("#FFF3DA")
EAR_INNER = _hex("#FFB3BA")
CHEEK = _hex("#FF8C9B")
HORN = _hex("#FFC93C")
HORN_SHADE = _hex("#F0A92A")
EYE = _hex("#233041")
MOUTH = _hex("#B8405A")
TONGUE = _hex("#FF8FA0")
FOOT = _hex("#57BFA5")
PAD = _hex("#FFB3BA")
WHITE = (1.0, 1.0, 1.0)
SHADOW = _hex("#1B2633")

LAPTOP = _hex("#C9D3DE")
LAPTOP_SHADE = _hex("#A3B0BE")
SCREEN_GLOW = _hex("#9FE8FF")
LENS_RED = _hex("#FF5A6E")
LENS_CYAN = _hex("#3FD0E6")
FRAME = _hex("#FFFFFF")
BULB = _hex("#FFE066")
BUBBLE = _hex("#FFFFFF")
SPARKLE = _hex("#FFD23F")
CODE = _hex("#4A90E2")

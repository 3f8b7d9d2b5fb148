"""Telling premultiplied input from straight alpha by its half-transparent
pixels: in a premultiplied picture no colour channel is ever greater than the
alpha, while straight alpha with coloured soft edges has many that are. A
picture counts as premultiplied only when its colour also follows its alpha
over a range of alphas: one flat half-transparent grey says nothing.

ffmpeg sorts every pixel into a class (a lookup over its largest colour channel
and its alpha), on pictures cut down by the nearest pixel so that the values
stay the input's own; the counting is a byte count here."""

from dataclasses import dataclass, field

# Larger pictures are looked at with every pixel of a coarser grid.
LOOK_SIDE = 256
# Compression noise may lift a premultiplied colour a little above its alpha.
SLACK = 10
# Below this alpha a colour says little either way.
LOW_ALPHA = 16

OPAQUE_OR_CLEAR, ABOVE, DIM, TELLING = range(4)
# Telling pixels are counted in bands of alpha, TELLING + alpha // BAND.
BAND = 64
BANDS = 256 // BAND
# x: the largest colour channel, y: the alpha. Telling: a colour at least half
# the alpha, which straight alpha keeps below its alpha only by chance.
_CLASS = (f"if(eq(y,0)+eq(y,255),{OPAQUE_OR_CLEAR},if(gt(x,y+{SLACK}),{ABOVE},"
          f"if(gte(2*x,y)*gte(y,{LOW_ALPHA}),{TELLING}+floor(y/{BAND}),{DIM})))")

# How much of the soft pixels it takes to say one way or the other.
MIN_PIXELS = 16
STRAIGHT_SHARE = 0.02
PREMULTIPLIED_ABOVE_SHARE = 0.01
PREMULTIPLIED_TELLING_SHARE = 0.05
MIN_BAND_PIXELS = 4
MIN_BANDS = 3


def look_branch(source: str, target: str, width: int, height: int) -> str:
    """The filters from the RGBA pictures at label source to the class map at label target."""
    scale = min(1.0, LOOK_SIDE / max(width, height))
    w, h = max(1, round(width * scale)), max(1, round(height * scale))
    return (f"[{source}]scale={w}:{h}:flags=neighbor,format=gbrap,extractplanes=r+g+b+a"
            "[look_r][look_g][look_b][look_a];"
            "[look_r][look_g]lut2=c0='max(x,y)'[look_rg];"
            "[look_rg][look_b]lut2=c0='max(x,y)'[look_max];"
            f"[look_max][look_a]lut2=c0='{_CLASS}'[{target}]")


@dataclass
class AlphaLook:
    above: int = 0
    dim: int = 0
    telling: list[int] = field(default_factory=lambda: [0] * BANDS)

    def add(self, classes: bytes) -> None:
        self.above += classes.count(ABOVE)
        self.dim += classes.count(DIM)
        for band in range(BANDS):
            self.telling[band] += classes.count(TELLING + band)

    @property
    def soft(self) -> int:
        return self.above + self.dim + sum(self.telling)

    def looks_straight(self) -> bool:
        return self.above >= max(MIN_PIXELS, STRAIGHT_SHARE * self.soft)

    def looks_premultiplied(self) -> bool:
        bands = sum(1 for count in self.telling if count >= MIN_BAND_PIXELS)
        return (self.above <= PREMULTIPLIED_ABOVE_SHARE * self.soft and bands >= MIN_BANDS
                and sum(self.telling) >= max(MIN_PIXELS, PREMULTIPLIED_TELLING_SHARE * self.soft))


def alpha_warning(look: AlphaLook, taken_as_premultiplied: bool, display: str) -> str | None:
    """What to tell the user when the input looks unlike the way it is taken."""
    if taken_as_premultiplied and look.looks_straight():
        return (f"--premultiplied, but {display} looks like straight alpha: {look.above} of its "
                f"{look.soft} half-transparent pixels have a colour channel greater than their alpha, "
                f"which a premultiplied picture cannot have, and taken as premultiplied its soft edges "
                f"come out too light; convert it again without --premultiplied")
    if not taken_as_premultiplied and look.looks_premultiplied():
        never = "never" if look.above == 0 else f"only in {look.above} of {look.soft} pixels"
        return (f"{display} looks premultiplied: in its half-transparent pixels the colour {never} "
                f"exceeds the alpha, as when the colour is already multiplied by the alpha, and taken "
                f"as straight alpha its soft edges come out too dark, a dark fringe; if your tool "
                f"exports premultiplied alpha, convert it again with --premultiplied")
    return None

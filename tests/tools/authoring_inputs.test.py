"""scripts/convert-clip on the material artists bring: a table of inputs, each
a small generated fixture, with the clip it must give (frames in the right
order, read back through the pet's clip reader) or the message it must print."""

from dataclasses import dataclass
from fractions import Fraction
import math
from pathlib import Path
import subprocess
import tempfile
import unittest
import zlib

import repo
from pet_programs import WINDOW, decode_clip, walk_window
from clipconv.inputs import Source, missing_pictures
from clipconv.walking import window_at
from png import write_png

SIDE = 32
MARK = 8            # the frame's number is drawn as a grey square around the centre


def level(k: int) -> int:
    return 30 + 20 * k


def numbered(k: int, width: int = SIDE, height: int = SIDE, alpha: int = 255) -> bytes:
    """A transparent picture with a grey square whose level tells frame k, and an
    opaque bar along the left edge that shows which way round it is."""
    out = bytearray(width * height * 4)
    for y in range(height):
        for x in range(width):
            o = (y * width + x) * 4
            if abs(x - width // 2) < MARK // 2 + 1 and abs(y - height // 2) < MARK // 2 + 1:
                out[o:o + 4] = bytes((level(k), level(k), level(k), alpha))
            elif x < width // 8:
                out[o:o + 4] = bytes((200, 40, 40, 255))
    return bytes(out)


def frame_number(picture) -> int:
    """Reads the grey square back from a decoded picture (colour beside matte)."""
    w, h = picture.width // 2, picture.height
    luma = picture.pixels[(h // 2) * picture.width + w // 2]
    value = (luma - 16) * 255 / 219
    return round((value - 30) / 20)


def left_bar_opaque(picture) -> tuple[bool, bool]:
    """Whether the matte is opaque at the left edge and at the right edge."""
    w, h = picture.width // 2, picture.height
    row = (h // 4) * picture.width
    return picture.pixels[row + w + 1] > 200, picture.pixels[row + 2 * w - 2] > 200


def run_convert(*args) -> subprocess.CompletedProcess:
    return subprocess.run([str(repo.CONVERT_CLIP), *map(str, args)], capture_output=True, text=True)


@dataclass
class Case:
    label: str
    make: callable                  # (directory) -> input path
    name: str = "clip"
    options: tuple = ()
    frames: list[int] | None = None  # the frame numbers the clip shows, in order
    status: int = 0
    error: str | None = None        # with status 1 (refused) or 2 (usage)
    warning: str | None = None
    no_warning: bool = False
    summary: str | None = None      # a part of the summary line
    check: callable = None          # (case, decoded frames) -> None, for what the numbers cannot show


def square(k: int) -> tuple[int, int, bytes]:
    return SIDE, SIDE, numbered(k)


def sequence(names, make_frame=square):
    def make(d: Path) -> Path:
        folder = d / "frames"
        folder.mkdir()
        for name, k in names:
            w, h, rgba = make_frame(k)
            write_png(folder / name, w, h, rgba)
        return folder
    return make


def sized(k):
    """Frame 1 narrower, frame 2 larger: a folder of mixed material."""
    w, h = [(SIDE, SIDE), (SIDE // 2, SIDE), (2 * SIDE, 2 * SIDE)][k]
    return w, h, bytes((level(k), level(k), level(k), 255)) * (w * h) if k == 1 else numbered(k, w, h)


def webp(durations):
    def make(d: Path) -> Path:
        args = ["img2webp", "-loop", "0", "-lossless"]
        for k, ms in enumerate(durations):
            png = d / f"w{k}.png"
            write_png(png, SIDE, SIDE, numbered(k))
            args += ["-d", str(ms), str(png)]
        out = d / "anim.webp"
        subprocess.run([*args, "-o", str(out)], check=True, capture_output=True)
        return out
    return make


def sheet(columns, rows, width=None):
    def make(d: Path) -> Path:
        cells = [numbered(k) for k in range(columns * rows)]
        sw, sh = width or SIDE * columns, SIDE * rows
        out = bytearray(sw * sh * 4)
        for k, cell in enumerate(cells):
            cx, cy = (k % columns) * SIDE, (k // columns) * SIDE
            for y in range(SIDE):
                row = cell[y * SIDE * 4:(y + 1) * SIDE * 4]
                at = ((cy + y) * sw + cx) * 4
                out[at:at + len(row)] = row[:max(0, min(len(row), (sw - cx) * 4))]
        path = d / "sheet.png"
        write_png(path, sw, sh, bytes(out))
        return path
    return make


def svg_frames(d: Path) -> Path:
    folder = d / "svg"
    folder.mkdir()
    for k in range(3):
        v = level(k)
        (folder / f"spin-{k + 1}.svg").write_text(
            f'<svg xmlns="http://www.w3.org/2000/svg" width="22" height="22">'
            f'<rect x="7" y="7" width="8" height="8" fill="rgb({v},{v},{v})"/>'
            f'<rect x="0" y="0" width="3" height="22" fill="#c82828"/></svg>')
    return folder


def premultiplied_picture(d: Path) -> Path:
    # Colour 200 at alpha 128, stored premultiplied (100), around an opaque bar.
    rgba = bytearray(numbered(0))
    for o in range(0, len(rgba), 4):
        if rgba[o + 3] == 0:
            rgba[o:o + 4] = bytes((100, 100, 100, 128))
    path = d / "premultiplied.png"
    write_png(path, SIDE, SIDE, bytes(rgba))
    return path


def damaged(names, index: int, damage):
    """A sequence whose frame at index has its PNG bytes changed by damage."""
    def make(d: Path) -> Path:
        folder = sequence(names)(d)
        path = folder / names[index][0]
        path.write_bytes(damage(path.read_bytes()))
        return folder
    return make


def cut_in_half(data: bytes) -> bytes:
    return data[:len(data) // 2]


def flip_a_picture_byte(data: bytes) -> bytes:
    at = data.index(b"IDAT") + 12
    return data[:at] + bytes((data[at] ^ 0x5A,)) + data[at + 1:]


def short_picture_data(data: bytes) -> bytes:
    """Well-formed chunks with correct checksums around picture data that ends a
    row early: what a writer that lost its last bytes before compressing leaves."""
    rows = b"".join(b"\x00" + numbered(1)[y * SIDE * 4:(y + 1) * SIDE * 4] for y in range(SIDE))
    body = zlib.compress(rows[:-SIDE * 4])
    chunk = len(body).to_bytes(4, "big") + b"IDAT" + body + zlib.crc32(b"IDAT" + body).to_bytes(4, "big")
    start = data.index(b"IDAT") - 4
    end = data.index(b"IEND") - 4
    return data[:start] + chunk + data[end:]


def with_files(make, files: dict[str, bytes]):
    def made(d: Path) -> Path:
        folder = make(d)
        for name, data in files.items():
            (folder / name).write_bytes(data)
        return folder
    return made


def jpegs(d: Path) -> Path:
    folder = d / "photos"
    folder.mkdir()
    for k in range(2):
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", f"color=c=gray:s={SIDE}x{SIDE}",
                        "-frames:v", "1", str(folder / f"a{k + 1}.jpg")], check=True)
    return folder


def soft_disc(premultiplied: bool):
    """A warm disc whose edge fades out over 8 pixels, as a renderer draws it,
    with its colour straight or multiplied by its alpha."""
    def frame(k: int) -> tuple[int, int, bytes]:
        side = 48
        out = bytearray(side * side * 4)
        for y in range(side):
            for x in range(side):
                a = max(0, min(255, round((20 - math.hypot(x - 23.5, y - 23.5)) / 8 * 255)))
                colour = (240, 180 - 10 * k, 60)
                if premultiplied:
                    colour = tuple(c * a // 255 for c in colour)
                if a:
                    out[(y * side + x) * 4:(y * side + x) * 4 + 4] = bytes((*colour, a))
        return side, side, bytes(out)
    return sequence([(f"disc{k}.png", k) for k in range(3)], frame)


def soft_svg(d: Path) -> Path:
    # White at half opacity over the whole picture, beside an opaque bar.
    path = d / "soft.svg"
    path.write_text('<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32">'
                    '<rect width="32" height="32" fill="#fff" fill-opacity="0.5"/>'
                    '<rect width="4" height="32" fill="#c82828"/></svg>')
    return path


def window_centre(frames) -> tuple[int, int]:
    """Premultiplied grey and alpha at the middle of frame 0's window image."""
    o = (WINDOW // 2 * WINDOW + WINDOW // 2) * 4
    b, g, r, a = frames[0].image[o:o + 4]
    return g, a


def pixel_art(d: Path) -> Path:
    # 8 x 8 black and white checks inside a transparent frame, to be scaled up 4 times.
    side = 16
    rgba = bytearray(side * side * 4)
    for y in range(2, side - 2):
        for x in range(2, side - 2):
            v = 255 if (x + y) % 2 else 0
            rgba[(y * side + x) * 4:(y * side + x) * 4 + 4] = bytes((v, v, v, 255))
    path = d / "art.png"
    write_png(path, side, side, bytes(rgba))
    return path


def centre_colour(frames) -> int:
    """The pet window's premultiplied green at the window's centre of frame 0's
    half-transparent area (the window image, not the picture)."""
    image = frames[0].image
    o = (190 * 210 + 105) * 4        # near the bottom, in the half-transparent ground
    return image[o + 1]


def only_two_levels(frames) -> bool:
    p = frames[0].picture
    w = p.width // 2
    inside = [p.pixels[y * p.width + x] for y in range(12, p.height - 12) for x in range(12, w - 12)]
    return all(v < 40 or v > 215 for v in inside)


CASES = [
    Case("frame names in number order", sequence([(f"process-working{k}.png", k) for k in (0, 1, 2, 10, 3, 11, 9)]),
         frames=[0, 1, 2, 3, 9, 10, 11], no_warning=True),
    Case("zero-padded and mixed-case names", sequence([("Walk_002.png", 2), ("walk_001.png", 1), ("WALK_010.png", 10)]),
         frames=[1, 2, 10]),
    Case("separate animations in one folder", sequence([("idle1.png", 0), ("idle2.png", 1), ("wave1.png", 2)]),
         frames=[0, 1, 2], warning="follow 2 patterns: idle#.png (2), wave#.png (1)"),
    Case("frames of different sizes", sequence([("a1.png", 0), ("a2.png", 1), ("a3.png", 2)], sized),
         status=1, error="the frames have 3 different sizes"),
    Case("a numbered pattern of different sizes",
         lambda d: Path(sequence([("0001.png", 0), ("0002.png", 1)], sized)(d)) / "%04d.png",
         status=1, error="the frames have 2 different sizes (32x32 for 1 of 2; 0002.png 16x32)"),
    Case("frames of different sizes, fitted", sequence([("a1.png", 0), ("a2.png", 1), ("a3.png", 2)], sized),
         options=("--fit-each", "--size", "64"), frames=[0, 1, 2],
         check=lambda t, f: t.assertEqual(left_bar_opaque(f[1].picture), (False, False),
                                          "the narrow frame was stretched to the canvas")),
    Case("animated WebP, equal durations", webp([80] * 4), frames=[0, 1, 2, 3], summary="4 frames, picture 384x192 (colour 192x192 beside its matte), 12.5 fps; give the action \"fps\": 12.5"),
    Case("animated WebP, mixed durations, sampled at 24 fps", webp([125, 250]),
         frames=[0, 0, 0, 1, 1, 1, 1, 1, 1]),
    Case("sprite sheet, row by row, first five cells", sheet(3, 2), options=("--grid", "3x2:5"),
         frames=[0, 1, 2, 3, 4]),
    Case("sprite sheet that does not divide", sheet(3, 2, width=3 * SIDE + 2), options=("--grid", "3x2"),
         status=1, error="does not divide into 3 columns and 2 rows"),
    Case("bad grid", sheet(3, 2), options=("--grid", "3x2:7"), status=1, error="between 1 and 6"),
    Case("short walking cycle", sequence([(f"w{k}.png", k) for k in range(8)]), name="go_left",
         frames=list(range(8)), warning="so the pet would never move; give --min-frames 116"),
    Case("walking cycle repeated up to the window", sequence([(f"w{k}.png", k) for k in range(8)]), name="go_left",
         options=("--min-frames", "116"), frames=list(range(8)) * 15, no_warning=True),
    Case("walk cut short at 12 fps", sequence([(f"w{k}.png", k) for k in range(4)]), name="stroll",
         options=("--walk", "right", "--fps", "12", "--repeat", "10"), frames=list(range(4)) * 10,
         warning="would walk during only 32 of those 49"),
    Case("repeat and min-frames together", sequence([("w1.png", 1)]), options=("--repeat", "2", "--min-frames", "9"),
         status=2, error="not allowed with argument"),
    Case("mirrored", sequence([("w1.png", 1)]), options=("--flip",), frames=[1],
         check=lambda t, f: t.assertEqual(left_bar_opaque(f[0].picture), (False, True))),
    Case("not mirrored", sequence([("w1.png", 1)]), frames=[1],
         check=lambda t, f: t.assertEqual(left_bar_opaque(f[0].picture), (True, False))),
    Case("SVG frames", svg_frames, options=("--size", "64"), frames=[0, 1, 2]),
    Case("premultiplied input", premultiplied_picture, options=("--premultiplied",), frames=[0],
         check=lambda t, f: t.assertAlmostEqual(centre_colour(f), 100, delta=6)),
    Case("premultiplied input taken as straight", premultiplied_picture, frames=[0],
         check=lambda t, f: t.assertAlmostEqual(centre_colour(f), 50, delta=6)),
    Case("a frame cut short", damaged([(f"w{k}.png", k) for k in range(4)], 2, cut_in_half),
         status=1, error="frames/w2.png is cut short: its IDAT chunk needs"),
    Case("a frame with a damaged byte", damaged([(f"w{k}.png", k) for k in range(4)], 1, flip_a_picture_byte),
         status=1, error="frames/w1.png is damaged: the checksum of its IDAT chunk is wrong; export it again"),
    Case("a frame whose picture data ends early", damaged([(f"w{k}.png", k) for k in range(3)], 2, short_picture_data),
         status=1, error=f"frames/w2.png is damaged: its picture data holds only {SIDE - 1} of its {SIDE} scanlines"),
    Case("a numbered pattern with a frame cut short",
         lambda d: damaged([(f"{k:04d}.png", k) for k in range(3)], 1, cut_in_half)(d) / "%04d.png",
         status=1, error="frames/0001.png is cut short"),
    Case("an empty frame", damaged([(f"w{k}.png", k) for k in range(3)], 0, lambda data: b""),
         status=1, error="frames/w0.png is cut short: it is empty"),
    Case("a folder of JPEG photos", jpegs, status=1,
         error="holds JPEG files (a1.jpg, a2.jpg), and JPEG has no alpha channel"),
    Case("one JPEG photo", lambda d: jpegs(d) / "a1.jpg", status=1,
         error="a1.jpg has no alpha channel (mjpeg, pixel format yuvj420p; JPEG has no alpha channel)"),
    Case("a frame saved as JPEG among the PNG frames",
         with_files(sequence([("w0.png", 0), ("w2.png", 2)]), {"w1.jpg": b"\xff\xd8"}), frames=[0, 2],
         warning="also holds pictures that are not frames (JPEG has no alpha channel): w1.jpg; only its PNG files"),
    Case("stray files of the desktop beside the frames",
         with_files(sequence([("w0.png", 0), ("w1.png", 1)]), {"Thumbs.db": b"\0" * 64, ".DS_Store": b"\0" * 64}),
         frames=[0, 1], no_warning=True),
    Case("premultiplied soft edges taken as straight", soft_disc(premultiplied=True), frames=None,
         warning="looks premultiplied: in its half-transparent pixels the colour never exceeds the alpha"),
    Case("premultiplied soft edges, said so", soft_disc(premultiplied=True), options=("--premultiplied",),
         frames=None, no_warning=True),
    Case("straight soft edges", soft_disc(premultiplied=False), frames=None, no_warning=True),
    Case("straight soft edges said to be premultiplied", soft_disc(premultiplied=False),
         options=("--premultiplied",), frames=None,
         warning="--premultiplied, but {source} looks like straight alpha"),
    Case("SVG soft pixels keep their colour", soft_svg, options=("--size", "64"), frames=None,
         check=lambda t, f: [t.assertAlmostEqual(v, 128, delta=4) for v in window_centre(f)]),
    Case("walk that stands still long after its window at 12 fps", sequence([(f"w{k}.png", k) for k in range(4)]),
         name="go_left", options=("--fps", "12", "--repeat", "29"), frames=list(range(4)) * 29,
         warning="so the pet would stand still for its last 58 (4.83 s); at 12 fps a walk needs 58 to 70 frames"),
    Case("pixel art, nearest", pixel_art, options=("--size", "64", "--nearest"), frames=None,
         check=lambda t, f: t.assertTrue(only_two_levels(f))),
    Case("pixel art, smooth", pixel_art, options=("--size", "64"), frames=None,
         check=lambda t, f: t.assertFalse(only_two_levels(f))),
]


class AuthoringInputsTest(unittest.TestCase):
    def test_inputs(self):
        for case in CASES:
            with self.subTest(case.label), tempfile.TemporaryDirectory(prefix="authoring-") as tmp:
                d = Path(tmp)
                source = case.make(d)
                out = d / "out"
                out.mkdir()
                done = run_convert(*case.options, "--out-dir", out, source, case.name)
                clip = out / f"{case.name}_hevc.h265"
                if case.status:
                    self.assertEqual(done.returncode, case.status, done.stdout)
                    if case.status == 1:
                        self.assertTrue(done.stderr.startswith("convert-clip: error: "), done.stderr)
                    self.assertIn(case.error, done.stderr)
                    self.assertFalse(clip.exists())
                    continue
                self.assertEqual(done.returncode, 0, done.stderr)
                if case.warning:
                    self.assertIn("convert-clip: warning: ", done.stderr)
                    self.assertIn(case.warning.format(source=source), done.stderr)
                if case.no_warning:
                    self.assertNotIn("warning", done.stderr)
                if case.summary:
                    self.assertIn(case.summary, done.stdout)
                frames = decode_clip(clip)
                if case.frames is not None:
                    self.assertEqual([frame_number(f.picture) for f in frames], case.frames)
                if case.check:
                    case.check(self, frames)


    def test_a_picture_ffmpeg_cannot_read_is_named(self):
        # When ffmpeg reads fewer pictures than the sequence holds, the message
        # names the first it cannot decode on its own.
        with tempfile.TemporaryDirectory(prefix="authoring-") as tmp:
            good, bad = Path(tmp) / "a1.png", Path(tmp) / "a2.png"
            write_png(good, SIDE, SIDE, numbered(1))
            bad.write_bytes(b"\x89PNG\r\n\x1a\n" + b"\0" * 64)
            source = Source([], True, SIDE, SIDE, None, "png", "rgba", tmp, 2, (good, bad))
            self.assertTrue(str(missing_pictures(source, 1)).startswith(f"cannot read {bad}: "))

    def test_walking_windows_are_the_pets(self):
        # The converter's warning must use the frames the pet really walks.
        for fps in ("24", "25", "30", "60", "12.5", "29.97", "23.976", "7", "5", "1", "240", "100/3"):
            for side in ("left", "right"):
                with self.subTest(fps=fps, side=side):
                    ours = window_at(side, Fraction(fps))
                    self.assertEqual((ours.first, ours.last), walk_window(side, float(Fraction(fps))))


if __name__ == "__main__":
    unittest.main()

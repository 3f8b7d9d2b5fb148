"""scripts/convert-clip: round trips through the pet's clip reader and its
composition, the clip format, the options, and the refusals."""

import collections
import json
from pathlib import Path
import subprocess
import tempfile
import unittest

import repo
from pet_programs import WINDOW, alpha_of_matte, compose_rgba, decode_clip, fit, source_of
from png import write_png

SIDE = 64
FRAMES = 12
FPS = 24

# Tolerances of a round trip at the default quality, in 8-bit levels of the
# premultiplied window image. Inside flat areas (3 pixels from any edge) only
# rounding and compression noise remain; the means over the drawn image also
# take in the edges, where 4:2:0 blurs the colour.
INTERIOR_MAX_ALPHA = 4
INTERIOR_MAX_COLOUR = 10
MEAN_ALPHA = 0.5
MEAN_COLOUR = 2.0

GREEN = (30, 200, 70)
ORANGE = (235, 120, 30)


def moving_shapes(t: int) -> bytes:
    """A still opaque green square and a half-transparent orange disc moving right."""
    out = bytearray(SIDE * SIDE * 4)
    cx, cy, r = 18 + 3 * t, 22, 12
    for y in range(SIDE):
        for x in range(SIDE):
            o = (y * SIDE + x) * 4
            if 4 <= x < 22 and 38 <= y < 60:
                out[o:o + 4] = bytes((*GREEN, 255))
            elif (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                out[o:o + 4] = bytes((*ORANGE, 128))
    return bytes(out)


def window_pixel(sy: int, sx: int) -> int:
    """Offset in the window image of the first pixel that shows input pixel (sy, sx)."""
    draw_w, draw_h, left, top = fit(SIDE, SIDE)
    for i in range(top, top + draw_h):
        for j in range(left, left + draw_w):
            if source_of(i, j, SIDE, SIDE) == (sy, sx):
                return (i * WINDOW + j) * 4
    raise ValueError((sy, sx))


def run_convert(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([str(repo.CONVERT_CLIP), *map(str, args)], capture_output=True, text=True)


def probe(path: Path) -> dict:
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-of", "json", str(path)],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)["streams"][0]


def nal_types(path: Path) -> list[int]:
    data = path.read_bytes()
    types, i = [], 0
    while (j := data.find(b"\x00\x00\x01", i)) >= 0:
        types.append((data[j + 3] >> 1) & 0x3F)
        i = j + 3
    return types


def interior_mask(rgba: bytes, width: int, height: int, reach: int = 3) -> list[list[bool]]:
    """True where a source pixel and all its neighbours up to reach away are the same."""
    px = [rgba[i:i + 4] for i in range(0, len(rgba), 4)]
    mask = [[False] * width for _ in range(height)]
    for y in range(reach, height - reach):
        for x in range(reach, width - reach):
            centre = px[y * width + x]
            mask[y][x] = all(px[yy * width + xx] == centre
                             for yy in range(y - reach, y + reach + 1)
                             for xx in range(x - reach, x + reach + 1))
    return mask


class RoundTripErrors:
    """How far the pet's window image of a converted clip is from its input,
    over the drawn part of the window."""

    def __init__(self):
        self.interior_alpha = 0
        self.interior_colour = 0
        self.alpha_sum = 0
        self.colour_sum = 0
        self.count = 0

    def add(self, source: bytes, got: bytes) -> None:
        want = compose_rgba(source, SIDE, SIDE)
        mask = interior_mask(source, SIDE, SIDE)
        draw_w, draw_h, left, top = fit(SIDE, SIDE)
        for i in range(top, top + draw_h):
            for j in range(left, left + draw_w):
                o = (i * WINDOW + j) * 4
                da = abs(got[o + 3] - want[o + 3])
                dc = max(abs(got[o] - want[o]), abs(got[o + 1] - want[o + 1]),
                         abs(got[o + 2] - want[o + 2]))
                self.alpha_sum += da
                self.colour_sum += dc
                self.count += 1
                sy, sx = source_of(i, j, SIDE, SIDE)
                if mask[sy][sx]:
                    self.interior_alpha = max(self.interior_alpha, da)
                    self.interior_colour = max(self.interior_colour, dc)

    def check(self, case: unittest.TestCase) -> None:
        case.assertLessEqual(self.interior_alpha, INTERIOR_MAX_ALPHA)
        case.assertLessEqual(self.interior_colour, INTERIOR_MAX_COLOUR)
        case.assertLessEqual(self.alpha_sum / self.count, MEAN_ALPHA)
        case.assertLessEqual(self.colour_sum / self.count, MEAN_COLOUR)


class ConvertClipTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="convert-clip-test-")
        cls.tmp = Path(cls._tmp.name)
        cls.frames = [moving_shapes(t) for t in range(FRAMES)]
        cls.runs = {}
        seq = cls.tmp / "sequence"
        seq.mkdir()
        for t, rgba in enumerate(cls.frames):
            write_png(seq / f"shape_{t:03d}.png", SIDE, SIDE, rgba)
        cls.sequence = seq
        cls.webm = cls.tmp / "shapes.webm"
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt", "rgba",
                        "-s", f"{SIDE}x{SIDE}", "-r", str(FPS), "-i", "pipe:0",
                        "-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-lossless", "1", str(cls.webm)],
                       input=b"".join(cls.frames), check=True)

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    def out_dir(self, name: str) -> Path:
        d = self.tmp / name
        d.mkdir(exist_ok=True)
        return d

    def convert(self, source, name: str, *options: str) -> Path:
        """Converts once per name; tests that look at the same conversion share it."""
        if name not in self.runs:
            out = self.out_dir(name)
            self.runs[name] = run_convert(source, name, "--out-dir", out, *options)
        done = self.runs[name]
        self.assertEqual(done.returncode, 0, done.stderr)
        clip = self.tmp / name / f"{name}_hevc.h265"
        self.assertTrue(clip.is_file())
        return clip

    def test_round_trip_matches_input(self):
        for label, source in (("webm", self.webm), ("sequence", self.sequence)):
            with self.subTest(label):
                clip = self.convert(source, f"trip_{label}", "--size", str(SIDE))
                frames = decode_clip(clip)
                self.assertEqual(len(frames), FRAMES)
                errors = RoundTripErrors()
                for t in (0, FRAMES // 2, FRAMES - 1):
                    errors.add(self.frames[t], frames[t].image)
                errors.check(self)

    def test_every_kind_of_transparent_input(self):
        # The formats people export transparency in; each must keep its alpha.
        pattern = str(self.sequence / "shape_%03d.png")
        kinds = {
            "webm_vp8": ["-c:v", "libvpx", "-pix_fmt", "yuva420p", "-auto-alt-ref", "0", "-b:v", "1M"],
            "mov_prores4444": ["-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"],
            "mov_qtrle": ["-c:v", "qtrle", "-pix_fmt", "argb"],
            "mov_png": ["-c:v", "png", "-pix_fmt", "rgba"],
            "apng": ["-plays", "0", "-f", "apng"],
            "gif": ["-filter_complex", "split[a][b];[a]palettegen=reserve_transparent=1[p];"
                    "[b][p]paletteuse=alpha_threshold=128"],
        }
        suffix = {"webm_vp8": ".webm", "apng": ".apng", "gif": ".gif"}
        corner = window_pixel(0, 0)
        square = window_pixel(48, 12)
        for kind, options in kinds.items():
            with self.subTest(kind):
                source = self.tmp / f"shapes_{kind}{suffix.get(kind, '.mov')}"
                subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-framerate", str(FPS),
                                "-i", pattern, *options, str(source)], check=True)
                frames = decode_clip(self.convert(source, kind, "--size", str(SIDE)))
                self.assertEqual(len(frames), FRAMES)
                image = frames[0].image
                self.assertEqual(image[corner + 3], 0)
                b, g, r, a = image[square:square + 4]
                self.assertEqual(a, 255)
                self.assertGreater(g, 2 * max(r, b))

    def test_clip_format(self):
        clip = self.convert(self.sequence, "format", "--size", str(SIDE), "--keyint", "4")
        stream = probe(clip)
        self.assertEqual((stream["codec_name"], stream["profile"], stream["pix_fmt"]),
                         ("hevc", "Main", "yuv420p"))
        self.assertEqual((stream["width"], stream["height"]), (2 * SIDE, SIDE))
        self.assertEqual((stream["color_range"], stream["color_space"], stream["color_primaries"],
                          stream["color_transfer"]), ("tv", "bt709", "bt709", "bt709"))
        types = nal_types(clip)
        vcl = [t for t in types if t < 32]
        counts = collections.Counter(vcl)
        # Closed GOP: every random access point is an IDR; no CRA and no skipped leading pictures.
        self.assertIn(vcl[0], (19, 20))
        self.assertGreaterEqual(counts[19] + counts[20], FRAMES // 4)
        self.assertEqual(counts[21] + counts[8] + counts[9], 0, counts)
        self.assertEqual(len(vcl), FRAMES)

    def test_matte_ends_leave_no_stray_alpha(self):
        # Away from the shapes the pet must see alpha 0, and inside the opaque square
        # alpha 255: compression noise must not leak into either. The colour half is
        # the input's size, so matte sample (y, x) belongs to input pixel (y, x).
        frames = decode_clip(self.convert(self.sequence, "trip_sequence", "--size", str(SIDE)))
        width = 2 * SIDE
        for t, picture in enumerate(f.picture for f in frames):
            source = self.frames[t]
            mask = interior_mask(source, SIDE, SIDE)
            for y in range(SIDE):
                for x in range(SIDE):
                    a = source[(y * SIDE + x) * 4 + 3]
                    if mask[y][x] and a in (0, 255):
                        got = alpha_of_matte(picture.pixels[y * width + SIDE + x])
                        self.assertEqual(got, a, (t, y, x))

    def test_size_option_fits_and_pads(self):
        clip = self.convert(self.sequence, "padded", "--size", "48x32")
        picture = decode_clip(clip)[0].picture
        self.assertEqual((picture.width, picture.height), (96, 32))
        # The square input becomes 32 x 32 in the middle of the 48 x 32 colour half;
        # the matte of the 8 columns either side is fully transparent.
        for row in range(32):
            matte = picture.pixels[row * 96 + 48: row * 96 + 96]
            self.assertTrue(all(m <= 16 for m in matte[:8] + matte[40:]), row)
        box = self.convert(self.sequence, "box", "--size", "40")
        self.assertEqual((probe(box)["width"], probe(box)["height"]), (80, 40))

    def test_crop_option_cuts_the_box_and_pads_beyond_the_picture(self):
        # At the box's own size nothing is scaled, so matte sample (y, x) shows
        # input pixel (y + Y, x + X); the green square is x 4-21, y 38-59.
        cases = [
            ("inside", "24x28+2+34", (24, 28), (6, 2), (2, 20)),
            ("beyond", "96x64-32+0", (96, 64), (40, 36), (45, 10)),
        ]
        for name, crop, (width, height), opaque, clear in cases:
            with self.subTest(name):
                picture = decode_clip(self.convert(self.sequence, f"crop_{name}", "--crop", crop,
                                                   "--size", f"{width}x{height}"))[0].picture
                self.assertEqual((picture.width, picture.height), (2 * width, height))
                matte = lambda y, x: alpha_of_matte(picture.pixels[y * 2 * width + width + x])  # noqa: E731
                self.assertEqual(matte(*opaque), 255)
                self.assertEqual(matte(*clear), 0)
        self.assertEqual(run_convert(self.sequence, "c", "--out-dir", self.tmp, "--crop", "0x10+1+1").returncode, 1)

    def test_fps_option_resamples_video(self):
        clip = self.convert(self.webm, "half_rate", "--size", str(SIDE), "--fps", "12")
        self.assertEqual(len(decode_clip(clip)), FRAMES // 2)

    def test_sidecar_says_how_the_clip_was_made(self):
        # The clip carries no timing; check-character reads it from here.
        cases = [
            ("trip_sequence", self.sequence, ("--size", str(SIDE)), {"fps": 24, "frames": FRAMES}),
            ("half_rate", self.webm, ("--size", str(SIDE), "--fps", "12"), {"fps": 12, "frames": FRAMES // 2}),
            ("ntsc", self.sequence, ("--size", str(SIDE), "--fps", "30000/1001", "--repeat", "2"),
             {"fps": 30000 / 1001, "frames": 2 * FRAMES}),
        ]
        for name, source, options, made in cases:
            with self.subTest(name):
                clip = self.convert(source, name, *options)
                sidecar = clip.with_name(clip.name + ".json")
                self.assertEqual(json.loads(sidecar.read_text(encoding="utf-8")), made)
                self.assertEqual(sorted(p.name for p in clip.parent.iterdir()), [clip.name, sidecar.name])

    def test_progress_line(self):
        self.convert(self.sequence, "trip_sequence", "--size", str(SIDE))
        done = self.runs["trip_sequence"]
        self.assertIn(f"encoding: frame {FRAMES}/{FRAMES}", done.stderr)
        self.assertIn(f"{FRAMES} frames, picture {2 * SIDE}x{SIDE}", done.stdout)

    def test_refusals(self):
        opaque = self.tmp / "opaque.png"
        write_png(opaque, SIDE, SIDE, bytes((10, 20, 30, 255)) * (SIDE * SIDE))
        rgb = self.tmp / "rgb.png"
        write_png(rgb, SIDE, SIDE, self.frames[0], alpha=False)
        mp4 = self.tmp / "plain.mp4"
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        f"testsrc=size={SIDE}x{SIDE}:rate={FPS}:duration=0.5", "-pix_fmt", "yuv420p",
                        str(mp4)], check=True)
        garbage = self.tmp / "garbage.webm"
        garbage.write_bytes(b"this is not a video" * 20)
        cases = [
            ("video without alpha", mp4, (), "has no alpha channel"),
            ("RGB picture", rgb, (), "has no alpha channel"),
            ("alpha channel but all opaque", opaque, (), "has no transparency"),
            ("unreadable", garbage, (), "cannot read"),
            ("missing", self.tmp / "nothing.webm", (), "cannot read"),
            ("odd size", self.sequence, ("--size", "33x32"), "needs an even width and height"),
            ("too small", self.sequence, ("--size", "8"), "too small"),
            ("too large", self.sequence, ("--size", "1026x2048"), "too large for the pet"),
        ]
        for label, source, options, message in cases:
            with self.subTest(label):
                out = self.out_dir("refused")
                done = run_convert(source, "refused", "--out-dir", out, *options)
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr)
                self.assertTrue(done.stderr.startswith("convert-clip: error: "), done.stderr)
                self.assertEqual(list(out.iterdir()), [])


if __name__ == "__main__":
    unittest.main()

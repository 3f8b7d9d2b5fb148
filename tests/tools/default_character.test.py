"""The default character: its drawing (determinism, seamless loops and hand-overs,
steps inside the walking windows) and the committed clips in assets/."""

import collections
import json
import operator
from pathlib import Path
import subprocess
import unittest

import repo
from pet_programs import WINDOW, compose_rgba, decode_frame, fit, picture_sizes, straight_rgba

from character import body
from character.catalogue import ACTIONS, FPS, ROOT, by_name
from character.render import GROUND_Y, SIZE, render
from character.walk import WINDOWS
from clipconv.sidecar import SUFFIX as SIDECAR_SUFFIX, sidecar_path

CLIP_SUFFIX = "_hevc.h265"
ASSETS_LIMIT = 3 * 1024 * 1024
# Actions that the default rules or a control request start while stand plays.
STARTED_FROM_STAND = ("go_left", "go_right", "start_work", "start_watch", "deep_think",
                      "wave", "look", "hide", "poked", "giggle", "greet", "sleepy")
# Rows below the body where only the feet (and the still shadow) are drawn.
FEET_ROWS = range(int(GROUND_Y) - 4, SIZE)
# Window speed while walking (80 px/s on screen), in clip pixels per frame:
# the pet shows the 192-pixel colour half 189 pixels wide.
WINDOW_STEP = 80 / FPS * SIZE / 189


def pixels(surface) -> bytes:
    surface.flush()
    return bytes(surface.get_data())


def difference(a: bytes, b: bytes) -> float:
    """Mean absolute difference per byte, over every third byte (all channels take turns)."""
    x, y = a[::3], b[::3]
    return sum(map(abs, map(operator.sub, x, y))) / len(x)


class DrawingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.frames = {plan.name: [pixels(render(plan.pose(t))) for t in range(plan.frames)]
                      for plan in ACTIONS}

    def test_same_frame_number_same_picture(self):
        for plan in ACTIONS:
            with self.subTest(plan.name):
                t = plan.frames // 2
                self.assertEqual(pixels(render(plan.pose(t))), self.frames[plan.name][t])

    def test_every_action_moves(self):
        for plan in ACTIONS:
            with self.subTest(plan.name):
                f = self.frames[plan.name]
                quarters = (f[len(f) // 4], f[len(f) // 2], f[3 * len(f) // 4])
                self.assertGreater(max(difference(f[0], x) for x in quarters), 0.3)

    def test_loops_close_without_a_jump(self):
        for plan in (s for s in ACTIONS if s.loop):
            with self.subTest(plan.name):
                f = self.frames[plan.name]
                steps = [difference(f[i], f[i + 1]) for i in range(len(f) - 1)]
                self.assertLessEqual(difference(f[-1], f[0]), max(steps))

    def test_hand_overs_do_not_jump(self):
        stand = self.frames[ROOT][0]
        for plan in (s for s in ACTIONS if not s.loop):
            following = plan.next or ROOT
            with self.subTest(f"{plan.name} -> {following}"):
                self.assertEqual(self.frames[plan.name][-1], self.frames[following][0])
        for name in STARTED_FROM_STAND:
            with self.subTest(f"stand -> {name}"):
                self.assertEqual(self.frames[name][0], stand)

    def test_legs_step_only_inside_the_walking_window(self):
        row_bytes = SIZE * 4
        for direction, (first, last) in WINDOWS.items():
            name = f"go_{direction}"
            plan = by_name(name)
            self.assertGreaterEqual(plan.frames, 116)
            self.assertEqual(plan.walk, direction)
            band = [f[FEET_ROWS.start * row_bytes:] for f in self.frames[name]]
            with self.subTest(name):
                still = [t for t in range(plan.frames) if t <= first or t > last]
                moved = [t for t in still if band[t] != band[0]]
                self.assertEqual(moved, [], "feet move outside the walking window")
                stepping = [t for t in range(first + 1, last + 1) if band[t] != band[t - 1]]
                self.assertGreaterEqual(len(stepping), 0.9 * (last - first))

    def test_planted_foot_keeps_pace_with_the_window(self):
        for direction, (first, last) in WINDOWS.items():
            plan = by_name(f"go_{direction}")
            d = 1 if direction == "right" else -1
            with self.subTest(plan.name):
                speeds = []
                for t in range(first, last + 1):
                    before, after = plan.pose(t), plan.pose(t + 1)
                    for side, foot in ((-1, "foot_l"), (1, "foot_r")):
                        if getattr(before, foot).lift == 0 and getattr(after, foot).lift == 0:
                            x0 = body.foot_place(before, side)[0]
                            x1 = body.foot_place(after, side)[0]
                            speeds.append(-(x1 - x0) * d)
                self.assertGreater(len(speeds), 0.8 * (last - first))
                for v in speeds:
                    self.assertAlmostEqual(v, WINDOW_STEP, delta=0.1 * WINDOW_STEP)


def nal_types(path: Path) -> list[int]:
    data = path.read_bytes()
    types, i = [], 0
    while (j := data.find(b"\x00\x00\x01", i)) >= 0:
        types.append((data[j + 3] >> 1) & 0x3F)
        i = j + 3
    return types


def clip_path(name: str) -> Path:
    return repo.ASSETS / f"{by_name(name).file}{CLIP_SUFFIX}"


class AssetsTest(unittest.TestCase):
    def test_assets_hold_exactly_the_clips_and_stay_small(self):
        present = sorted(p.name for p in repo.ASSETS.iterdir())
        clips = [f"{s.file}{CLIP_SUFFIX}" for s in ACTIONS]
        self.assertEqual(present, sorted(clips + [f"{c}{SIDECAR_SUFFIX}" for c in clips]))
        total = sum(p.stat().st_size for p in repo.ASSETS.iterdir())
        self.assertLess(total, ASSETS_LIMIT)

    def test_sidecars_say_how_each_clip_was_made(self):
        # What check-character compares with the rate mappings.json plays.
        for plan in ACTIONS:
            with self.subTest(plan.name):
                made = json.loads(sidecar_path(clip_path(plan.name)).read_text(encoding="utf-8"))
                self.assertEqual(made, {"fps": FPS, "frames": plan.frames})

    def test_every_clip_decodes_to_its_frame_count(self):
        for plan in ACTIONS:
            with self.subTest(plan.name):
                sizes = picture_sizes(clip_path(plan.name))
                self.assertEqual(len(sizes), plan.frames)
                self.assertEqual(set(sizes), {(2 * SIZE, SIZE)})

    def test_clip_format(self):
        for plan in ACTIONS:
            with self.subTest(plan.name):
                path = clip_path(plan.name)
                out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-of", "json", str(path)],
                                     capture_output=True, text=True, check=True).stdout
                s = json.loads(out)["streams"][0]
                self.assertEqual((s["codec_name"], s["profile"], s["pix_fmt"], s["color_range"],
                                  s["color_space"]), ("hevc", "Main", "yuv420p", "tv", "bt709"))
                vcl = [t for t in nal_types(path) if t < 32]
                counts = collections.Counter(vcl)
                self.assertIn(vcl[0], (19, 20))
                self.assertEqual(counts[21] + counts[8] + counts[9], 0, counts)

    def test_clips_show_what_the_generator_draws(self):
        # Catches clips that were not regenerated after the drawing changed: the right
        # frame differs by about 0.05-0.15 in alpha and 1.5-2.3 in colour (compression,
        # 4:2:0, limited range), the neighbouring frame already by 0.3-4.4 in alpha.
        draw_w, draw_h, left, top = fit(SIZE, SIZE)
        for plan in ACTIONS:
            t = plan.frames // 2
            with self.subTest(f"{plan.name} frame {t}"):
                got = decode_frame(clip_path(plan.name), t).image
                want = compose_rgba(straight_rgba(pixels(render(plan.pose(t)))), SIZE, SIZE)
                alpha = colour = 0
                for i in range(top, top + draw_h):
                    o = (i * WINDOW + left) * 4
                    for k in range(o, o + draw_w * 4, 4):
                        alpha += abs(got[k + 3] - want[k + 3])
                        colour += max(abs(got[k + c] - want[k + c]) for c in range(3))
                count = draw_w * draw_h
                self.assertLess(alpha / count, 0.25)
                self.assertLess(colour / count, 3.0)


if __name__ == "__main__":
    unittest.main()

"""皮皮, the second built-in character: the same actions and rules as the default
one, and committed clips that are what tools/character/penguin.py draws now
(a penguin left behind when the default character gains an action fails here)."""

import json
import operator
import unittest

import repo
from pet_programs import WINDOW, compose_rgba, decode_frame, fit, picture_sizes, straight_rgba

from character import penguin
from character.catalogue import ACTIONS, FPS
from character.render import SIZE, render
from clipconv.sidecar import SUFFIX as SIDECAR_SUFFIX, sidecar_path

PENGUIN = repo.ROOT / "characters" / "penguin"
ASSETS = PENGUIN / "assets"
CLIP_SUFFIX = "_hevc.h265"


def pixels(surface) -> bytes:
    surface.flush()
    return bytes(surface.get_data())


class PenguinTest(unittest.TestCase):
    def test_its_behaviour_is_the_default_characters(self):
        mine = json.loads((PENGUIN / "mappings.json").read_text(encoding="utf-8"))
        self.assertEqual(mine, json.loads(repo.MAPPINGS.read_text(encoding="utf-8")))
        self.assertEqual(set(mine["actions"]), {plan.name for plan in ACTIONS})

    def test_assets_hold_every_actions_clip_and_sidecar(self):
        clips = [f"{plan.file}{CLIP_SUFFIX}" for plan in ACTIONS]
        self.assertEqual(sorted(p.name for p in ASSETS.iterdir()),
                         sorted(clips + [f"{c}{SIDECAR_SUFFIX}" for c in clips]))
        for plan in ACTIONS:
            with self.subTest(plan.name):
                clip = ASSETS / f"{plan.file}{CLIP_SUFFIX}"
                made = json.loads(sidecar_path(clip).read_text(encoding="utf-8"))
                self.assertEqual(made, {"fps": FPS, "frames": plan.frames})
                self.assertEqual(len(picture_sizes(clip)), plan.frames)

    def test_clips_show_the_penguin_as_drawn_now(self):
        # As the default character's test: the right frame is within compression's
        # reach of the drawing, a neighbouring frame or the critter is far from it.
        draw_w, draw_h, left, top = fit(SIZE, SIZE)
        for plan in ACTIONS:
            t = plan.frames // 2
            with self.subTest(f"{plan.name} frame {t}"):
                got = decode_frame(ASSETS / f"{plan.file}{CLIP_SUFFIX}", t).image
                want = compose_rgba(straight_rgba(pixels(render(plan.pose(t), penguin))), SIZE, SIZE)
                alpha = colour = 0
                for i in range(top, top + draw_h):
                    o = (i * WINDOW + left) * 4
                    for k in range(o, o + draw_w * 4, 4):
                        alpha += abs(got[k + 3] - want[k + 3])
                        colour += max(map(abs, map(operator.sub, got[k:k + 3], want[k:k + 3])))
                count = draw_w * draw_h
                self.assertLess(alpha / count, 0.25)
                self.assertLess(colour / count, 3.0)


if __name__ == "__main__":
    unittest.main()

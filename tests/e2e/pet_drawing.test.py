#!/usr/bin/python3
"""What the pet shows: its clip's pixels over what lies behind it, cut out where the
clip is transparent, animated, and the command line's clip in place of the root's.

Wine has no compositor: a pixel with alpha 0 is cut out of the window's shape and
every alpha above 0 is drawn opaque in its premultiplied colour, so a half-transparent
band shows as its premultiplied colour rather than blended with the backdrop."""

import collections
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import pet_support as ps  # noqa: E402

BLUE = (40, 120, 220)
GREEN = (40, 200, 80)
RED = (230, 50, 40)
BACKDROP = (0xE0, 0x40, 0xE0)


class PetDrawing(ps.PetTest):
    def settled_image(self, pet, color):
        ps.wait_showing(self.s, pet, color)
        return self.s.grab(ps.rect_of(self.s, pet))

    def test_character_pixels_over_the_backdrop(self):
        clip = ps.Clip(body=BLUE, band=True)
        rect = ps.expected_rect(ps.screen(self.s))
        self.start_window((rect[0] - 40, rect[1] - 40, rect[2] + 40, rect[3] + 40), BACKDROP)
        pet = self.start(self.home(ps.idle_mappings(), {"idle": clip}))
        image = self.settled_image(pet, BLUE)

        band = ps.premultiplied(ps.WHITE, ps.BAND_ALPHA)
        # The stripe is there, in its own colour: the body is no flat fill. Where it
        # meets the body, 4:2:0 mixes the two colours.
        stripe = ps.stripe_columns(image, clip)
        self.assertIsNotNone(stripe)
        wrong = collections.defaultdict(list)
        counts = collections.Counter()
        for y in range(image.height):
            for x in range(image.width):
                kind = ps.region(x, y, clip)
                pixel = image.pixel(x, y)
                counts[kind] += 1
                if kind == "clear":
                    ok = pixel == BACKDROP
                elif kind == "body":
                    if stripe[0] - 3 <= x <= stripe[1] + 3:
                        continue
                    ok = ps.near(pixel, BLUE)
                elif kind == "band":
                    ok = ps.near(pixel, band)
                else:
                    continue
                if not ok:
                    wrong[kind].append(((x, y), pixel))
        for kind in ("clear", "body", "band"):
            with self.subTest(kind=kind):
                self.assertGreater(counts[kind], 1000)
                self.assertEqual(len(wrong[kind]), 0,
                                 f"{len(wrong[kind])} of {counts[kind]} {kind} pixels are wrong, "
                                 f"for instance {wrong[kind][:5]}")

    def test_an_animated_clip_changes_from_second_to_second(self):
        clip = ps.Clip(body=BLUE, frames=72)
        pet = self.start(self.home(ps.idle_mappings(), {"idle": clip}))
        first = self.settled_image(pet, BLUE)
        time.sleep(1)
        second = self.s.grab(ps.rect_of(self.s, pet))
        columns = [ps.stripe_column(first, clip), ps.stripe_column(second, clip)]
        self.assertNotIn(None, columns)
        # About 37 pixels a second along a 3 s loop, or back to its start.
        self.assertGreater(abs(columns[1] - columns[0]), 8, columns)

    def test_the_command_line_clip_replaces_the_root_clip(self):
        elsewhere = self.tmp / "elsewhere"
        elsewhere.mkdir(exist_ok=True)
        red = elsewhere / "红色.h265"
        red.write_bytes(ps.make_clip(ps.Clip(body=RED, frames=24)).read_bytes())
        home = self.home(ps.idle_mappings(), {"idle": ps.Clip(body=GREEN)})
        pet = self.start(home, [self.s.win_path(red)])
        ps.wait_showing(self.s, pet, RED)
        # Still red after the 1 s clip has looped: it replaces the root clip for the whole run.
        time.sleep(1.5)
        self.assertGreater(ps.body_share(self.s.grab(ps.rect_of(self.s, pet)), RED), 0.6)


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/python3
"""Walking: an action with "walk" moves the pet window sideways at 80 pixels a second
inside its clip's walking window (frames 16 to 112 going right, 20 to 115 going left,
at 24 fps), and never past the primary screen's edge."""

import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import pet_support as ps  # noqa: E402

ORANGE = (230, 150, 40)
# At least the 116 frames that the walking windows span; 5 s a pass.
WALKER = ps.Clip(body=ORANGE, frames=120)
# 97 frames of the right walking window at 80 / 24 pixels each, whole pixels carried over.
PASS_PIXELS = 323
# Between passes: frames 113 to 119, then 0 to 15 of the next pass.
STILL_SECONDS = 23 / 24


def walker(direction):
    return {"root_action": "walk",
            "actions": {"walk": {"file": "walk", "walk": direction, "loop": True}}}


def runs(samples):
    """Samples (time, x) grouped into runs that move and runs that stand still:
    [(moving, [samples])], each sample in the run that ends with it."""
    out = []
    for previous, sample in zip(samples, samples[1:]):
        moving = sample[1] != previous[1]
        if out and out[-1][0] == moving:
            out[-1][1].append(sample)
        else:
            out.append((moving, [previous, sample]))
    return out


class PetWalk(ps.PetTest):
    def test_walking_right_moves_80_pixels_a_second_and_stops_at_the_right_edge(self):
        pet = self.start(self.home(walker("right"), {"walk": WALKER}))
        edge = ps.screen(self.s)["width"] - ps.WINDOW
        # Far enough from the edge for a whole pass.
        self.addCleanup(self.s.xdotool, "mouseup", 1)
        # Where it is now: it has been walking since it started, and on a loaded
        # machine far enough to take the body from under a point found at the start.
        left, top, _, _ = ps.rect_of(self.s, pet)
        # The middle of the body, which a few more steps before the press cannot leave.
        gx, gy = ps.WINDOW // 2, ps.BODY_POINT[1]
        self.s.xdotool("mousemove", left + gx, top + gy)
        self.s.xdotool("mousedown", 1)
        self.s.xdotool("mousemove", 1000 + gx, top + gy)
        # It lands where the pointer puts it, plus what it walked between the look
        # and the press (80 pixels a second; a loaded machine's xdotool takes a while).
        harness.wait_until(lambda: 1000 <= ps.rect_of(self.s, pet)[0] <= 1024, 5, "the drag")
        self.s.xdotool("mouseup", 1)

        # Sampled through X, which answers in milliseconds: each sample's time is
        # the middle of its look. A tenth of a second apart: more than two frames,
        # so a walking pet has always moved, and close enough to see the still
        # second between passes on a loaded machine.
        xid = ps.x_window_of(self.s, pet)
        samples = []
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            before = time.monotonic()
            x, y = ps.x_position(self.s, xid)
            samples.append(((before + time.monotonic()) / 2, x))
            self.assertEqual(y, top, "walking moved the window vertically")
            self.assertLessEqual(x, edge, "the window walked past the screen's edge")
            time.sleep(0.1)
            # At the edge, and walking frames go on pushing against it: it stays there.
            at_edge = [t for t, x in samples if x == edge]
            if at_edge and samples[-1][0] - at_edge[0] > 2.5:
                break
        self.assertEqual(samples[-1][1], edge, samples)
        self.assertTrue(all(x == edge for t, x in samples if t >= at_edge[0]), samples)

        # A whole pass lies between two still runs before the edge.
        grouped = [(moving, run) for moving, run in runs([s for s in samples if s[1] < edge])]
        passes = [i for i in range(1, len(grouped) - 1)
                  if grouped[i][0] and not grouped[i - 1][0] and not grouped[i + 1][0]]
        self.assertTrue(passes, f"no whole pass in {samples}")
        _, run = grouped[passes[0]]
        start, end = grouped[passes[0] - 1][1][-1], grouped[passes[0] + 1][1][0]
        self.assertLessEqual(abs(end[1] - start[1] - PASS_PIXELS), 3, samples)
        # Speed inside the walking window, from the first to the last moving sample.
        moving = [s for s in run if s[1] != start[1] and s[1] != end[1]] or run
        speed = (moving[-1][1] - moving[0][1]) / (moving[-1][0] - moving[0][0])
        self.assertAlmostEqual(speed, 80, delta=12)
        # Standing still from the end of one walking window to the start of the next:
        # at least from its first to its last still sample, at most from the sample
        # before it to the first sample after it.
        i = passes[0]
        still = grouped[i + 1][1]
        self.assertLess(still[-1][0] - still[0][0], STILL_SECONDS + 0.3, samples)
        if i + 2 < len(grouped):
            self.assertGreater(grouped[i + 2][1][1][0] - run[-2][0], STILL_SECONDS - 0.3, samples)

    def test_walking_left_moves_the_window_left(self):
        pet = self.start(self.home(walker("left"), {"walk": WALKER}))
        left, top, _, _ = pet.window["rect"]
        rect = harness.wait_until(lambda: (r := ps.rect_of(self.s, pet))[0] <= left - 100 and r, 6,
                                  "the window to walk 100 pixels left")
        self.assertEqual(rect[1], top)


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/python3
"""The remembered place: where the user left the pet is where it appears next
time, kept whole on a monitor (moved the least distance onto the monitor that
holds most of it); with nothing remembered, or no monitor where it was, the
default place near the bottom-right corner. The place is one registry value,
so a pet ended at any moment leaves the old place or the new one, never half."""

import os
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import pet_support as ps  # noqa: E402
import session as wine_session  # noqa: E402

PURPLE = (150, 60, 200)
CLIP = ps.Clip(body=PURPLE, frames=72)


def drag(s, pet, to):
    """Drags the pet by its body until its top-left corner is at to, once the body
    is drawn (until its first picture the window takes no press), and lets go."""
    ps.wait_showing(s, pet, PURPLE, timeout=10)
    left, top, _, _ = pet.window["rect"]
    gx, gy = ps.BODY_POINT
    s.xdotool("mousemove", left + gx, top + gy)
    s.xdotool("mousedown", 1)
    try:
        s.xdotool("mousemove", to[0] + gx, to[1] + gy)
        harness.wait_until(lambda: ps.rect_of(s, pet)[:2] == to, 5, f"the drag to {to}")
    finally:
        s.xdotool("mouseup", 1)


def quit_by_right_click(s, pet):
    s.xdotool("mousemove", *ps.point_in(ps.rect_of(s, pet), ps.BODY_POINT))
    s.xdotool("click", 3)
    return pet.program.wait(10)


class PetPlace(ps.PetTest):
    def idle_home(self):
        return self.home(ps.idle_mappings(), {"idle": CLIP})

    def test_a_dragged_pet_comes_back_where_it_was_left(self):
        home = self.idle_home()
        pet = self.start(home)
        self.assertEqual(pet.window["rect"], ps.expected_rect(ps.screen(self.s)))
        drag(self.s, pet, (400, 300))
        # Ended from outside, so nothing is written on the way out: the drag's end was.
        harness.wait_until(lambda: ps.stored_place(self.s) == (400, 300), 5,
                           "the place to be stored at the drag's end")
        self.assertEqual(ps.stored_place_values(self.s), {"Place": ("REG_SZ", "400,300")})
        self.s.kill_windows_process(pet.window["pid"])
        pet.program.wait(10)

        again = self.start(home, keep_place=True)
        self.assertEqual(again.window["rect"][:2], (400, 300))
        # Quitting stores the place too; a right click ends this run.
        drag(self.s, again, (700, 150))
        self.assertEqual(quit_by_right_click(self.s, again), 0)

        third = self.start(home, keep_place=True)
        self.assertEqual(third.window["rect"][:2], (700, 150))

    def test_a_pet_that_never_moved_remembers_nothing(self):
        pet = self.start(self.idle_home())
        # A click reaches the pet only where it has drawn its body: until its first
        # picture, the window has no shape to click on.
        ps.wait_showing(self.s, pet, PURPLE)
        self.assertEqual(quit_by_right_click(self.s, pet), 0)
        self.assertIsNone(ps.stored_place_values(self.s))

    def test_a_place_off_the_screen_is_moved_onto_it_or_given_up_where_no_monitor_is(self):
        screen = ps.screen(self.s)
        default = ps.expected_rect(screen)
        w, h = screen["width"], screen["height"]
        cases = [
            ("beyond the right edge, where a second monitor was", (w + 300, 200), default[:2]),
            ("wholly above and left of the screen", (-ps.WINDOW - 5, -ps.WINDOW - 5), default[:2]),
            ("below the screen", (100, h), default[:2]),
            ("partly off the left edge", (-100, 300), (0, 300)),
            ("partly off the bottom right corner", (w - 50, h - 100), (w - ps.WINDOW, h - ps.WINDOW)),
        ]
        home = self.idle_home()
        for why, stored, expected in cases:
            with self.subTest(why):
                ps.store_place(self.s, *stored)
                pet = self.start(home, keep_place=True)
                self.assertEqual(pet.window["rect"][:2], expected)
                self.s.kill_windows_process(pet.window["pid"])
                pet.program.wait(10)

    def test_the_two_values_of_earlier_versions_are_taken_over_as_one(self):
        ps.forget_place(self.s)
        ps.store_old_place(self.s, 500, 250)
        pet = self.start(self.idle_home(), keep_place=True)
        self.assertEqual(pet.window["rect"][:2], (500, 250))
        self.assertEqual(ps.stored_place_values(self.s), {"Place": ("REG_SZ", "500,250")})

    def test_a_pet_killed_right_after_a_drag_leaves_the_old_place_or_the_new_one(self):
        # The pet writes the place as soon as it sees the button go up, some
        # milliseconds after xdotool starts; kills at delays from that start fall
        # before, during and after the write.
        home = self.idle_home()
        delays = [i * 0.00025 for i in range(32)]  # 0 to 7.75 ms
        seen = {"old": 0, "new": 0}
        for i, delay in enumerate(delays):
            old, new = (300, 200 + i), (600 + i, 400)
            ps.store_place(self.s, *old)
            pet = self.start(home, keep_place=True)
            pids = pet.program.host_pids()
            ps.wait_showing(self.s, pet, PURPLE, timeout=10)
            gx, gy = ps.BODY_POINT
            self.s.xdotool("mousemove", old[0] + gx, old[1] + gy)
            self.s.xdotool("mousedown", 1)
            self.s.xdotool("mousemove", new[0] + gx, new[1] + gy)
            harness.wait_until(lambda: ps.rect_of(self.s, pet)[:2] == new, 5, f"the drag to {new}")
            up = subprocess.Popen(["xdotool", "mouseup", "1"], env={**os.environ, "DISPLAY": self.s.display})
            time.sleep(delay)
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            up.wait(30)
            pet.program.wait(10)
            values = ps.stored_place_values(self.s)
            self.assertIn(values, ({"Place": ("REG_SZ", "%d,%d" % old)}, {"Place": ("REG_SZ", "%d,%d" % new)}),
                          f"killed {delay * 1000:.2f} ms after the button went up")
            seen["old" if values["Place"][1] == "%d,%d" % old else "new"] += 1
        print(f"kills after a drag: the old place kept {seen['old']} times, the new one {seen['new']} times",
              file=sys.stderr)

    def test_a_place_partly_off_a_smaller_screen_is_moved_whole_onto_it(self):
        # Two runs in a prefix of their own: left at (1200, 700) on 1920 x 1080, then
        # started on 1280 x 720, where only its top-left corner would show.
        prefix = self.tmp / "screens-prefix"
        logs = self.tmp / "screens-logs"
        home = self.idle_home()
        with wine_session.private_session(prefix, "1920x1080x24", logs) as info:
            with harness.Session(info) as big:
                pet = ps.start_pet(big, home)
                drag(big, pet, (1200, 700))
                self.assertEqual(quit_by_right_click(big, pet), 0)
                self.assertEqual(ps.stored_place(big), (1200, 700))
        with wine_session.private_session(prefix, "1280x720x24", logs) as info:
            with harness.Session(info) as small:
                self.assertEqual(ps.screen(small)["width"], 1280)
                pet = ps.start_pet(small, home, keep_place=True)
                self.assertEqual(pet.window["rect"], (1070, 510, 1280, 720))
                ps.wait_showing(small, pet, PURPLE, timeout=10)


if __name__ == "__main__":
    unittest.main(verbosity=2)

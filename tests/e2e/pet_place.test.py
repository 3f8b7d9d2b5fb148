#!/usr/bin/python3
"""The remembered place: where the user left the pet is where it appears next
time, provided a monitor is still there; otherwise, and with nothing
remembered, the default place near the bottom-right corner."""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import pet_support as ps  # noqa: E402

PURPLE = (150, 60, 200)
CLIP = ps.Clip(body=PURPLE, frames=72)


class PetPlace(ps.PetTest):
    def idle_home(self):
        return self.home(ps.idle_mappings(), {"idle": CLIP})

    def drag(self, pet, to):
        """Drags the pet by its body until its top-left corner is at to, once the body
        is drawn: until its first picture the window takes no press."""
        ps.wait_showing(self.s, pet, PURPLE, timeout=10)
        self.addCleanup(self.s.xdotool, "mouseup", 1)
        left, top, _, _ = pet.window["rect"]
        gx, gy = ps.BODY_POINT
        self.s.xdotool("mousemove", left + gx, top + gy)
        self.s.xdotool("mousedown", 1)
        self.s.xdotool("mousemove", to[0] + gx, to[1] + gy)
        harness.wait_until(lambda: ps.rect_of(self.s, pet)[:2] == to, 5, f"the drag to {to}")
        self.s.xdotool("mouseup", 1)
        self.s.xdotool("mousemove", 5, 5)

    def test_a_dragged_pet_comes_back_where_it_was_left(self):
        home = self.idle_home()
        pet = self.start(home)
        self.assertEqual(pet.window["rect"], ps.expected_rect(ps.screen(self.s)))
        self.drag(pet, (400, 300))
        # Ended from outside, so nothing is written on the way out: the drag's end was.
        harness.wait_until(lambda: self.place_stored() == (400, 300), 5,
                           "the place to be stored at the drag's end")
        self.s.kill_windows_process(pet.window["pid"])
        pet.program.wait(10)

        again = self.start(home, keep_place=True)
        self.assertEqual(again.window["rect"][:2], (400, 300))
        # Quitting stores the place too; a right click ends this run.
        self.drag(again, (700, 150))
        self.s.xdotool("mousemove", *ps.point_in((700, 150), ps.BODY_POINT))
        self.s.xdotool("click", 3)
        self.assertEqual(again.program.wait(10), 0)

        third = self.start(home, keep_place=True)
        self.assertEqual(third.window["rect"][:2], (700, 150))

    def test_a_pet_that_never_moved_remembers_nothing(self):
        pet = self.start(self.idle_home())
        # A click reaches the pet only where it has drawn its body: until its first
        # picture, the window has no shape to click on.
        ps.wait_showing(self.s, pet, PURPLE)
        self.s.xdotool("mousemove", *ps.point_in(pet.window["rect"], ps.BODY_POINT))
        self.s.xdotool("click", 3)
        self.assertEqual(pet.program.wait(10), 0)
        self.assertIsNone(self.place_stored())

    def place_stored(self):
        done = self.s.run(ps.REG, ["query", ps.PLACE_KEY])
        if done.returncode != 0:
            return None
        values = {}
        for line in done.stdout.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[1] == "REG_DWORD":
                value = int(parts[2], 16)
                values[parts[0]] = value - (1 << 32) if value >= 1 << 31 else value
        return (values.get("PetX"), values.get("PetY"))

    def test_a_place_where_no_monitor_is_gives_the_default_place(self):
        screen = ps.screen(self.s)
        default = ps.expected_rect(screen)
        w, h = screen["width"], screen["height"]
        cases = [
            ("beyond the right edge, where a second monitor was", (w + 300, 200), default[:2]),
            ("wholly above and left of the screen", (-ps.WINDOW - 5, -ps.WINDOW - 5), default[:2]),
            ("below the screen", (100, h), default[:2]),
            ("partly off the left edge, still showing", (-100, 300), (-100, 300)),
        ]
        home = self.idle_home()
        for why, stored, expected in cases:
            with self.subTest(why):
                ps.store_place(self.s, *stored)
                pet = self.start(home, keep_place=True)
                self.assertEqual(pet.window["rect"][:2], expected)
                self.s.kill_windows_process(pet.window["pid"])
                pet.program.wait(10)


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/python3
"""The user's gestures on the pet: dragging with the left button, quitting with the
right button's release or with Esc while the pet has the keyboard focus.

With no window manager, X gives the keyboard focus to whichever window xdotool
focuses; the pet never takes it by itself."""

import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import pet_support as ps  # noqa: E402

BLUE = (40, 120, 220)
CLIP = ps.Clip(body=BLUE, frames=72)


class PetInput(ps.PetTest):
    def start_idle(self):
        """A pet showing its idle clip: until its first picture its window takes no
        press (the pointer's buttons go to what is under it)."""
        pet = self.start(self.home(ps.idle_mappings(), {"idle": CLIP}))
        ps.wait_showing(self.s, pet, BLUE, timeout=10)
        return pet

    def still_running(self, pet, seconds=0.7):
        time.sleep(seconds)
        return pet.program.running

    def test_dragging_moves_the_window_with_the_pointer_and_keeps_the_grab_point(self):
        pet = self.start_idle()
        self.addCleanup(self.s.xdotool, "mouseup", 1)
        left, top, _, _ = pet.window["rect"]
        gx, gy = ps.BODY_POINT
        self.s.xdotool("mousemove", left + gx, top + gy)
        self.s.xdotool("mousedown", 1)
        # Ending partly off the screen's left edge: a drag is not held inside the screen.
        for x, y in ((left + gx - 300, top + gy - 200), (900, 400), (gx - 40, 300)):
            with self.subTest(pointer=(x, y)):
                self.s.xdotool("mousemove", x, y)
                want = (x - gx, y - gy, x - gx + ps.WINDOW, y - gy + ps.WINDOW)
                harness.wait_until(lambda: ps.rect_of(self.s, pet) == want, 5,
                                   f"the window to follow the pointer to {want}")
            if (x, y) == (900, 400):
                # Frames go on while the button is held.
                first = self.s.grab(want)
                time.sleep(1)
                second = self.s.grab(want)
                columns = [ps.stripe_column(first, CLIP), ps.stripe_column(second, CLIP)]
                self.assertNotIn(None, columns)
                self.assertGreater(abs(columns[1] - columns[0]), 8, columns)
        dropped = ps.rect_of(self.s, pet)
        self.s.xdotool("mouseup", 1)
        # Released: the pointer moves on, the window stays.
        self.s.xdotool("mousemove", 1200, 200)
        time.sleep(0.5)
        self.assertEqual(ps.rect_of(self.s, pet), dropped)
        self.assertTrue(pet.program.running)

    def test_releasing_the_right_button_over_the_window_quits(self):
        pet = self.start_idle()
        self.s.xdotool("mousemove", *ps.point_in(pet.window["rect"], ps.BODY_POINT))
        self.s.xdotool("click", 1)
        self.assertTrue(self.still_running(pet), "a left click ended the pet")
        self.s.xdotool("mousedown", 3)
        self.assertTrue(self.still_running(pet), "pressing the right button ended the pet")
        self.s.xdotool("mouseup", 3)
        self.assertEqual(pet.program.wait(10), 0)

    def test_escape_quits_while_the_pet_has_the_keyboard_focus(self):
        _, other = self.start_window((100, 100, 300, 300))
        pet = self.start_idle()
        self.s.xdotool("windowfocus", ps.x_window(self.s, other["rect"], "testapp.exe"))
        self.s.xdotool("key", "Escape")
        self.assertTrue(self.still_running(pet), "Esc sent to another window ended the pet")

        self.s.xdotool("windowfocus", ps.x_window(self.s, pet.window["rect"]))
        self.s.xdotool("key", "a")
        self.assertTrue(self.still_running(pet), "a key other than Esc ended the pet")
        self.s.xdotool("key", "Escape")
        self.assertEqual(pet.program.wait(10), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)

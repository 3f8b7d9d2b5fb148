#!/usr/bin/python3
"""One pet per user session: a second start of the pet (the Start menu, the Run
key, a double click) brings the running one back, shown if it was hidden and
moving if it was paused, and ends with status 0 without a window or an icon of
its own; a pet started with a clip argument runs beside it; a pet that ended,
even killed, leaves its place to the next start."""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import pet_support as ps  # noqa: E402

TEAL = (30, 170, 150)
CLIP = ps.Clip(body=TEAL, frames=72)
ORANGE = (230, 140, 30)


class PetInstance(ps.TrayPetTest):
    tray_clip = CLIP

    def second_start(self, home, args=()):
        return self.s.run(home / "kirrin.exe", args, cwd=home, timeout=60)

    def stripe_moves(self, pet):
        rect = ps.rect_of(self.s, pet)
        first = ps.stripe_column(self.s.grab(rect), CLIP)
        second = ps.stripe_column(self.s.grab(rect), CLIP)
        return first is not None and second is not None and first != second

    def test_a_second_start_brings_the_first_back_and_ends_without_a_window(self):
        pet, icon = self.start_with_icon()
        icons = len(self.icons())
        self.choose(icon, ps.SHOW_HIDE)
        harness.wait_until(lambda: not self.visible(pet), 5, "the pet to hide")

        self.assertEqual(self.second_start(pet.home).returncode, 0)
        harness.wait_until(lambda: self.visible(pet), 5, "the pet to show again")
        ps.wait_showing(self.s, pet, TEAL)
        self.assertEqual([w["hwnd"] for w in ps.pet_windows(self.s, pet.home)], [pet.window["hwnd"]])
        self.assertEqual(len(self.icons()), icons)

        self.choose(icon, ps.PAUSE_RESUME)
        harness.wait_until(lambda: self.still(pet, CLIP), 5, "the pet to stand still")
        self.assertEqual(self.second_start(pet.home).returncode, 0)
        harness.wait_until(lambda: self.stripe_moves(pet), 5, "the pet to move again")

        # One pet per session, wherever the second one is installed.
        elsewhere = self.home(ps.idle_mappings(), {"idle": CLIP})
        self.assertEqual(self.second_start(elsewhere).returncode, 0)
        self.assertEqual(ps.pet_windows(self.s, elsewhere), [])
        self.assertEqual(len(self.icons()), icons)
        self.assertTrue(pet.program.running)

    def test_a_second_start_with_a_clip_runs_beside_the_first(self):
        pet, _ = self.start_with_icon()
        clip = self.s.win_path(ps.make_clip(ps.Clip(body=ORANGE, frames=24)))
        ps.store_place(self.s, 200, 200)  # clear of the first one, so that both can be seen
        program = self.s.start(pet.home / "kirrin.exe", [clip], cwd=pet.home)
        self.addCleanup(program.stop)

        def second_window():
            if not program.running:
                raise harness.HarnessError(f"the second pet ended with status {program.returncode}")
            return next((w for w in ps.pet_windows(self.s, pet.home)
                         if w["hwnd"] != pet.window["hwnd"] and w["visible"]), None)
        beside = ps.Pet(program, harness.wait_until(second_window, 15, "the second pet's window", 0.1), pet.home)
        ps.wait_showing(self.s, beside, ORANGE, timeout=10)
        ps.wait_showing(self.s, pet, TEAL)
        self.assertEqual(len(ps.pet_windows(self.s, pet.home)), 2)
        self.assertTrue(pet.program.running and beside.program.running)

    def test_a_pet_that_ended_leaves_its_place_to_the_next_start(self):
        home = self.home(ps.idle_mappings(), {"idle": CLIP})
        for how in ("quit", "killed"):
            with self.subTest(how):
                pet = self.start(home)
                if how == "quit":
                    ps.wait_showing(self.s, pet, TEAL)
                    self.s.xdotool("mousemove", *ps.point_in(pet.window["rect"], ps.BODY_POINT))
                    self.s.xdotool("click", 3)
                    self.assertEqual(pet.program.wait(10), 0)
                else:
                    self.s.kill_windows_process(pet.window["pid"])
                    pet.program.wait(10)
                again = self.start(home)
                ps.wait_showing(self.s, again, TEAL)
                self.s.kill_windows_process(again.window["pid"])
                again.program.wait(10)


if __name__ == "__main__":
    unittest.main(verbosity=2)

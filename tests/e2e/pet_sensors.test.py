#!/usr/bin/python3
"""The desktop sensors driving the pet's rules: the pointer over a window of a program
whose executable's file name contains "trae", and a foreground window that covers
its whole monitor. The "Trae" programs are copies of testapp under other names."""

import shutil
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import pet_support as ps  # noqa: E402

GREEN = (40, 200, 80)
RED = (230, 50, 40)
BLUE = (40, 70, 220)
IDE_RECT = (100, 100, 500, 400)
IDE_POINT = (300, 250)
AWAY = (800, 250)
# A poll every 500 ms, a frame, a screenshot: "about a second", with room for a
# loaded machine, where one screenshot of the pet can take most of a second.
FIRES_WITHIN = 5
QUIET_FOR = 1.5


def reacting(event_type, play, extra_actions, on_falling=None):
    rules = [{"event": "sensor", "edge": "rising", "from": "*", "play": play}]
    if on_falling:
        rules.append({"event": "sensor", "edge": "falling", "from": "*", "play": on_falling})
    return ps.idle_mappings(extra_actions, events={"sensor": {"type": event_type}}, rules=rules)


class PetSensors(ps.PetTest):
    def program_named(self, relative):
        """A copy of testapp at tmp/<relative>."""
        path = self.tmp / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        if not path.exists():
            shutil.copy2(self.testapp, path)
        return path

    def start_wave_pet(self):
        # Leaving shows blue for 2 s: the evidence that a poll has seen the pointer
        # gone, so that the next arrival is an edge again.
        mappings = reacting("trae_mouse_focus", "wave", {"wave": {"file": "wave"}, "leave": {"file": "leave"}},
                            on_falling="leave")
        return self.start(self.home(mappings, {"idle": ps.Clip(body=GREEN, frames=48),
                                               # Long enough that slow screenshots cannot miss it.
                                               "wave": ps.Clip(body=RED, frames=72),
                                               "leave": ps.Clip(body=BLUE, frames=48)}))

    def leave_and_wait_for_the_pet_to_see_it(self, pet):
        self.s.xdotool("mousemove", *AWAY)
        ps.wait_showing(self.s, pet, BLUE, timeout=FIRES_WITHIN)
        ps.wait_showing(self.s, pet, GREEN)

    def test_the_pointer_over_a_trae_window_fires_its_rule_each_time_it_arrives(self):
        pet = self.start_wave_pet()
        self.start_window(IDE_RECT, cls="TraeTestWnd", exe=self.program_named("ide/Trae.exe"))
        ps.wait_showing(self.s, pet, GREEN)
        for arrival in ("first", "second"):
            with self.subTest(arrival):
                self.s.xdotool("mousemove", *IDE_POINT)
                ps.wait_showing(self.s, pet, RED, timeout=FIRES_WITHIN)
                # The one-shot ends and the root action is back; the pointer leaves.
                ps.wait_showing(self.s, pet, GREEN)
                self.leave_and_wait_for_the_pet_to_see_it(pet)

    def test_only_the_executables_file_name_counts(self):
        cases = [
            ("contraeffect.exe", "a name that merely contains trae", True),
            ("trae/tool.exe", "trae only in the directory", False),
            ("trea.exe", "letters out of order", False),
        ]
        pet = self.start_wave_pet()
        for relative, why, fires in cases:
            with self.subTest(relative, why=why):
                program, _ = self.start_window(IDE_RECT, cls="IdeTestWnd",
                                               exe=self.program_named(relative))
                ps.wait_showing(self.s, pet, GREEN)
                self.s.xdotool("mousemove", *IDE_POINT)
                if fires:
                    ps.wait_showing(self.s, pet, RED, timeout=FIRES_WITHIN)
                    # So that the next case starts from false.
                    self.leave_and_wait_for_the_pet_to_see_it(pet)
                else:
                    self.assert_stays(pet, GREEN)
                    self.s.xdotool("mousemove", *AWAY)
                program.stop()

    def assert_stays(self, pet, color):
        deadline = time.monotonic() + QUIET_FOR
        while time.monotonic() < deadline:
            self.assertGreater(ps.body_share(self.s.grab(ps.rect_of(self.s, pet)), color), 0.6,
                               "the rule fired")
            time.sleep(0.1)

    def test_a_full_screen_foreground_window_fires_its_rule(self):
        # Observed by walking, not on the screen: X may stack the full-screen window
        # above the topmost pet (Wine still has the pet on top).
        mappings = reacting("fullscreen_active", "go_left",
                            {"go_left": {"file": "walk", "walk": "left"}})
        pet = self.start(self.home(mappings, {"idle": ps.Clip(body=GREEN, frames=48),
                                              "walk": ps.Clip(body=RED, frames=120)}))
        left = pet.window["rect"][0]
        screen = ps.screen(self.s)
        width, height = screen["width"], screen["height"]
        cases = [
            ("one row short of the monitor", (0, 0, width, height - 1), False),
            ("the whole monitor", (0, 0, width, height), True),
        ]
        for name, rect, fires in cases:
            with self.subTest(name):
                program = self.s.start(harness.program("foreground"),
                                       ["--rect", ",".join(map(str, rect))])
                self.addCleanup(program.stop)
                harness.wait_until(lambda: program.output_so_far()[0].endswith("foreground\n"),
                                   5, "the window to have the foreground")
                # Walking starts 20 frames (0.8 s) into the clip.
                if fires:
                    seen = []

                    def walked():
                        seen.append(ps.rect_of(self.s, pet)[0])
                        return seen[-1] < left - 10

                    try:
                        harness.wait_until(walked, FIRES_WITHIN + 3, "the pet to walk left", 0.2)
                    except harness.HarnessError as e:
                        self.fail(f"{e}; its left edge went {seen}; the window's foreground "
                                  f"record: {program.output_so_far()[0].split()}")
                else:
                    time.sleep(QUIET_FOR + 1)
                    self.assertEqual(ps.rect_of(self.s, pet)[0], left, "the rule fired")
                self.assertTrue(program.output_so_far()[0].endswith("foreground\n"),
                                "the window lost the foreground during the test")
                program.stop()

if __name__ == "__main__":
    unittest.main(verbosity=2)

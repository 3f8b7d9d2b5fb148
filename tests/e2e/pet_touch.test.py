#!/usr/bin/python3
"""Touching the real pet with xdotool: a click plays its reaction, a drag plays the
carried action while the window follows and the landing when it is set down, a
double click its own reaction, stroking another; driven from outside, a reaction
goes back to the looping action that played. Each action is awaited on the
control API's event stream, which reports it in the pass that shows its first
picture; the time from the gesture to the report is printed at the end (the
figures of the closing note), and a screenshot of the pet held in a drag is
left in the build tree (e2e/pet-held.png)."""

import statistics
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import api_support as api  # noqa: E402
import harness  # noqa: E402
import pet_support as ps  # noqa: E402

GREEN = (40, 200, 80)
RED = (230, 50, 40)
BLUE = (40, 90, 230)
ORANGE = (240, 150, 30)
PURPLE = (150, 60, 200)
YELLOW = (230, 210, 40)
# Reactions long enough that a slow screenshot cannot miss them.
CLIPS = {"idle": ps.Clip(body=GREEN, frames=48), "poked": ps.Clip(body=RED, frames=36),
         "giggle": ps.Clip(body=BLUE, frames=36), "held": ps.Clip(body=ORANGE, frames=48),
         "land": ps.Clip(body=PURPLE, frames=36), "work": ps.Clip(body=YELLOW, frames=48)}
REACTS_WITHIN = 10  # seconds: the wait, not the bound; the figures are printed


def touch_mappings():
    return ps.idle_mappings(
        {"poked": {"file": "poked"}, "giggle": {"file": "giggle"}, "held": {"file": "held", "loop": True},
         "land": {"file": "land"}, "start_work": {"file": "work", "loop": True}},
        events={"click": {"type": "clicked"}, "double": {"type": "clicked", "count": 2},
                "carry": {"type": "carried"}, "pet": {"type": "stroked", "count": 3}},
        rules=[{"event": "double", "edge": "rising", "from": "poked", "play": "giggle"},
               {"event": "double", "edge": "rising", "from": "idle", "play": "giggle"},
               {"event": "click", "edge": "rising", "from": "idle", "play": "poked"},
               {"event": "click", "edge": "rising", "from": "start_work", "play": "poked"},
               {"event": "carry", "edge": "rising", "from": "idle", "play": "held"},
               {"event": "carry", "edge": "falling", "from": "held", "play": "land"},
               {"event": "pet", "edge": "rising", "from": "idle", "play": "giggle"}])


def playing(action):
    return lambda e: e["action"] == action


class PetTouch(ps.PetTest):
    figures = {}

    @classmethod
    def tearDownClass(cls):
        for what, times in cls.figures.items():
            after = [t[0] for t in times]
            before = [t[1] for t in times]
            print(f"gesture -> event, {what}: median {statistics.median(after):.1f} to "
                  f"{statistics.median(before):.1f} ms, max {max(after):.1f} to {max(before):.1f} "
                  f"({len(times)} times)", file=sys.stderr)
        super().tearDownClass()

    def note(self, what, gesture, event):
        """gesture: (before, after) the xdotool call that made it; the time to the
        event lies between the two figures (xdotool takes a few milliseconds to start)."""
        self.figures.setdefault(what, []).append(((event[0] - gesture[1]) * 1000, (event[0] - gesture[0]) * 1000))

    def xdotool_timed(self, *args):
        before = time.monotonic()
        self.s.xdotool(*args)
        return before, time.monotonic()

    def click(self):
        self.s.xdotool("mousedown", 1)
        return self.xdotool_timed("mouseup", 1)

    def setUp(self):
        super().setUp()
        self.addCleanup(self.s.xdotool, "mouseup", 1)
        self.pet = api.start_api_pet(self.s, self.home(touch_mappings(), CLIPS), self)
        # Until its first picture the window takes no press.
        ps.wait_showing(self.s, self.pet, GREEN, timeout=15)
        self.events = api.Events()
        self.addCleanup(self.events.close)
        self.events.wait_for(playing("idle"), api.ANSWER_TIMEOUT, "the first event")
        self.body = ps.point_in(ps.rect_of(self.s, self.pet), ps.BODY_POINT)
        self.s.xdotool("mousemove", *self.body)

    def back_to_idle(self):
        self.events.wait_for(playing("idle"), REACTS_WITHIN, "idle again")
        ps.wait_showing(self.s, self.pet, GREEN)

    def test_a_click_plays_its_reaction(self):
        for _ in range(5):
            done = self.click()
            event = self.events.wait_for(playing("poked"), REACTS_WITHIN, "poked")
            self.note("a click (release) -> poked", done, event)
            self.assertEqual(event[1], {"action": "poked", "busy": True, "auto": True,
                                        "cause": {"type": "rule", "event": "click"}})
            ps.wait_showing(self.s, self.pet, RED)
            # A click moves nothing.
            self.assertEqual(ps.point_in(ps.rect_of(self.s, self.pet), ps.BODY_POINT), self.body)
            self.back_to_idle()

    def test_a_drag_plays_held_and_then_land(self):
        self.s.xdotool("mousedown", 1)
        # Within the drag threshold nothing is carried yet.
        self.s.xdotool("mousemove", self.body[0] + 2, self.body[1])
        time.sleep(0.3)
        self.assertEqual(self.events.actions()[-1]["action"], "idle")
        target = (self.body[0] - 250, self.body[1] - 120)
        moved = self.xdotool_timed("mousemove", *target)
        event = self.events.wait_for(playing("held"), REACTS_WITHIN, "held")
        self.note("a drag past the threshold -> held", moved, event)
        # The drag itself is as ever: the window follows the pointer, keeping the grab point.
        gx, gy = ps.BODY_POINT
        want = (target[0] - gx, target[1] - gy, target[0] - gx + ps.WINDOW, target[1] - gy + ps.WINDOW)
        harness.wait_until(lambda: ps.rect_of(self.s, self.pet) == want, 5, f"the window at {want}")
        ps.wait_showing(self.s, self.pet, ORANGE)
        self.s.screenshot(harness.build_dir() / "e2e" / "pet-held.png", want)
        # Held loops while the button is held.
        time.sleep(2.5)
        self.assertEqual(self.events.actions()[-1]["action"], "held")
        released = self.xdotool_timed("mouseup", 1)
        event = self.events.wait_for(playing("land"), REACTS_WITHIN, "land")
        self.note("setting down (release) -> land", released, event)
        ps.wait_showing(self.s, self.pet, PURPLE)
        self.back_to_idle()
        self.assertEqual(ps.rect_of(self.s, self.pet), want)

    def test_a_double_click_plays_its_own_reaction(self):
        for _ in range(5):
            self.click()
            time.sleep(0.1)
            done = self.click()
            event = self.events.wait_for(playing("giggle"), REACTS_WITHIN, "giggle")
            self.note("a double click (second release) -> giggle", done, event)
            ps.wait_showing(self.s, self.pet, BLUE)
            self.back_to_idle()

    def test_stroking_plays_its_reaction(self):
        x, y = self.body
        # Back and forth over the body, no button: three changes of direction.
        for dx in (0, 12, 24, 36, 24, 12, 0, 12, 24, 36):
            self.s.xdotool("mousemove", x + dx, y)
        done = self.xdotool_timed("mousemove", x + 24, y)  # the third change
        event = self.events.wait_for(playing("giggle"), REACTS_WITHIN, "giggle")
        self.note("the third change of direction -> giggle", done, event)
        ps.wait_showing(self.s, self.pet, BLUE)

    def test_driven_from_outside_a_reaction_goes_back_to_the_looping_action(self):
        self.assertEqual(api.call("/api/play/startwork"), (200, {"ok": True, "action": "start_work"}))
        self.events.wait_for(playing("start_work"), REACTS_WITHIN, "start_work")
        ps.wait_showing(self.s, self.pet, YELLOW)
        self.click()
        event = self.events.wait_for(playing("poked"), REACTS_WITHIN, "poked")
        self.assertEqual(event[1], {"action": "poked", "busy": True, "auto": False,
                                    "cause": {"type": "rule", "event": "click"}})
        self.events.wait_for(lambda e: e["action"] != "poked", REACTS_WITHIN, "the end of poked")
        self.assertEqual(self.events.actions()[-1], {"action": "start_work", "busy": False, "auto": False,
                                                    "cause": {"type": "clip_end", "action": "poked"}})
        ps.wait_showing(self.s, self.pet, YELLOW)



class DefaultCharacterTouch(ps.PetTest):
    """The installed character, carried: a screenshot of it held, for a person to look at."""

    def test_the_default_character_dangles_while_carried_and_lands(self):
        source = harness.source_dir()
        clips = {p.name[:-len("_hevc.h265")]: p.read_bytes() for p in (source / "assets").glob("*_hevc.h265")}
        home = self.home((source / "mappings.json").read_text(encoding="utf-8"), clips)
        pet = api.start_api_pet(self.s, home, self)
        self.addCleanup(self.s.xdotool, "mouseup", 1)
        with api.Events() as events:
            first = events.wait_for(lambda e: True, api.ANSWER_TIMEOUT, "the first event")[1]["action"]
            # stand by day, sleepy at night: either can be carried.
            self.assertIn(first, ("stand", "sleepy"))
            rect = ps.rect_of(self.s, pet)
            belly = ps.point_in(rect, (105, 150))
            harness.wait_until(lambda: max(self.s.grab(rect).pixel(105, 150)[:3]) > 0, 15, "the character's picture")
            self.s.xdotool("mousemove", *belly)
            self.s.xdotool("mousedown", 1)
            self.s.xdotool("mousemove", belly[0] - 300, belly[1] - 200)
            events.wait_for(playing("held"), REACTS_WITHIN, "held")
            moved = (rect[0] - 300, rect[1] - 200, rect[2] - 300, rect[3] - 200)
            harness.wait_until(lambda: ps.rect_of(self.s, pet) == moved, 5, f"the window at {moved}")
            time.sleep(1)  # into the loop, feet swinging
            around = (moved[0] - 40, moved[1] - 40, moved[2] + 40, moved[3] + 40)
            self.s.screenshot(harness.build_dir() / "e2e" / "pet-held-default.png", around)
            self.s.xdotool("mouseup", 1)
            events.wait_for(playing("land"), REACTS_WITHIN, "land")
            events.wait_for(playing("stand"), REACTS_WITHIN, "stand after land")


if __name__ == "__main__":
    unittest.main(verbosity=2)

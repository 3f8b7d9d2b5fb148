"""The default mappings.json: it loads, it fits the character in assets/, and
the behaviour it describes never strands the pet."""

from pathlib import Path
import tempfile
import unittest

import repo
from mappings_model import (ANY, CONTROL, EITHER_WAY, REPEAT, SENSORS, automatic_successors,
                            control_successors, load_mappings, loader_name, parse_mappings,
                            reachable, required_from, settings_check)

from character.catalogue import ACTIONS, FPS, ROOT

CLIP_SUFFIX = "_hevc.h265"
KNOWN_TYPES = (*SENSORS, REPEAT, "control_request")


class DefaultMappingsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        print(f"reading {repo.MAPPINGS.name} with {loader_name()}")
        cls.m = load_mappings(repo.MAPPINGS)

    def test_python_reading_is_strict(self):
        # Without the probe the tests rely on this reading of the rules.
        bad = {
            "repeated key": '{"root_action":"a","root_action":"a","actions":{}}',
            "loop null": '{"root_action":"a","actions":{"a":{"file":"a","loop":null}}}',
            "fractional count": '{"root_action":"a","actions":{},"events":{"e":{"type":"stand_repeat","count":3.0}}}',
            "rule without edge": '{"root_action":"a","actions":{},"rules":[{"event":"e","from":"a","play":"a"}]}',
        }
        for label, text in bad.items():
            with self.subTest(label):
                with self.assertRaises(ValueError):
                    parse_mappings(text)
        ok = parse_mappings('{"root_action":"a","note":1,"actions":{"a":{"file":"a","next":null,"x":[]}}}')
        self.assertIsNone(ok.actions["a"].next)

    def test_the_pets_loader_rejects_what_it_must(self):
        # Shows that the tests below really go through a strict loader.
        with tempfile.TemporaryDirectory() as tmp:
            bad = Path(tmp) / "mappings.json"
            bad.write_text('{"root_action":"stand","actions":{"stand":{"file":"stand","loop":null}}}')
            with self.assertRaises(ValueError):
                load_mappings(bad)

    def test_root_and_frame_rate(self):
        self.assertEqual(self.m.root_action, ROOT)
        self.assertTrue(self.m.actions[ROOT].loop)
        self.assertEqual(self.m.fps, FPS)

    def test_names_only_what_exists(self):
        m = self.m
        for name, action in m.actions.items():
            if action.next is not None:
                self.assertIn(action.next, m.actions, name)
        for n, rule in enumerate(m.rules):
            with self.subTest(rule=n):
                self.assertIn(rule.event, m.events)
                self.assertIn(rule.edge, ("rising", "falling"))
                self.assertTrue(rule.from_ == ANY or rule.from_ in m.actions)
                self.assertTrue(rule.play == EITHER_WAY or rule.play in m.actions)
        for name, event in m.events.items():
            self.assertIn(event.type, KNOWN_TYPES, name)

    def test_passes_the_settings_programs_check(self):
        self.assertIsNone(settings_check(self.m))

    def test_actions_are_the_characters_clips(self):
        m = self.m
        self.assertEqual(set(m.actions), {s.name for s in ACTIONS})
        for plan in ACTIONS:
            with self.subTest(plan.name):
                action = m.actions[plan.name]
                self.assertEqual(action.file, plan.file)
                self.assertEqual(action.loop, plan.loop)
                self.assertEqual(action.walk, plan.walk)
                self.assertIsNone(action.fps)
                if not plan.loop:
                    self.assertEqual(action.next or m.root_action, plan.next or ROOT)
                self.assertTrue((repo.ASSETS / f"{action.file}{CLIP_SUFFIX}").is_file())

    def test_every_control_action_is_reachable_from_the_root(self):
        m = self.m
        seen = reachable(m.root_action, lambda a: control_successors(m, a))
        for request, action in CONTROL.items():
            with self.subTest(request):
                self.assertIn(action, seen)
                needed = required_from(m, action)
                self.assertTrue(needed == ANY or m.actions[needed].loop,
                                f"{request} needs {needed}, a one-shot, during which requests are refused")

    def test_control_requests_never_strand_the_pet(self):
        # After the first request only clip endings and requests move the pet.
        m = self.m
        for action in reachable(m.root_action, lambda a: control_successors(m, a)):
            with self.subTest(action):
                self.assertIn(m.root_action, reachable(action, lambda a: control_successors(m, a)))

    def test_sensor_rules_on_both_edges(self):
        m = self.m
        for kind in SENSORS:
            names = {n for n, e in m.events.items() if e.type == kind}
            edges = {r.edge for r in m.rules if r.event in names}
            self.assertEqual(edges, {"rising", "falling"}, kind)

    def test_automatic_behaviour_walks_and_comes_back(self):
        m = self.m
        seen = reachable(m.root_action, lambda a: automatic_successors(m, a))
        self.assertLessEqual({"go_left", "go_right", "wave", "look", "hide", "nap", "wake"}, seen)
        for action in seen:
            with self.subTest(action):
                self.assertIn(m.root_action, reachable(action, lambda a: automatic_successors(m, a)))


if __name__ == "__main__":
    unittest.main()

"""The default mappings.json: it loads with the pet's loader, it fits the
character in assets/, and the behaviour it describes never strands the pet.

The `*_successors` functions list where the pet's state machine can go from an
action, as docs/characters.md describes it; `settings_check` is the settings
program's check of the rules."""

from dataclasses import dataclass, field
from pathlib import Path
import tempfile
import unittest

import repo
import pet_programs

from character.catalogue import ACTIONS, FPS, ROOT

CLIP_SUFFIX = "_hevc.h265"
CONTROL = {"goleft": "go_left", "goright": "go_right", "startwork": "start_work",
           "endwork": "end_work", "startwatch": "start_watch", "endwatch": "end_watch",
           "deepthink": "deep_think"}
SENSORS = ("trae_mouse_focus", "fullscreen_active", "person_away", "time_of_day", "program_window")
TOUCHES = ("clicked", "carried", "stroked")
REPEAT = "stand_repeat"
EITHER_WAY = "go_left_or_right"
ANY = "*"
KNOWN_TYPES = (*SENSORS, *TOUCHES, REPEAT, "control_request")


@dataclass
class ActionDef:
    file: str
    loop: bool
    next: str | None
    walk: str | None
    fps: float | None


@dataclass
class EventDef:
    type: str
    count: int | None
    settings: dict = field(default_factory=dict)


@dataclass
class Rule:
    event: str
    edge: str
    from_: str
    play: str


@dataclass
class Mappings:
    root_action: str
    fps: float | None
    actions: dict[str, ActionDef]
    events: dict[str, EventDef] = field(default_factory=dict)
    rules: list[Rule] = field(default_factory=list)


def load_mappings(path: Path) -> Mappings:
    d = pet_programs.load_mappings(path)
    return Mappings(
        root_action=d["root_action"], fps=d["fps"],
        actions={n: ActionDef(a["file"], a["loop"], a["next"], a["walk"], a["fps"])
                 for n, a in d["actions"].items()},
        events={n: EventDef(e["type"], e["count"], e["settings"]) for n, e in d["events"].items()},
        rules=[Rule(r["event"], r["edge"], r["from"], r["play"]) for r in d["rules"]])


def settings_check(m: Mappings) -> str | None:
    """The settings program's check of the rules; None when they pass."""
    for n, rule in enumerate(m.rules):
        if rule.event not in m.events:
            return f"rule {n}: event {rule.event!r} does not exist"
        if rule.edge not in ("rising", "falling"):
            return f"rule {n}: edge {rule.edge!r} is not rising or falling"
        if rule.from_ not in m.actions:
            return f"rule {n}: source action {rule.from_!r} does not exist"
        if rule.play != EITHER_WAY and rule.play not in m.actions:
            return f"rule {n}: target action {rule.play!r} does not exist"
    return None


def _started(m: Mappings, name: str) -> str:
    """switch_action falls back to the root action for a name that has no action."""
    return name if name in m.actions else m.root_action


def _plays(m: Mappings, play: str) -> set[str]:
    return {"go_left", "go_right"} if play == EITHER_WAY else {play}


def find_rule(m: Mappings, current: str, edges: set[tuple[str, str]]) -> str | None:
    for rule in m.rules:
        if rule.from_ in (ANY, current) and (rule.event, rule.edge) in edges:
            return rule.play
    return None


def required_from(m: Mappings, action: str) -> str:
    for rule in m.rules:
        if rule.play == action or (rule.play == EITHER_WAY and action in ("go_left", "go_right")):
            return rule.from_
    return m.root_action


def clip_end(m: Mappings, current: str) -> str:
    action = m.actions.get(current)
    if action is None:
        return m.root_action
    if not action.loop:
        return _started(m, action.next or m.root_action)
    return current


def edge_successors(m: Mappings, current: str, types) -> set[str]:
    """Where a single edge of an event of those types can take the pet."""
    found = set()
    for name, e in m.events.items():
        if e.type in types:
            for edge in ("rising", "falling"):
                play = find_rule(m, current, {(name, edge)})
                if play is not None:
                    found |= {_started(m, p) for p in _plays(m, play)}
    return found


def control_successors(m: Mappings, current: str) -> set[str]:
    """Where a clip ending or a control request can take the pet after automatic mode."""
    found = {clip_end(m, current)}
    action = m.actions.get(current)
    if action is not None and not action.loop:
        return found
    for wanted in CONTROL.values():
        if wanted in m.actions and required_from(m, wanted) in (ANY, current):
            found.add(_started(m, wanted))
    return found


def touch_chain(m: Mappings, start: str) -> set[str]:
    """The actions a person's touches lead to from start, one touch after another."""
    return reachable(start, lambda a: edge_successors(m, a, TOUCHES))


def automatic_successors(m: Mappings, current: str) -> set[str]:
    """Where a clip ending, a root repetition or a single sensor edge can take the pet."""
    found = {clip_end(m, current)}
    if current == m.root_action and current in m.actions and m.actions[current].loop:
        repeats = {(name, "rising") for name, e in m.events.items()
                   if e.type == REPEAT and e.count is not None}
        play = find_rule(m, current, repeats)
        if play is not None:
            found |= {_started(m, p) for p in _plays(m, play)}
    return found | edge_successors(m, current, (*SENSORS, *TOUCHES))


def reachable(start: str, successors) -> set[str]:
    seen, todo = {start}, [start]
    while todo:
        for nxt in successors(todo.pop()):
            if nxt not in seen:
                seen.add(nxt)
                todo.append(nxt)
    return seen


class DefaultMappingsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.m = load_mappings(repo.MAPPINGS)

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
                self.assertEqual(action.fps, FPS)  # the rate its clip is made at, as build-character writes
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
        for kind in ("trae_mouse_focus", "fullscreen_active", "person_away", "time_of_day"):
            names = {n for n, e in m.events.items() if e.type == kind}
            edges = {r.edge for r in m.rules if r.event in names}
            self.assertEqual(edges, {"rising", "falling"}, kind)

    def test_automatic_behaviour_walks_and_comes_back(self):
        m = self.m
        seen = reachable(m.root_action, lambda a: automatic_successors(m, a))
        self.assertLessEqual({"go_left", "go_right", "wave", "look", "hide", "nap", "wake", "held", "land", "poked",
                              "giggle", "greet", "sleepy"}, seen)
        for action in seen:
            with self.subTest(action):
                self.assertIn(m.root_action, reachable(action, lambda a: automatic_successors(m, a)))

    def test_the_person_and_the_time_of_day(self):
        m = self.m
        settings = {name: (e.type, e.count, {k: v for k, v in e.settings.items() if k != "note"})
                    for name, e in m.events.items() if e.type not in ("stand_repeat", "control_request",
                                                                       "trae_mouse_focus", "fullscreen_active")}
        self.assertEqual(settings, {
            "night": ("time_of_day", None, {"from": "23:00", "to": "06:00"}),
            "person_away": ("person_away", None, {"seconds": 300}),
            "person_dozing": ("person_away", None, {"seconds": 120}),
            "touch_carry": ("carried", None, {}),
            "touch_click": ("clicked", None, {}),
            "touch_double": ("clicked", 2, {}),
            "touch_stroke": ("stroked", 3, {}),
        })
        after = lambda edge, event, current: find_rule(m, current, {(event, edge)})  # noqa: E731
        self.assertEqual(after("rising", "night", "stand"), "sleepy")
        self.assertEqual(after("falling", "night", "sleepy"), "stand")
        self.assertEqual(after("rising", "person_dozing", "sleepy"), "hide")
        self.assertEqual(m.actions["hide"].next, "nap")
        self.assertEqual(after("falling", "person_dozing", "nap"), "wake")
        self.assertEqual(after("falling", "person_away", "stand"), "greet")
        self.assertIsNone(after("rising", "person_away", "stand"))

    def test_touches_answer_wherever_a_person_finds_the_pet_looping(self):
        # The looping actions a pet settles in on its own or driven from outside.
        m = self.m
        settled = {a for a in reachable(m.root_action, lambda a: automatic_successors(m, a) | control_successors(m, a))
                   if m.actions[a].loop and a != "held"}
        self.assertEqual(settled, {"stand", "working", "watching", "nap", "sleepy"})
        for action in settled:
            with self.subTest(action):
                self.assertEqual(after_touch(m, action, "carried"), "held")
                self.assertIn(after_touch(m, action, "clicked"), ("poked", "wake"))
        self.assertEqual(find_rule(m, "held", {("touch_carry", "falling")}), "land")

    def test_a_double_click_in_one_pass_is_a_double_click(self):
        # Both clicks seen before the loop ran: their two rising edges come together.
        m = self.m
        for action in ("stand", "working", "watching", "sleepy"):
            with self.subTest(action):
                self.assertEqual(find_rule(m, action, {("touch_click", "rising"), ("touch_double", "rising")}),
                                 "giggle")
        self.assertEqual(find_rule(m, "poked", {("touch_double", "rising")}), "giggle")

    def test_touch_reactions_end_where_a_driven_pet_goes_back(self):
        # Driven from outside, a reaction goes back to the looping action when a
        # one-shot of the chain ends: every chain from a looping action must reach
        # a one-shot, and none may loop for ever but held, which setting down ends.
        m = self.m
        for action in ("stand", "working", "watching"):
            with self.subTest(action):
                chain = touch_chain(m, action) - {action}
                self.assertTrue(chain)
                for reaction in chain:
                    self.assertTrue(not m.actions[reaction].loop or reaction == "held", reaction)


def after_touch(m: Mappings, current: str, kind: str) -> str | None:
    names = {(n, "rising") for n, e in m.events.items() if e.type == kind and (e.count or 1) == 1}
    return find_rule(m, current, names)


if __name__ == "__main__":
    unittest.main()

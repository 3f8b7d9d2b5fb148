"""The pet's reading of mappings.json and its choice of actions, as far as the
tool tests need them.

`load_mappings` runs the pet's own loader through clip_probe when
KIRRIN_CLIP_PROBE names it (as under ctest); otherwise `parse_mappings` applies
the same rules in Python (UTF-8 without a byte-order mark, one object, listed
keys once per record, the types and defaults of each field, unknown keys
ignored). `settings_check` is the settings program's rule check. The
`*_successors` functions list where the state machine can go from an action.
"""

from dataclasses import dataclass, field
import json
import os
from pathlib import Path
import subprocess

CONTROL = {"goleft": "go_left", "goright": "go_right", "startwork": "start_work",
           "endwork": "end_work", "startwatch": "start_watch", "endwatch": "end_watch",
           "deepthink": "deep_think"}
SENSORS = ("trae_mouse_focus", "fullscreen_active")
REPEAT = "stand_repeat"
EITHER_WAY = "go_left_or_right"
ANY = "*"
U32_MAX = 4294967295


@dataclass
class ActionDef:
    file: str
    loop: bool = False
    next: str | None = None
    walk: str | None = None
    fps: float | None = None


@dataclass
class EventDef:
    type: str
    count: int | None = None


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


class _Record(dict):
    """A JSON object whose keys are checked for repeats only where it is a record."""

    def __init__(self, pairs):
        super().__init__(pairs)
        self.pairs = pairs


def _record(value, where: str) -> dict:
    if not isinstance(value, _Record):
        raise ValueError(f"invalid type: {where} is not an object")
    seen = set()
    for key, _ in value.pairs:
        if key in seen:
            raise ValueError(f"duplicate field `{key}` in {where}")
        seen.add(key)
    return value


def _field(record: dict, key: str, kinds, where: str, required: bool, nullable: bool, default=None):
    if key not in record:
        if required:
            raise ValueError(f"missing field `{key}` in {where}")
        return default
    value = record[key]
    if value is None and nullable:
        return None
    kinds = kinds if isinstance(kinds, tuple) else (kinds,)
    if isinstance(value, bool) and bool not in kinds:
        raise ValueError(f"invalid type: {where}.{key}")
    if not isinstance(value, kinds):
        raise ValueError(f"invalid type: {where}.{key}")
    return value


def parse_mappings(text: str) -> Mappings:
    root = _record(json.loads(text, object_pairs_hook=_Record), "the root")
    number = (int, float)
    actions = {}
    for name, value in _field(root, "actions", dict, "the root", True, False).items():
        where = f"action {name!r}"
        a = _record(value, where)
        actions[name] = ActionDef(
            file=_field(a, "file", str, where, True, False),
            loop=_field(a, "loop", bool, where, False, False, False),
            next=_field(a, "next", str, where, False, True),
            walk=_field(a, "walk", str, where, False, True),
            fps=_field(a, "fps", number, where, False, True))
    events = {}
    for name, value in _field(root, "events", dict, "the root", False, False, {}).items():
        where = f"event {name!r}"
        e = _record(value, where)
        count = _field(e, "count", int, where, False, True)
        if count is not None and not 0 <= count <= U32_MAX:
            raise ValueError(f"invalid value: {where}.count {count}")
        events[name] = EventDef(type=_field(e, "type", str, where, True, False), count=count)
    rules = []
    for index, value in enumerate(_field(root, "rules", list, "the root", False, False, [])):
        where = f"rule {index}"
        r = _record(value, where)
        rules.append(Rule(*(_field(r, key, str, where, True, False)
                            for key in ("event", "edge", "from", "play"))))
    return Mappings(root_action=_field(root, "root_action", str, "the root", True, False),
                    fps=_field(root, "fps", number, "the root", False, True),
                    actions=actions, events=events, rules=rules)


def _from_probe(probe: str, path: Path) -> Mappings:
    done = subprocess.run([probe, "mappings", str(path)], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        raise ValueError(done.stderr.strip())
    d = json.loads(done.stdout)
    return Mappings(
        root_action=d["root_action"], fps=d["fps"],
        actions={n: ActionDef(a["file"], a["loop"], a["next"], a["walk"], a["fps"])
                 for n, a in d["actions"].items()},
        events={n: EventDef(e["type"], e["count"]) for n, e in d["events"].items()},
        rules=[Rule(r["event"], r["edge"], r["from"], r["play"]) for r in d["rules"]])


def loader_name() -> str:
    return "the pet's loader" if os.environ.get("KIRRIN_CLIP_PROBE") else "the Python reading"


def load_mappings(path: Path) -> Mappings:
    probe = os.environ.get("KIRRIN_CLIP_PROBE")
    if probe:
        return _from_probe(probe, path)
    data = path.read_bytes()
    if data.startswith(b"\xef\xbb\xbf"):
        raise ValueError("expected value at line 1 column 1 (byte-order mark)")
    return parse_mappings(data.decode("utf-8"))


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


def automatic_successors(m: Mappings, current: str) -> set[str]:
    """Where a clip ending, a root repetition or a single sensor edge can take the pet."""
    found = {clip_end(m, current)}
    if current == m.root_action and current in m.actions and m.actions[current].loop:
        repeats = {(name, "rising") for name, e in m.events.items()
                   if e.type == REPEAT and e.count is not None}
        play = find_rule(m, current, repeats)
        if play is not None:
            found |= {_started(m, p) for p in _plays(m, play)}
    for name, e in m.events.items():
        if e.type in SENSORS:
            for edge in ("rising", "falling"):
                play = find_rule(m, current, {(name, edge)})
                if play is not None:
                    found |= {_started(m, p) for p in _plays(m, play)}
    return found


def reachable(start: str, successors) -> set[str]:
    seen, todo = {start}, [start]
    while todo:
        for nxt in successors(todo.pop()):
            if nxt not in seen:
                seen.add(nxt)
                todo.append(nxt)
    return seen

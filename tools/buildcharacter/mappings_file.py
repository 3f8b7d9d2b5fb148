"""mappings.json as build-character writes it: the project's mappings part with
the actions made from the project's, each with the rate its clip was made at.
One action, event or rule a line, so that the file reads and compares well."""

from fractions import Fraction
import json

from buildcharacter.project import Project


def fps_value(fps: Fraction) -> int | float:
    """As convert-clip's sidecar writes it, so that the checker finds the two equal."""
    return fps.numerator if fps.denominator == 1 else float(fps)


def mappings(project: Project, rates: dict[str, Fraction]) -> dict:
    actions = {}
    for action in project.actions:
        entry: dict = {"file": action.file}
        if action.loop:
            entry["loop"] = True
        if action.next is not None:
            entry["next"] = action.next
        if action.walk is not None:
            entry["walk"] = action.walk
        entry["fps"] = fps_value(rates[action.name])
        actions[action.name] = entry
    part = project.mappings
    first = {key: part[key] for key in ("root_action", "fps") if key in part}
    rest = {key: value for key, value in part.items() if key not in first}
    return {**first, "actions": actions, **rest}


def _inline(value: object) -> str:
    return json.dumps(value, ensure_ascii=False, separators=(", ", ": "))


def text(data: dict) -> str:
    lines = []
    for i, (key, value) in enumerate(data.items()):
        end = "," if i < len(data) - 1 else ""
        if isinstance(value, dict) and value:
            inner = [f"    {_inline(k)}: {_inline(v)}" for k, v in value.items()]
            lines.append(f"  {_inline(key)}: {{\n" + ",\n".join(inner) + f"\n  }}{end}")
        elif isinstance(value, list) and value:
            inner = [f"    {_inline(v)}" for v in value]
            lines.append(f"  {_inline(key)}: [\n" + ",\n".join(inner) + f"\n  ]{end}")
        else:
            lines.append(f"  {_inline(key)}: {_inline(value)}{end}")
    return "{\n" + "\n".join(lines) + "\n}\n"

"""The project file: what a character is made of, read and checked whole
before anything is converted. Every problem is reported with where it is
(the line and column of a JSON mistake, the key path of a wrong value)."""

from dataclasses import dataclass
import difflib
from fractions import Fraction
import json
from pathlib import Path

from clipconv.errors import ConvertError
from clipconv.geometry import Box, parse_box, parse_fps, parse_size
from clipconv.inputs import SEQUENCE_PATTERN, parse_grid

WALKS = ("left", "right")
CROPS = ("alpha", "canvas")

# convert-clip's options as the project spells them (without the dashes), and
# the JSON types each takes. --walk comes from the action's "walk", --out-dir
# is the character folder's assets/, and --crop is the common box.
OPTIONS: dict[str, tuple[type, ...]] = {
    "size": (int, str), "fps": (int, float, str), "crf": (int, float), "keyint": (int,), "preset": (str,),
    "premultiplied": (bool,), "flip": (bool,), "nearest": (bool,), "grid": (str,), "fit-each": (bool,),
    "repeat": (int,), "min-frames": (int,),
}
ACTION_KEYS = ("source", "file", "loop", "next", "walk", "note")
TOP_KEYS = ("character", "folder", "sources", "crop", "options", "preview", "actions", "mappings", "note")
CHARACTER_TEXTS = ("id", "name", "author", "version", "description")
CHARACTER_KEYS = (*CHARACTER_TEXTS, "licence", "preview")
PREVIEW_MOST_BYTES = 2 * 1024 * 1024


class ProjectError(Exception):
    """Every problem found, one line each."""

    def __init__(self, problems: list[str]):
        super().__init__("\n".join(problems))
        self.problems = problems


@dataclass(frozen=True)
class Action:
    name: str
    source: Path
    file: str
    loop: bool
    next: str | None
    walk: str | None
    options: dict   # convert-clip's options, the project's own merged with the action's


@dataclass(frozen=True)
class Preview:
    file: Path | None = None        # a picture of the artist's, taken as it is
    action: str | None = None       # or a picture of an action's clip
    frame: int = 0


@dataclass(frozen=True)
class Project:
    path: Path
    folder: Path
    character: dict
    crop: str | Box
    preview: Preview
    actions: list[Action]
    mappings: dict  # every key of mappings.json but "actions", in the project's order

    @property
    def root_action(self) -> str:
        return self.mappings["root_action"]

    @property
    def default_fps(self) -> Fraction | None:
        fps = self.mappings.get("fps")
        return Fraction(str(fps)) if fps is not None else None


def _no_repeats(pairs: list[tuple[str, object]]) -> dict:
    out = {}
    for key, value in pairs:
        if key in out:
            raise ValueError(f"the key \"{key}\" is given twice in one object")
        out[key] = value
    return out


def read_json(path: Path, what: str) -> object:
    try:
        text = path.read_text(encoding="utf-8")
    except FileNotFoundError:
        raise ProjectError([f"{what} {path} does not exist"]) from None
    except (OSError, UnicodeDecodeError) as e:
        raise ProjectError([f"cannot read {what} {path}: {e}"]) from None
    try:
        return json.loads(text, object_pairs_hook=_no_repeats)
    except json.JSONDecodeError as e:
        raise ProjectError([f"{path}: not valid JSON: line {e.lineno}, column {e.colno}: {e.msg}"]) from None
    except ValueError as e:
        raise ProjectError([f"{path}: {e}"]) from None


def _type_name(types: tuple[type, ...]) -> str:
    names = {bool: "true or false", int: "a whole number", float: "a number", str: "a text"}
    if float in types:
        types = tuple(t for t in types if t is not int)
    return " or ".join(names[t] for t in types)


def _is(value: object, types: tuple[type, ...]) -> bool:
    if isinstance(value, bool):
        return bool in types
    return isinstance(value, types)


class _Reader:
    def __init__(self, path: Path):
        self.path = path
        self.problems: list[str] = []

    def problem(self, where: str, text: str) -> None:
        self.problems.append(f"{self.path}: {where}: {text}" if where else f"{self.path}: {text}")

    def unknown_keys(self, where: str, entry: dict, known: tuple[str, ...], what: str) -> None:
        for key in entry:
            if key not in known:
                close = difflib.get_close_matches(key, known, n=1, cutoff=0.6)
                hint = f" (did you mean \"{close[0]}\"?)" if close else ""
                self.problem(where, f"unknown {what} \"{key}\"{hint}; known: {', '.join(known)}")

    def options(self, where: str, entry: dict) -> dict:
        """convert-clip's options of an entry, checked as convert-clip would."""
        found = {}
        for key, value in entry.items():
            if key not in OPTIONS:
                continue
            if not _is(value, OPTIONS[key]):
                self.problem(f"{where}.{key}", f"expected {_type_name(OPTIONS[key])}, not {json.dumps(value)}")
                continue
            try:
                if key == "size":
                    parse_size(str(value))
                elif key == "fps":
                    parse_fps(str(value))
                elif key == "grid":
                    parse_grid(value)
                elif key in ("keyint", "repeat", "min-frames") and value < 1:
                    raise ConvertError(f"--{key} must be at least 1")
            except ConvertError as e:
                self.problem(f"{where}.{key}", str(e))
                continue
            found[key] = value
        if "repeat" in found and "min-frames" in found:
            self.problem(where, "give \"repeat\" or \"min-frames\", not both")
        return found


def _exists(source: Path) -> bool:
    if SEQUENCE_PATTERN.search(source.name):
        return source.parent.is_dir()
    return source.exists()


def _plain_name(name: str) -> bool:
    return bool(name) and name not in (".", "..") and not any(c in name for c in "/\\:")


def load(path: Path) -> Project:
    """The project at path, or ProjectError with every problem in it."""
    data = read_json(path, "project file")
    reader = _Reader(path)
    if not isinstance(data, dict):
        raise ProjectError([f"{path}: the project must be a JSON object"])
    reader.unknown_keys("", data, TOP_KEYS, "key")
    here = path.parent

    def folder_of(key: str) -> Path:
        value = data.get(key, ".")
        if not isinstance(value, str) or not value:
            reader.problem(key, "expected a folder's path relative to the project file")
            return here
        return (here / value).resolve()

    folder, sources = folder_of("folder"), folder_of("sources")
    character = _character(reader, data.get("character"))
    crop = _crop(reader, data.get("crop", "alpha"))
    common = data.get("options", {})
    if not isinstance(common, dict):
        reader.problem("options", "expected an object of convert-clip's options")
        common = {}
    reader.unknown_keys("options", common, tuple(OPTIONS), "option")
    common = reader.options("options", common)
    actions = _actions(reader, data.get("actions"), common, sources)
    mappings = _mappings(reader, data.get("mappings"), here, actions)
    preview = _preview(reader, data.get("preview"), sources, actions, mappings)
    if reader.problems:
        raise ProjectError(reader.problems)
    return Project(path, folder, character, crop, preview, actions, mappings)


def _character(reader: _Reader, entry: object) -> dict:
    if not isinstance(entry, dict):
        reader.problem("character", "expected an object with the character's " + ", ".join(CHARACTER_TEXTS)
                       + " (character.json)")
        return {}
    reader.unknown_keys("character", entry, CHARACTER_KEYS, "key")
    for key in CHARACTER_TEXTS:
        if not isinstance(entry.get(key), str) or not entry[key].strip():
            reader.problem(f"character.{key}", "required: a text that is not empty")
    for key in ("licence", "preview"):
        if key in entry and not isinstance(entry[key], str):
            reader.problem(f"character.{key}", "expected a text")
    preview = entry.get("preview", "preview.png")
    if isinstance(preview, str) and (not _plain_name(preview) or not preview.lower().endswith(".png")):
        reader.problem("character.preview", f"\"{preview}\": expected a file name ending in .png, without a folder")
    return {key: entry[key] for key in CHARACTER_KEYS if key in entry} | {"preview": preview}


def _crop(reader: _Reader, value: object) -> str | Box:
    if value in CROPS:
        return value
    if isinstance(value, str):
        try:
            return parse_box(value)
        except ConvertError:
            pass
    reader.problem("crop", f"{json.dumps(value, ensure_ascii=False)}: expected \"alpha\" (the box of every action's "
                           f"visible pixels), \"canvas\" (every action's whole picture) or a box WIDTHxHEIGHT+X+Y")
    return "alpha"


def _actions(reader: _Reader, entries: object, common: dict, sources: Path) -> list[Action]:
    if not isinstance(entries, dict) or not entries:
        reader.problem("actions", "expected an object of actions, name -> {\"source\": ...}")
        return []
    actions = []
    files: dict[str, str] = {}
    for name, entry in entries.items():
        where = f"actions.{name}"
        if not isinstance(entry, dict):
            reader.problem(where, "expected an object with at least \"source\"")
            continue
        reader.unknown_keys(where, entry, (*ACTION_KEYS, *OPTIONS), "key")
        source = entry.get("source")
        if not isinstance(source, str) or not source:
            reader.problem(f"{where}.source", "required: the path of the action's pictures or video")
            continue
        source_path = sources / source
        if not _exists(source_path):
            reader.problem(f"{where}.source", f"{source_path} does not exist")
        file = entry.get("file", name)
        if not isinstance(file, str) or not _plain_name(file):
            reader.problem(f"{where}.file", f"{json.dumps(file)}: expected a plain clip name such as \"wave\"")
            continue
        if file in files:
            reader.problem(f"{where}.file", f"\"{file}\" is already the clip of {files[file]}")
        files[file] = name
        loop = entry.get("loop", False)
        if not isinstance(loop, bool):
            reader.problem(f"{where}.loop", "expected true or false")
        walk = entry.get("walk")
        if walk is not None and walk not in WALKS:
            reader.problem(f"{where}.walk", f"{json.dumps(walk)}: expected \"left\" or \"right\"")
        nxt = entry.get("next")
        if nxt is not None and not isinstance(nxt, str):
            reader.problem(f"{where}.next", "expected the name of an action")
        options = common | reader.options(where, entry)
        if "repeat" in options and "min-frames" in options:
            options.pop("min-frames" if "repeat" in entry else "repeat")
        actions.append(Action(name, source_path, file, loop is True, nxt, walk, options))
    names = [a.name for a in actions]
    for action in actions:
        if isinstance(action.next, str) and action.next not in entries:
            reader.problem(f"actions.{action.name}.next",
                           f"\"{action.next}\" is not an action of the project (actions: {', '.join(names)})")
    return actions


def _mappings(reader: _Reader, part: object, here: Path, actions: list[Action]) -> dict:
    where = "mappings"
    if isinstance(part, str):
        file = here / part
        try:
            part = read_json(file, "mappings file")
        except ProjectError as e:
            reader.problems += e.problems
            return {}
        where = f"mappings ({file})"
    if not isinstance(part, dict):
        reader.problem(where, "expected an object with root_action, events, rules ... (mappings.json without its "
                              "actions), or the name of a JSON file that holds one")
        return {}
    if "actions" in part:
        reader.problem(f"{where}.actions", "the actions of mappings.json are made from the project's \"actions\" "
                                            "(each with its source); take them out of the mappings part")
    root = part.get("root_action")
    names = [a.name for a in actions]
    if not isinstance(root, str):
        reader.problem(f"{where}.root_action", "required: the action played at start and after one-shots")
    elif actions and root not in names:
        reader.problem(f"{where}.root_action",
                       f"\"{root}\" is not an action of the project (actions: {', '.join(names)})")
    fps = part.get("fps")
    if fps is not None and (not _is(fps, (int, float)) or not 0 < fps <= 240):
        reader.problem(f"{where}.fps", f"{json.dumps(fps)}: expected a frame rate above 0 and at most 240")
    return {key: value for key, value in part.items() if key != "actions"}


def _preview(reader: _Reader, entry: object, sources: Path, actions: list[Action], mappings: dict) -> Preview:
    names = [a.name for a in actions]
    if entry is None:
        return Preview(action=mappings.get("root_action"))
    if isinstance(entry, str):
        picture = sources / entry
        if not picture.is_file():
            reader.problem("preview", f"{picture} does not exist")
        elif picture.stat().st_size > PREVIEW_MOST_BYTES:
            reader.problem("preview", f"{picture} is larger than 2 MB, more than the 角色 page takes")
        else:
            with open(picture, "rb") as f:
                if f.read(8) != b"\x89PNG\r\n\x1a\n":
                    reader.problem("preview", f"{picture} is not a PNG picture")
        return Preview(file=picture)
    if isinstance(entry, dict):
        reader.unknown_keys("preview", entry, ("action", "frame"), "key")
        action, frame = entry.get("action", mappings.get("root_action")), entry.get("frame", 0)
        if not isinstance(action, str) or action not in names:
            reader.problem("preview.action", f"{json.dumps(action, ensure_ascii=False)} is not an action of the "
                                             f"project")
        if not _is(frame, (int,)) or frame < 0:
            reader.problem("preview.frame", "expected a picture number, counted from 0")
        return Preview(action=action, frame=frame)
    reader.problem("preview", "expected a PNG file's path or {\"action\": NAME, \"frame\": N}")
    return Preview()

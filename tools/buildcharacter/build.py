"""A whole character folder from its project: every action's clip cut from the
common box and converted when something it is made from changed, then
mappings.json, character.json and the preview picture."""

from dataclasses import dataclass
from fractions import Fraction
import json
import os
from pathlib import Path

from buildcharacter.common_box import CommonBox, Measured, NothingVisible, common_box
from buildcharacter.mappings_file import mappings, text
from buildcharacter.project import Action, Project
from buildcharacter.state import State, converter_digest, digest, file_mark
from clipconv.cli import CLIP_SUFFIX, DEFAULT_FPS, convert as convert_clip
from clipconv.errors import ConvertError
from clipconv.geometry import Box
from clipconv.sidecar import sidecar_path
from clipconv.survey import survey, write_still

# The options that change which pictures are read and how big they are, and so
# what an input's survey finds.
READING_OPTIONS = ("fps", "grid", "fit-each", "nearest", "premultiplied")


class BuildError(Exception):
    pass


@dataclass(frozen=True)
class Built:
    converted: list[str]
    unchanged: list[str]
    box: CommonBox


def _rate_text(fps: Fraction) -> str:
    return f"{fps.numerator}/{fps.denominator}"


def option_args(action: Action) -> list[str]:
    """convert-clip's arguments for the action's options, but --fps."""
    args = []
    for key, value in action.options.items():
        if key == "fps":
            continue
        if isinstance(value, bool):
            args += [f"--{key}"] if value else []
        else:
            args += [f"--{key}", str(value)]
    if action.walk:
        args += ["--walk", action.walk]
    return args


def _write_if_changed(path: Path, data: bytes) -> bool:
    try:
        if path.read_bytes() == data:
            return False
    except FileNotFoundError:
        pass
    partial = path.with_name(path.name + ".partial")
    partial.write_bytes(data)
    os.replace(partial, path)
    return True


class _Run:
    def __init__(self, project: Project, force: bool, say):
        self.project = project
        self.force = force
        self.say = say
        self.assets = project.folder / "assets"
        self.state = State(project.folder)
        self.converter = converter_digest()
        self.seen: dict[str, list] = {}
        self.sources: dict[str, str] = {}
        self.rates: dict[str, Fraction] = {}
        self.sizes: dict[str, tuple[int, int]] = {}
        self.clip_keys: dict[str, str] = {}
        self.argv: dict[str, list[str]] = {}

    def measure(self) -> list[Measured]:
        """Each source's size, rate and visible box, read again only when it or
        its reading options changed."""
        measured, failed = [], []
        default_fps = self.project.default_fps or DEFAULT_FPS
        for action in self.project.actions:
            try:
                source = self.state.source_digest(action.source, self.seen)
            except OSError as e:
                failed.append(f"{action.name}: cannot read {action.source}: {e}")
                continue
            self.sources[action.name] = source
            reading = {k: action.options[k] for k in READING_OPTIONS if k in action.options}
            key = digest(self.converter, source, reading, str(default_fps))
            known = self.state.surveys.get(action.name)
            if not (known and known.get("key") == key):
                given = ["--fps", str(action.options["fps"])] if "fps" in action.options else []
                try:
                    found = survey([str(action.source), action.file, *option_args(action), *given], default_fps)
                except ConvertError as e:
                    failed.append(f"{action.name}: {e}")
                    continue
                box = found.box
                known = {"key": key, "width": found.width, "height": found.height, "fps": _rate_text(found.fps),
                         "box": None if box is None else [box.x, box.y, box.width, box.height]}
                self.state.surveys[action.name] = known
            self.rates[action.name] = Fraction(known["fps"])
            self.sizes[action.name] = (known["width"], known["height"])
            box = Box(*known["box"]) if known["box"] else None
            measured.append(Measured(known["width"], known["height"], box))
        if failed:
            self.stop(failed, "cannot read every source")
        return measured

    def stop(self, failed: list[str], what: str) -> None:
        self.state.files = {**self.state.files, **self.seen}
        self.state.save()
        raise BuildError("\n".join(failed) + f"\n{what}: mappings.json, character.json and the preview are "
                                              f"left as they were")

    def convert(self, box: CommonBox) -> tuple[list[str], list[str]]:
        converted, unchanged, failed = [], [], []
        self.assets.mkdir(parents=True, exist_ok=True)
        for action in self.project.actions:
            width, height = self.sizes[action.name]
            crop = box.crop_for(width, height)
            argv = [*option_args(action), "--fps", _rate_text(self.rates[action.name])]
            argv += ["--crop", str(crop)] if crop else []
            self.argv[action.name] = [str(action.source), action.file, *argv]
            key = digest(self.converter, self.sources[action.name], action.file, argv)
            self.clip_keys[action.name] = key
            clip = self.assets / f"{action.file}{CLIP_SUFFIX}"
            known = self.state.clips.get(action.file)
            if (not self.force and known and known.get("key") == key and known.get("clip") == file_mark(clip)
                    and known.get("sidecar") == file_mark(sidecar_path(clip))):
                unchanged.append(action.name)
                continue
            self.state.clips.pop(action.file, None)
            self.say(f"{action.name}: converting {action.source}")
            try:
                made = convert_clip([*self.argv[action.name], "--out-dir", str(self.assets)])
            except ConvertError as e:
                failed.append(f"{action.name}: {e}")
                continue
            self.say(f"{action.name}: {made.summary(hint=False)}")
            self.state.clips[action.file] = {"key": key, "clip": file_mark(clip),
                                             "sidecar": file_mark(sidecar_path(clip))}
            self.state.save()
            converted.append(action.name)
        self._forget_old_clips()
        if failed:
            self.stop(failed, f"{len(failed)} of {len(self.project.actions)} actions were not converted")
        return converted, unchanged

    def _forget_old_clips(self) -> None:
        """Clips an earlier run made for actions the project no longer has go, so
        that no package carries them; a clip of that name put there since is kept."""
        files = {a.file for a in self.project.actions}
        for file in [f for f in self.state.clips if f not in files]:
            known = self.state.clips.pop(file)
            clip = self.assets / f"{file}{CLIP_SUFFIX}"
            for path, mark in ((clip, known.get("clip")), (sidecar_path(clip), known.get("sidecar"))):
                if mark is not None and file_mark(path) == mark:
                    path.unlink()
                    self.say(f"removed {path}: no action's clip any more")
        for clip in sorted(self.assets.glob(f"*{CLIP_SUFFIX}")):
            if clip.name.removesuffix(CLIP_SUFFIX) not in files:
                self.say(f"build-character: warning: {clip} is no action's clip; a package of the folder "
                         f"would carry it")

    def write_files(self) -> None:
        folder = self.project.folder
        data = mappings(self.project, self.rates)
        if _write_if_changed(folder / "mappings.json", text(data).encode()):
            self.say(f"{folder / 'mappings.json'}: written")
        character = {k: v for k, v in self.project.character.items()}
        if _write_if_changed(folder / "character.json",
                             (json.dumps(character, ensure_ascii=False, indent=2) + "\n").encode()):
            self.say(f"{folder / 'character.json'}: written")
        self._write_preview(folder / character["preview"])

    def _write_preview(self, out: Path) -> None:
        preview = self.project.preview
        if preview.file is not None:
            if _write_if_changed(out, preview.file.read_bytes()):
                self.say(f"{out}: copied from {preview.file}")
            return
        action = next(a for a in self.project.actions if a.name == preview.action)
        key = digest(self.clip_keys[action.name], preview.frame)
        if self.state.preview.get("key") == key and self.state.preview.get("file") == file_mark(out):
            return
        try:
            write_still(self.argv[action.name], preview.frame, out)
        except ConvertError as e:
            raise BuildError(f"the preview, picture {preview.frame} of {action.name}: {e}") from None
        self.state.preview = {"key": key, "file": file_mark(out)}
        self.say(f"{out}: picture {preview.frame} of {action.name}")

    def finish(self) -> None:
        """What this run saw replaces what the state knew: no file or survey of
        something the project no longer has stays."""
        self.state.files = self.seen
        names = {a.name for a in self.project.actions}
        self.state.surveys = {k: v for k, v in self.state.surveys.items() if k in names}
        self.state.save()


def build(project: Project, force: bool = False, say=print) -> Built:
    run = _Run(project, force, say)
    if run.state.note:
        say(f"build-character: note: {run.state.note}")
    project.folder.mkdir(parents=True, exist_ok=True)
    measured = run.measure()
    try:
        box = common_box(project.crop, measured)
    except NothingVisible:
        run.stop(["no action has a picture with a visible pixel: every one is fully transparent"],
                  "no clip converted")
    converted, unchanged = run.convert(box)
    run.write_files()
    run.finish()
    return Built(converted, unchanged, box)

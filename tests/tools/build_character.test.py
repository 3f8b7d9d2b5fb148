"""scripts/build-character on a small project made here: a square idle and a
12 fps walk from PNG frames, a wave from a 16:9 QuickTime video at its own
30 fps and a nod from the same video at 10. The clips share one box, so the
figure is as tall in every one; mappings.json says each action's rate; a run
converts only what changed; the package passes the pet's checks; a wrong
project is refused with where it is wrong and nothing written."""

from fractions import Fraction
import json
import os
from pathlib import Path
import shutil
import subprocess
import tempfile
import unittest

import repo
from pet_programs import WINDOW, decode_frame, load_mappings, picture_sizes, probe_path
from png import write_png

from buildcharacter.common_box import Measured, NothingVisible, common_box
from buildcharacter.mappings_file import mappings, text as mappings_text
from buildcharacter.project import load
from character.catalogue import ACTIONS
from clipconv.geometry import Box
from clipconv.sidecar import sidecar_path

BUILD = repo.ROOT / "scripts" / "build-character"
TOOLS_CHARACTER = repo.ROOT / "tools" / "character"
SQUARE, WIDE = (48, 48), (96, 54)
FIGURE_H = 24
TEAL, RED = (20, 160, 150), (220, 40, 40)
# The figure of each source, in its own picture: x, y, width, height.
IDLE_FIGURE, WALK_FIGURE, WAVE_FIGURE = (18, 20, 12, FIGURE_H), (14, 20, 12, FIGURE_H), (46, 18, 12, FIGURE_H)
# Laid over each other at their centres (the squares 24 and 3 pixels in), the
# three figures span x 38-57 and y 18-46.
COMMON = Box(38, 18, 20, 29)


def picture(size: tuple[int, int], figure: tuple[int, int, int, int], t: int, colour=TEAL) -> bytes:
    """An opaque figure with a half-transparent eye that moves with t."""
    w, h = size
    fx, fy, fw, fh = figure
    out = bytearray(w * h * 4)
    for y in range(fy, fy + fh):
        for x in range(fx, fx + fw):
            eye = y in (fy + 4, fy + 5) and x in (fx + 2 + t % 4, fx + 3 + t % 4)
            out[(y * w + x) * 4:(y * w + x) * 4 + 4] = bytes((250, 240, 60, 128) if eye else (*colour, 255))
    return bytes(out)


def write_frames(folder: Path, size, figure, count: int, colour=TEAL) -> None:
    folder.mkdir(parents=True, exist_ok=True)
    for t in range(count):
        write_png(folder / f"f{t}.png", *size, picture(size, figure, t, colour))


def project() -> dict:
    return {
        "character": {"id": "blocky", "name": "Blocky", "author": "Tests", "version": "1.0.0",
                      "description": "A block with an eye."},
        "folder": "blocky",
        "sources": "art",
        "options": {"size": 64, "preset": "ultrafast"},
        "actions": {
            "idle": {"source": "idle", "loop": True},
            "go_left": {"source": "walk", "walk": "left", "next": "idle", "fps": 12, "min-frames": 58},
            "wave": {"source": "wave.mov", "next": "idle"},
            "nod": {"source": "wave.mov", "fps": 10},
        },
        "mappings": {
            "root_action": "idle", "fps": 15, "kept": "a key of the artist's",
            "events": {"poke": {"type": "clicked", "note": "a click"}},
            "rules": [{"event": "poke", "edge": "rising", "from": "idle", "play": "wave"}],
        },
    }


def run(*args) -> subprocess.CompletedProcess:
    return subprocess.run([str(BUILD), *map(str, args)], capture_output=True, text=True, timeout=600)


def figure_height(clip: Path) -> int:
    """Rows of the window image where the first picture's figure is at least half opaque."""
    image = decode_frame(clip, 0).image
    return sum(1 for i in range(WINDOW) if any(image[(i * WINDOW + j) * 4 + 3] >= 128 for j in range(WINDOW)))


class CommonBoxTest(unittest.TestCase):
    def test_the_box_of_pictures_laid_over_each_other_at_their_centres(self):
        square = Measured(48, 48, Box(18, 20, 12, 24))
        wide = Measured(96, 54, Box(46, 18, 12, 24))
        cases = [
            ("one picture", "alpha", [square], Box(18, 20, 12, 24), {(48, 48): Box(18, 20, 12, 24)}),
            ("different sizes", "alpha", [square, wide], Box(42, 18, 16, 29),
             {(48, 48): Box(18, 15, 16, 29), (96, 54): Box(42, 18, 16, 29)}),
            ("a transparent one adds nothing", "alpha", [square, Measured(96, 54, None)], Box(42, 23, 12, 24),
             {(96, 54): Box(42, 23, 12, 24)}),
            ("canvas", "canvas", [square, wide], Box(0, 0, 96, 54), {(48, 48): Box(-24, -3, 96, 54),
                                                                    (96, 54): None}),
            ("given", Box(10, 0, 30, 54), [square, wide], Box(10, 0, 30, 54), {(48, 48): Box(-14, -3, 30, 54)}),
        ]
        for name, mode, pictures, box, crops in cases:
            with self.subTest(name):
                found = common_box(mode, pictures)
                self.assertEqual(found.box, box)
                for size, crop in crops.items():
                    self.assertEqual(found.crop_for(*size), crop, size)
        with self.assertRaises(NothingVisible):
            common_box("alpha", [Measured(48, 48, None)])


class BuildCharacterTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="build-character-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)
        art = self.tmp / "art"
        write_frames(art / "idle", SQUARE, IDLE_FIGURE, 4)
        write_frames(art / "walk", SQUARE, WALK_FIGURE, 4)
        video = b"".join(picture(WIDE, WAVE_FIGURE, t) for t in range(12))
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt", "rgba",
                        "-s", "%dx%d" % WIDE, "-r", "30", "-i", "pipe:0", "-c:v", "qtrle", "-pix_fmt", "argb",
                        str(art / "wave.mov")], input=video, check=True)
        self.project = self.tmp / "blocky.project.json"
        self.write_project(project())
        self.folder = self.tmp / "blocky"

    def write_project(self, data: dict) -> None:
        self.project.write_text(json.dumps(data, ensure_ascii=False, indent=2), encoding="utf-8")

    def build(self, *options) -> subprocess.CompletedProcess:
        done = run(*options, self.project)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done

    def clip(self, name: str) -> Path:
        return self.folder / "assets" / f"{name}_hevc.h265"

    def converted(self, done: subprocess.CompletedProcess) -> set[str]:
        return {line.split(":")[0] for line in done.stdout.splitlines() if "_hevc.h265: " in line}

    def test_builds_the_whole_character_from_one_box(self):
        done = self.build()
        self.assertEqual(self.converted(done), {"idle", "go_left", "wave", "nod"})
        self.assertIn(f"common box {COMMON} of 96x54", done.stdout)
        self.assertIn("4 actions, 1 event, 1 rule, 4 clips: 0 errors", done.stdout)

        written = json.loads((self.folder / "mappings.json").read_text(encoding="utf-8"))
        part = project()["mappings"]
        self.assertEqual({k: v for k, v in written.items() if k != "actions"}, part)
        self.assertEqual(written["actions"], {
            "idle": {"file": "idle", "loop": True, "fps": 15},                       # the file's rate
            "go_left": {"file": "go_left", "next": "idle", "walk": "left", "fps": 12},  # given
            "wave": {"file": "wave", "next": "idle", "fps": 30},                     # the video's own
            "nod": {"file": "nod", "fps": 10},                                      # given: resampled
        })
        load_mappings(self.folder / "mappings.json")
        frames = {"idle": 4, "go_left": 60, "wave": 12, "nod": 4}
        for name, fps in (("idle", 15), ("go_left", 12), ("wave", 30), ("nod", 10)):
            with self.subTest(name):
                sidecar = json.loads(self.clip(name).with_suffix(".h265.json").read_text(encoding="utf-8"))
                self.assertEqual(sidecar, {"fps": fps, "frames": frames[name]})
                sizes = picture_sizes(self.clip(name))
                # The common box, 20 x 29, fitted into 64: the same picture for every action.
                self.assertEqual(set(sizes), {(2 * 44, 64)})
                self.assertEqual(len(sizes), frames[name])

        # Cut from one box, a figure as tall in the 16:9 video as in the square frames:
        # alone, each fitted into 64, it would be 16 and 32 pixels of 64.
        heights = {name: figure_height(self.clip(name)) for name in ("idle", "go_left", "wave", "nod")}
        self.assertLessEqual(max(heights.values()) - min(heights.values()), 2, heights)
        self.assertGreater(min(heights.values()), 150, heights)

        character = json.loads((self.folder / "character.json").read_text(encoding="utf-8"))
        self.assertEqual(character, {**project()["character"], "preview": "preview.png"})
        preview = (self.folder / "preview.png").read_bytes()
        self.assertEqual(preview[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(int.from_bytes(preview[16:20], "big"), 44)   # the root action's colour image
        self.assertEqual(int.from_bytes(preview[20:24], "big"), 64)

    def test_converts_only_what_changed(self):
        self.build()
        clips = ("idle", "go_left", "wave", "nod")
        times = {name: self.clip(name).stat().st_mtime_ns for name in clips}
        art = self.tmp / "art"

        def touch(path: Path) -> None:
            os.utime(path, ns=(path.stat().st_atime_ns, path.stat().st_mtime_ns + 10**9))

        cases = [
            ("nothing changed", lambda: None, set()),
            ("a frame touched, its bytes the same", lambda: touch(art / "idle" / "f2.png"), set()),
            ("a frame of idle drawn in another colour",
             lambda: write_png(art / "idle" / "f2.png", *SQUARE, picture(SQUARE, IDLE_FIGURE, 2, RED)), {"idle"}),
            ("an option of one action", lambda: self.edit(lambda p: p["actions"]["nod"].update(crf=30)), {"nod"}),
            ("the walk's figure taller: the common box grows",
             lambda: write_png(art / "walk" / "f0.png", *SQUARE, picture(SQUARE, (14, 10, 12, 34), 0)),
             set(clips)),
            ("a clip deleted", lambda: self.clip("wave").unlink(), {"wave"}),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                change()
                done = self.build()
                self.assertEqual(self.converted(done), expected, done.stdout)
                for clip in clips:
                    now = self.clip(clip).stat().st_mtime_ns
                    self.assertEqual(now != times[clip], clip in expected, clip)
                    times[clip] = now

        # An action taken out of the project takes its clip along.
        self.edit(lambda p: p["actions"].pop("nod"))
        done = self.build()
        self.assertFalse(self.clip("nod").exists())
        self.assertFalse(self.clip("nod").with_suffix(".h265.json").exists())
        self.assertIn("no action's clip any more", done.stdout)
        self.assertNotIn("nod", json.loads((self.folder / "mappings.json").read_text(encoding="utf-8"))["actions"])

    def edit(self, change) -> None:
        data = json.loads(self.project.read_text(encoding="utf-8"))
        change(data)
        self.write_project(data)

    def test_the_package_passes_the_pets_checks(self):
        out = self.tmp / "shared" / "blocky.kirrin"
        done = self.build("--pack-to", out)
        self.assertIn(f"build-character: {out} (7 files", done.stdout)
        checked = subprocess.run([probe_path(), "package", str(out)], capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stderr)
        self.assertEqual(checked.stdout.splitlines(), [
            "blocky Blocky", "character.json", "mappings.json", "preview.png",
            *(f"assets/{name}_hevc.h265" for name in sorted(("idle", "go_left", "wave", "nod")))])
        self.build("--pack")
        self.assertEqual((self.tmp / "blocky.kirrin").read_bytes(), out.read_bytes())
        # A character the checker refuses is built but not packed.
        self.edit(lambda p: p["mappings"]["rules"][0].update(play="sit"))
        refused = self.tmp / "refused.kirrin"
        done = run("--pack-to", refused, self.project)
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn("play 'sit' is not an action", done.stdout)
        self.assertIn(f"build-character: error: scripts/check-character found errors in {self.folder}; not packed",
                      done.stderr)
        self.assertFalse(refused.exists())

    def test_refusals_say_where_and_write_nothing(self):
        def with_(change):
            data = project()
            change(data)
            return json.dumps(data)

        def action(name, **keys):
            return with_(lambda p: p["actions"][name].update(keys))

        cases = [
            ("not JSON", '{\n  "character": {}\n  "actions": {}\n}', "not valid JSON: line 3, column 3: "
                                                                     "Expecting ',' delimiter"),
            ("a key twice", '{"actions": {"a": {}, "a": {}}}', 'the key "a" is given twice'),
            ("a missing source", action("wave", source="waves.mov"),
             f"actions.wave.source: {self.tmp}/art/waves.mov does not exist"),
            ("an unknown option", action("wave", fit_each=True),
             'actions.wave: unknown key "fit_each" (did you mean "fit-each"?)'),
            ("an option of the wrong type", action("nod", crf="high"), 'actions.nod.crf: expected a number, '
                                                                       'not "high"'),
            ("an option convert-clip refuses", action("nod", size="big"), "actions.nod.size: --size big: expected"),
            ("next names no action", action("wave", next="sit"),
             'actions.wave.next: "sit" is not an action of the project (actions: idle, go_left, wave, nod)'),
            ("a walk that is no side", action("go_left", walk="up"), 'actions.go_left.walk: "up": expected'),
            ("two actions of one clip", action("nod", file="wave"), 'actions.nod.file: "wave" is already the '
                                                                    'clip of wave'),
            ("actions in the mappings", with_(lambda p: p["mappings"].update(actions={})),
             "mappings.actions: the actions of mappings.json are made from the project's"),
            ("a root that is no action", with_(lambda p: p["mappings"].update(root_action="sit")),
             'mappings.root_action: "sit" is not an action of the project'),
            ("no character", with_(lambda p: p["character"].pop("name")), "character.name: required"),
            ("a crop that is no box", with_(lambda p: p.update(crop="tight")), 'crop: "tight": expected "alpha"'),
            ("an unknown top key", with_(lambda p: p.update(actons={})), 'unknown key "actons" (did you mean '
                                                                         '"actions"?)'),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.project.write_text(text, encoding="utf-8")
                done = run(self.project)
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(f"build-character: error: {self.project}: {expected}", done.stderr)
                self.assertFalse(self.folder.exists())

    def test_a_source_that_fails_leaves_the_folder_as_it_was(self):
        self.build()
        before = (self.folder / "mappings.json").read_bytes()
        frame = self.tmp / "art" / "idle" / "f1.png"
        good = frame.read_bytes()
        cases = [
            ("a frame cut short", lambda: frame.write_bytes(good[:len(good) // 2]),
             [f"build-character: error: idle: {frame} is cut short",
              "cannot read every source: mappings.json, character.json and the preview are left as they were"]),
            ("a preset x265 does not know", lambda: self.edit(lambda p: p["actions"]["nod"].update(preset="fastest")),
             ["build-character: error: nod: encoding nod_hevc.h265 failed",
              "1 of 4 actions were not converted: mappings.json, character.json and the preview are left as they "
              "were"]),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                frame.write_bytes(good)
                self.write_project(project())
                self.edit(lambda p: p["mappings"].update(kept="changed"))
                change()
                done = run(self.project)
                self.assertEqual(done.returncode, 1, done.stdout)
                for text in expected:
                    self.assertIn(text, done.stderr)
                self.assertEqual((self.folder / "mappings.json").read_bytes(), before)
        # Mended, the clip that failed is made again.
        self.edit(lambda p: p["actions"]["nod"].pop("preset"))
        self.assertEqual(self.converted(self.build()), {"nod"})


class BuiltInProjectsTest(unittest.TestCase):
    """The built-in characters' committed files are what their projects build
    (scripts/make-character); their clips are held to the drawing elsewhere."""

    def test_committed_files_are_what_the_projects_write(self):
        for name, folder in (("default", repo.ROOT), ("penguin", repo.ROOT / "characters" / "penguin")):
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="build-character-") as tmp:
                # The frames are drawn by make-character; standing in for them, empty
                # folders and a preview let the project load without drawing anything.
                data = json.loads((TOOLS_CHARACTER / f"{name}.project.json").read_text(encoding="utf-8"))
                self.assertEqual([(a, e["source"]) for a, e in data["actions"].items()],
                                 [(plan.name, plan.name) for plan in ACTIONS])
                for action in data["actions"].values():
                    (Path(tmp) / action["source"]).mkdir(parents=True, exist_ok=True)
                shutil.copy(folder / "preview.png", Path(tmp) / data["preview"])
                copy = Path(tmp) / "project.json"
                copy.write_text(json.dumps({**data, "sources": tmp, "folder": str(TOOLS_CHARACTER / data["folder"]),
                                            "mappings": str(TOOLS_CHARACTER / data["mappings"])}), encoding="utf-8")
                built = load(copy)
                self.assertEqual(built.folder, folder.resolve())
                rates = {plan.name: Fraction(json.loads(sidecar_path(folder / "assets" / f"{plan.file}_hevc.h265")
                                                        .read_text(encoding="utf-8"))["fps"]) for plan in ACTIONS}
                written = {name: (folder / name).read_text(encoding="utf-8") for name in ("mappings.json",
                                                                                          "character.json")}
                self.assertEqual(mappings_text(mappings(built, rates)), written["mappings.json"])
                self.assertEqual(json.dumps(built.character, ensure_ascii=False, indent=2) + "\n",
                                 written["character.json"])


if __name__ == "__main__":
    unittest.main(verbosity=2)

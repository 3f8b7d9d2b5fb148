"""scripts/check-character and scripts/preview-clip: the default character
passes, each kind of broken character gives its line and status 1, and a
preview shows exactly what the pet composes, over a chequered background."""

import json
from pathlib import Path
import shutil
import subprocess
import tempfile
import unittest

import repo
from pet_programs import WINDOW, decode_clip
from png import write_png

CHECK = repo.ROOT / "scripts" / "check-character"
PREVIEW = repo.ROOT / "scripts" / "preview-clip"
SQUARE, LIGHT, DARK = 10, 204, 153


def run(*args) -> subprocess.CompletedProcess:
    return subprocess.run([*map(str, args)], capture_output=True, text=True)


def character(d: Path, mappings, clips: dict[str, Path | bytes]) -> Path:
    (d / "assets").mkdir()
    for name, source in clips.items():
        target = d / "assets" / f"{name}_hevc.h265"
        if isinstance(source, bytes):
            target.write_bytes(source)
        else:
            shutil.copy(source, target)
    text = mappings if isinstance(mappings, str) else json.dumps(mappings)
    (d / "mappings.json").write_text(text, encoding="utf-8")
    return d


def ten_bit_clip(d: Path) -> Path:
    out = d / "deep.h265"
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                    "testsrc=size=64x32:rate=24:duration=0.25", "-pix_fmt", "yuv420p10le",
                    "-c:v", "libx265", "-x265-params", "log-level=error", "-f", "hevc", str(out)],
                   check=True)
    return out


STAND = repo.ASSETS / "stand_hevc.h265"
WAVE = repo.ASSETS / "wave_hevc.h265"
ROOT_ONLY = {"root_action": "stand", "actions": {"stand": {"file": "stand", "loop": True}}}


def with_actions(**actions):
    m = json.loads(json.dumps(ROOT_ONLY))
    m["actions"].update(actions)
    return m


class CheckCharacterTest(unittest.TestCase):
    def test_default_character_passes(self):
        done = run(CHECK)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertRegex(done.stdout.strip().splitlines()[-1],
                         r": 21 actions, 11 events, \d+ rules, 21 clips: 0 errors, 0 warnings$")

    def test_broken_characters(self):
        cases = [
            ("no mappings.json", None, {}, "error: 无法读取"),
            ("not JSON", '{"root_action": "stand",', {}, "error: 解析"),
            ("a missing clip", with_actions(wave={"file": "wave"}), {"stand": STAND},
             "error: action 'wave': 无法读取"),
            ("a clip that is not HEVC", with_actions(wave={"file": "wave"}),
             {"stand": STAND, "wave": b"\x00\x00\x01" + b"not a clip" * 50},
             "error: action 'wave': the clip decodes to no pictures"),
            ("a 10-bit clip", with_actions(wave={"file": "deep"}), {"stand": STAND, "deep": "10bit"},
             "error: action 'wave': the clip is 10-bit"),
            ("a walk shorter than its window", with_actions(go_left={"file": "wave", "walk": "left"}),
             {"stand": STAND, "wave": WAVE},
             "error: action 'go_left': 48 frames, but at 24 fps the window walks during frames 20-115; "
             "the walk would stop after 28 of 96 frames (make it at least 116 frames)"),
            ("a rule on nothing", {**ROOT_ONLY, "rules": [{"event": "e", "edge": "rising", "from": "stand",
                                                           "play": "stand"}]},
             {"stand": STAND}, "error: rule 0: event 'e' does not exist"),
        ]
        for label, mappings, clips, line in cases:
            with self.subTest(label), tempfile.TemporaryDirectory(prefix="check-character-") as tmp:
                d = Path(tmp)
                clips = {k: ten_bit_clip(d) if v == "10bit" else v for k, v in clips.items()}
                if mappings is None:
                    (d / "assets").mkdir()
                else:
                    character(d, mappings, clips)
                done = run(CHECK, d)
                self.assertEqual(done.returncode, 1, done.stdout)
                lines = done.stdout.splitlines()
                self.assertTrue(any(l.startswith(f"check-character: {line}") for l in lines), lines)

    def test_warnings_alone_pass(self):
        with tempfile.TemporaryDirectory(prefix="check-character-") as tmp:
            d = character(Path(tmp), with_actions(wave={"file": "wave", "loop": True, "next": "stand"}),
                          {"stand": STAND, "wave": WAVE})
            done = run(CHECK, d)
            self.assertEqual(done.returncode, 0, done.stdout)
            self.assertIn("check-character: warning: action 'wave': loops, so its next 'stand' is never used",
                          done.stdout)
            self.assertTrue(done.stdout.rstrip().endswith("2 actions, 0 events, 0 rules, 2 clips: 0 errors, 1 warning"))

    def test_clip_rates_from_the_converter(self):
        # convert-clip notes the rate beside the clip; the checker holds the
        # action's fps against it.
        with tempfile.TemporaryDirectory(prefix="check-character-") as tmp:
            d = Path(tmp)
            frames = d / "frames"
            frames.mkdir()
            for k in range(6):
                write_png(frames / f"f{k}.png", 32, 32, bytes((200, 40 * k, 40, 255 if k % 2 else 128)) * 1024)
            (d / "assets").mkdir()
            done = run(repo.CONVERT_CLIP, "--size", "32", "--fps", "12", "--out-dir", d / "assets", frames, "wave")
            self.assertEqual(done.returncode, 0, done.stderr)
            shutil.copy(STAND, d / "assets" / "stand_hevc.h265")
            cases = [
                ("fps forgotten", {}, None,
                 "check-character: warning: action 'wave': the clip was made at 12 fps (wave_hevc.h265.json), but "
                 "the action plays at 24 fps, so its 6 frames last 0.25 s instead of 0.5 s (give the action \"fps\": 12)"),
                ("fps given", {"fps": 12}, None, None),
                ("the sidecar of another clip", {"fps": 12}, '{"fps": 12, "frames": 48}',
                 "check-character: warning: action 'wave': wave_hevc.h265.json gives 48 frames, but the clip has 6, "
                 "so it was written for another clip (convert the clip again)"),
                ("a sidecar that is no JSON", {}, "{", "check-character: warning: action 'wave': cannot read "
                 "wave_hevc.h265.json: EOF while parsing an object at line 1 column 1; the rate the clip was made "
                 "at is not known"),
            ]
            sidecar = d / "assets" / "wave_hevc.h265.json"
            written = sidecar.read_text(encoding="utf-8")
            for label, extra, replaced, line in cases:
                with self.subTest(label):
                    sidecar.write_text(written if replaced is None else replaced, encoding="utf-8")
                    m = with_actions(wave={"file": "wave", **extra})
                    (d / "mappings.json").write_text(json.dumps(m), encoding="utf-8")
                    done = run(CHECK, d)
                    self.assertEqual(done.returncode, 0, done.stdout)
                    warnings = [l for l in done.stdout.splitlines() if ": warning: " in l]
                    self.assertEqual(warnings, [line] if line else [])

    def test_usage(self):
        done = run(CHECK, "a", "b")
        self.assertEqual(done.returncode, 2)
        self.assertIn("usage: scripts/check-character [DIR]", done.stderr)


def over_checker(window_bgra: bytes) -> bytes:
    """The expected preview picture: the pet's premultiplied window image over the checks."""
    out = bytearray(WINDOW * WINDOW * 3)
    for y in range(WINDOW):
        for x in range(WINDOW):
            ground = LIGHT if (x // SQUARE + y // SQUARE) % 2 == 0 else DARK
            b, g, r, a = window_bgra[(y * WINDOW + x) * 4:(y * WINDOW + x) * 4 + 4]
            keep = 255 - a
            o = (y * WINDOW + x) * 3
            out[o:o + 3] = bytes(c + (ground * keep + 127) // 255 for c in (r, g, b))
    return bytes(out)


def preview_frames(path: Path) -> list[bytes]:
    raw = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", str(path), "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "pipe:1"], capture_output=True, check=True).stdout
    size = WINDOW * WINDOW * 3
    return [raw[i:i + size] for i in range(0, len(raw), size)]


class PreviewClipTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="preview-clip-")
        cls.tmp = Path(cls._tmp.name)
        cls.pet = decode_clip(WAVE)

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    def test_apng_is_what_the_pet_shows(self):
        out = self.tmp / "wave.png"
        done = run(PREVIEW, "--fps", "12", WAVE, out)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(f"{len(self.pet)} frames at 12 fps", done.stdout)
        frames = preview_frames(out)
        self.assertEqual(len(frames), len(self.pet))
        for k in (0, len(self.pet) // 2, len(self.pet) - 1):
            self.assertEqual(frames[k], over_checker(self.pet[k].image), f"frame {k}")

    def test_gif_by_default_outside_assets(self):
        # Whatever lies in assets/ is installed with the character, so a preview
        # goes into previews/ of the character folder (or beside a loose clip).
        cases = [
            ("a clip in a character's assets", "critter/assets", "critter/assets/wave_hevc.h265", ".",
             "critter/previews/wave.gif"),
            ("the same, named from inside assets", "mint/assets", "wave_hevc.h265", "mint/assets",
             "mint/previews/wave.gif"),
            ("a loose clip", "loose", "loose/wave_hevc.h265", ".", "loose/previews/wave.gif"),
        ]
        for label, folder, clip, cwd, preview in cases:
            with self.subTest(label):
                (self.tmp / folder).mkdir(parents=True)
                shutil.copy(WAVE, self.tmp / folder / "wave_hevc.h265")
                done = subprocess.run([str(PREVIEW), clip], cwd=self.tmp / cwd, capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                written = (self.tmp / preview).resolve()
                self.assertEqual(done.stdout, f"{written}: {len(self.pet)} frames at 24 fps\n")
                if folder.endswith("assets"):
                    self.assertEqual(sorted(p.name for p in (self.tmp / folder).iterdir()), ["wave_hevc.h265"])
                frames = preview_frames(written)
                self.assertEqual(len(frames), len(self.pet))
                # A transparent corner shows the checks; the GIF palette keeps their greys.
                first = frames[0]
                self.assertEqual(first[0:3], bytes((LIGHT,) * 3))
                self.assertEqual(first[SQUARE * 3:SQUARE * 3 + 3], bytes((DARK,) * 3))

    def test_help(self):
        done = run(PREVIEW, "--help")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stdout.startswith("usage: scripts/preview-clip [--fps R] CLIP [OUT"), done.stdout)
        self.assertIn("previews/NAME.gif in the character folder", " ".join(done.stdout.split()))

    def test_refusals(self):
        garbage = self.tmp / "garbage_hevc.h265"
        garbage.write_bytes(b"nothing here")
        cases = [
            ("a missing clip", (self.tmp / "none_hevc.h265",), 1, "preview-clip: error: 无法读取"),
            ("no pictures", (garbage, self.tmp / "g.gif"), 1, "preview-clip: error: "),
            ("unknown kind of output", (WAVE, self.tmp / "wave.mp4"), 2, "give a name ending in .gif"),
            ("bad rate", ("--fps", "fast", WAVE), 2, "--fps fast"),
        ]
        for label, args, status, message in cases:
            with self.subTest(label):
                done = run(PREVIEW, *args)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(message, done.stderr)


if __name__ == "__main__":
    unittest.main()

"""The worked example of docs/characters.md, run as it stands: a walk cycle of
the default character's frames, exported as an artist would, made into a
character that check-character passes."""

from pathlib import Path
import re
import subprocess
import tempfile
import unittest

import repo
from pet_programs import WINDOW, compose_rgba, decode_clip

from character.catalogue import by_name
from character.render import SIZE, render

CYCLE = range(20, 44)   # 24 frames of the default left walk, inside its window
DOC = repo.ROOT / "docs" / "characters.md"


def example_block(after: str, language: str = "") -> str:
    """The first fenced block after the given text in the worked example."""
    text = DOC.read_text(encoding="utf-8")
    start = text.index("## Worked example: a walk cycle")
    at = text.index(after, start)
    m = re.compile(rf"```{language}\n(.*?)```", re.S).search(text, at)
    return m.group(1)


def straight(surface) -> bytes:
    """A cairo ARGB32 surface as straight RGBA, the way write_to_png stores it."""
    surface.flush()
    data = bytes(surface.get_data())
    out = bytearray(len(data))
    for o in range(0, len(data), 4):
        b, g, r, a = data[o:o + 4]
        if a:
            out[o:o + 4] = bytes(((r * 255 + a // 2) // a, (g * 255 + a // 2) // a, (b * 255 + a // 2) // a, a))
    return bytes(out)


def distance(a: bytes, b: bytes) -> float:
    return sum(abs(x - y) for x, y in zip(a[::7], b[::7])) / len(a[::7])


class WorkedExampleTest(unittest.TestCase):
    def test_walk_cycle_becomes_a_character(self):
        with tempfile.TemporaryDirectory(prefix="worked-example-") as tmp:
            home = Path(tmp)
            walk = home / "critter" / "walk"
            walk.mkdir(parents=True)
            plan = by_name("go_left")
            sources = []
            for n, t in enumerate(CYCLE, start=1):
                surface = render(plan.pose(t))
                surface.write_to_png(str(walk / f"walk-{n}.png"))
                sources.append(straight(surface))

            commands = [line for line in example_block("one step cycle facing").splitlines() if line]
            printed = []
            for line in commands:
                with self.subTest(line):
                    args = line.replace("~", str(home)).split()
                    program = repo.ROOT / args[0] if args[0].startswith("scripts/") else args[0]
                    done = subprocess.run([str(program), *args[1:]], capture_output=True, text=True)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertNotIn("warning", done.stderr)
                    printed.append(done.stdout.strip())
            shown = example_block("walks for\nits whole window").strip()
            self.assertIn(shown.replace("~", str(home)), printed)
            done_left = home / "critter" / "assets" / "go_left_hevc.h265"

            (home / "critter" / "mappings.json").write_text(example_block("With this", "json"))
            check = subprocess.run([str(repo.ROOT / "scripts" / "check-character"), str(home / "critter")],
                                   capture_output=True, text=True)
            self.assertEqual(check.returncode, 0, check.stdout)
            shown = example_block("check it and look").splitlines()
            self.assertEqual(check.stdout.strip().split(": ", 1)[1], shown[1].split(": ", 1)[1])
            # The preview goes where the page says, outside assets/.
            preview = subprocess.run([str(repo.ROOT / "scripts" / "preview-clip"),
                                      shown[2].split()[-1].replace("~", str(home))], capture_output=True, text=True)
            self.assertEqual(preview.returncode, 0, preview.stderr)
            self.assertEqual(preview.stdout.strip(), shown[3].replace("/home/you", str(Path(home).resolve())))

            # The clip plays the cycle in the artist's order, five times over.
            frames = decode_clip(done_left)
            self.assertEqual(len(frames), 5 * len(CYCLE))
            expected = [compose_rgba(s, SIZE, SIZE) for s in sources]
            for k in (0, 1, 9, 10, 23, 24, 119):
                got = frames[k].image
                nearest = min(range(len(expected)), key=lambda i: distance(got, expected[i]))
                self.assertEqual(nearest, k % len(CYCLE), f"clip frame {k}")
            self.assertEqual(len(frames[0].image), WINDOW * WINDOW * 4)

    def test_without_repeats_the_documented_warning(self):
        documented = re.search(r"warned \(`(.*?); \.\.\.`\)", DOC.read_text(encoding="utf-8"), re.S).group(1)
        with tempfile.TemporaryDirectory(prefix="worked-example-") as tmp:
            walk = Path(tmp) / "walk"
            walk.mkdir()
            plan = by_name("go_left")
            for n, t in enumerate(CYCLE, start=1):
                render(plan.pose(t)).write_to_png(str(walk / f"walk-{n}.png"))
            done = subprocess.run([str(repo.CONVERT_CLIP), "--out-dir", tmp, str(walk), "go_left"],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn(" ".join(documented.split()), done.stderr)


if __name__ == "__main__":
    unittest.main()

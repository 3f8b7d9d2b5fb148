"""scripts/pack-character: the built-in penguin packs into exactly the folder's
own files, the same bytes every time; a character the checker refuses is not
packed at all."""

import json
from pathlib import Path
import shutil
import subprocess
import tempfile
import unittest
import zipfile

import repo

PACK = repo.ROOT / "scripts" / "pack-character"
PENGUIN = repo.ROOT / "characters" / "penguin"


def run(*args) -> subprocess.CompletedProcess:
    return subprocess.run([*map(str, args)], capture_output=True, text=True)


class PackCharacter(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="pack-character-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_the_penguin_packs_into_its_own_files_the_same_every_time(self):
        first, second = self.tmp / "a.kirrin", self.tmp / "b.kirrin"
        for out in (first, second):
            done = run(PACK, PENGUIN, out)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(first.read_bytes(), second.read_bytes())
        clips = sorted("assets/" + p.name for p in (PENGUIN / "assets").glob("*_hevc.h265"))
        with zipfile.ZipFile(first) as z:
            self.assertEqual(z.namelist(),
                             ["assets/", "character.json", "mappings.json", "preview.png", *clips])
            for name in z.namelist()[1:]:
                self.assertEqual(z.read(name), (PENGUIN / name).read_bytes(), name)

    def test_a_character_with_an_error_is_not_packed(self):
        folder = self.tmp / "broken"
        shutil.copytree(PENGUIN, folder)
        mappings = json.loads((folder / "mappings.json").read_text(encoding="utf-8"))
        mappings["actions"]["stand"]["next"] = "nowhere"
        mappings["actions"]["stand"]["loop"] = False
        (folder / "mappings.json").write_text(json.dumps(mappings), encoding="utf-8")
        done = run(PACK, folder)
        self.assertEqual(done.returncode, 1)
        self.assertIn("next 'nowhere' is not an action", done.stdout)
        self.assertIn("pack-character: ", done.stderr)
        self.assertFalse((self.tmp / "broken.kirrin").exists())


if __name__ == "__main__":
    unittest.main(verbosity=2)

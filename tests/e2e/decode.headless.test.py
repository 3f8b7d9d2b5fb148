#!/usr/bin/python3
"""libde265.dll, as built for Windows, decodes every test clip under Wine exactly as
ffmpeg's own decoder does, driven the way the pet drives it (decode_dump)."""

import json
import re
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402

CLIPS = ("closed_gop", "open_gop")


def differences(got, want, frame_bytes):
    """The pictures that differ, in words; empty when the two agree byte for byte."""
    out = []
    for i in range(min(len(got), len(want)) // frame_bytes):
        a = got[i * frame_bytes:(i + 1) * frame_bytes]
        b = want[i * frame_bytes:(i + 1) * frame_bytes]
        if a != b:
            out.append("picture %d: %d bytes differ" % (i, sum(x != y for x, y in zip(a, b))))
    return "; ".join(out)


class DecodeUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.session()
        cls.program = Path(harness.win_build_dir()) / "tests" / "e2e" / "programs" / "decode_dump.exe"
        cls.clips = Path(harness.build_dir()) / "clips"

    def test_every_clip_matches_ffmpeg(self):
        self.assertTrue(self.program.is_file(), "%s is not built" % self.program)
        self.assertTrue((self.program.parent / "libde265.dll").is_file(), "no libde265.dll beside it")
        for name in CLIPS:
            with self.subTest(clip=name):
                self.check_clip(name)

    def check_clip(self, name):
        info = json.loads((self.clips / (name + ".json")).read_text())
        reference = (self.clips / (name + ".yuv")).read_bytes()
        w, h = info["width"], info["height"]
        frame_bytes = w * h + 2 * (w // 2) * (h // 2)
        self.assertEqual(len(reference), info["frames"] * frame_bytes)

        with tempfile.TemporaryDirectory(prefix="kirrin-decode-") as tmp:
            output = Path(tmp) / (name + ".yuv")
            r = self.session.run(self.program,
                                 args=[self.session.win_path(self.clips / (name + ".h265")),
                                       self.session.win_path(output)],
                                 timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            got = output.read_bytes()

        m = re.fullmatch(r"(\d+) pictures of (\d+)x(\d+)\s*", r.stdout)
        self.assertIsNotNone(m, r.stdout)
        self.assertEqual(tuple(int(g) for g in m.groups()), (info["frames"], w, h))
        self.assertEqual(len(got), len(reference))
        self.assertEqual(differences(got, reference, frame_bytes), "")


if __name__ == "__main__":
    unittest.main(verbosity=2)

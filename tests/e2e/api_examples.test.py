#!/usr/bin/python3
"""The examples of docs/control-api.md, run as written against the default
character (without its boredom, so that nothing changes by itself while they
run): each "sh example" block's commands print what the comments under them say,
and each "python example" and "js example" prints the "text" block after it."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import api_support as api  # noqa: E402
import harness  # noqa: E402
import pet_support as ps  # noqa: E402

DOC = harness.source_dir() / "docs" / "control-api.md"
FENCE = re.compile(r"^```([^\n]*)\n(.*?)^```\n", re.M | re.S)


def blocks():
    """(info string, text) of every fenced block, in order."""
    return [(m.group(1).strip(), m.group(2)) for m in FENCE.finditer(DOC.read_text(encoding="utf-8"))]


def shell_steps(text):
    """(command, expected output as a regular expression) of each paragraph of a
    shell example: comments before the command describe it, those after it are its
    output, where "# ..." stands for any lines."""
    steps = []
    for paragraph in text.strip().split("\n\n"):
        lines = paragraph.splitlines()
        while lines and lines[0].startswith("#"):
            lines.pop(0)
        command, expected = lines[0], [line[2:] if line.startswith("# ") else line[1:] for line in lines[1:]]
        pattern = "\n".join(r"[\s\S]*" if line == "..." else re.escape(line) for line in expected)
        steps.append((command, pattern))
    return steps


class ControlApiExamples(ps.PetTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.version = (harness.dist_dir() / "version").read_text(encoding="utf-8").strip()
        cls.node = shutil.which("node")

    def start_default_pet(self):
        mappings = ps.daytime_mappings()
        mappings["rules"] = [r for r in mappings["rules"] if r["event"] != "bored"]
        clips = {p.name[:-len("_hevc.h265")]: p.read_bytes()
                 for p in (harness.dist_dir() / "assets").glob("*_hevc.h265")}
        home = self.home(mappings, clips)
        shutil.copy2(harness.dist_dir() / "version", home / "version")
        return api.start_api_pet(self.s, home, self)

    def test_the_documented_examples_print_what_the_document_says(self):
        found = blocks()
        kinds = [info for info, _ in found if info.endswith(" example")]
        self.assertEqual(sorted(set(kinds)), ["js example", "python example", "sh example"])
        for i, (info, text) in enumerate(found):
            if not info.endswith(" example"):
                continue
            with self.subTest(block=i, kind=info):
                pet = self.start_default_pet()
                # The first answer of a fresh prefix can be slow on a loaded machine; the
                # examples' own time-outs are an integrator's, not a test's.
                api.call("/api/status")
                try:
                    if info == "sh example":
                        self.run_shell(text)
                    else:
                        expected = found[i + 1]
                        self.assertEqual(expected[0], "text", "a program example is followed by its output")
                        printed = self.run_program(info, text)
                        if printed != expected[1]:
                            print(f"{info} printed\n{printed}", file=sys.stderr, flush=True)
                        self.assertEqual(printed, expected[1])
                finally:
                    pet.program.stop()

    def run_shell(self, text):
        for command, pattern in shell_steps(text):
            done = subprocess.run(["bash", "-c", command], capture_output=True, timeout=api.ANSWER_TIMEOUT,
                                  check=False)
            out = done.stdout.decode("utf-8").replace("\r\n", "\n").rstrip("\n")
            pattern = pattern.replace(re.escape("<version>"), re.escape(self.version)).rstrip("\n")
            if not re.fullmatch(pattern, out):
                print(f"{command}\nprinted {out!r}", file=sys.stderr, flush=True)
            self.assertRegex(out, "^" + pattern + "$", command)

    def run_program(self, info, text):
        with tempfile.TemporaryDirectory(prefix="kirrin-example-") as tmp:
            if info == "python example":
                command = ["/usr/bin/python3", "-c", text]
            else:
                if self.node is None:
                    self.fail("node is not installed (scripts/setup installs it)")
                script = Path(tmp) / "pet.mjs"
                script.write_text(text, encoding="utf-8")
                # What npm would install beside the script: the packages of package-lock.json.
                (Path(tmp) / "node_modules").symlink_to(harness.source_dir() / "node_modules")
                command = [self.node, str(script)]
            done = subprocess.run(command, capture_output=True, timeout=api.ANSWER_TIMEOUT, check=False,
                                  cwd=tmp, env={**os.environ, "PYTHONDONTWRITEBYTECODE": "1"})
            out, err = done.stdout.decode("utf-8"), done.stderr.decode("utf-8", "replace")
            if done.returncode != 0:
                # Said at once: under a loaded machine's time limit a later failure may cut the report short.
                print(f"{info} ended with {done.returncode}\n{out}\n{err}", file=sys.stderr, flush=True)
            self.assertEqual(done.returncode, 0, err)
            return out


if __name__ == "__main__":
    unittest.main(verbosity=2)

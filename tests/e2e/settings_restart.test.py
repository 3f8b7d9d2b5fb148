#!/usr/bin/python3
"""restart_pet under Wine, through settings_commands (the real dispatch and process
code) placed beside an installed pet: the pet of that folder is stopped and comes
back as a new process, a pet running from another folder is left alone, and with
no pet running one is started. The other folder's pet is started with a clip
argument, as an artist's look at a clip: a second pet without one would only
bring the first back."""

import json
import shutil
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import pet_support as ps  # noqa: E402


class RestartPet(ps.PetTest):
    def setUp(self):
        super().setUp()
        clip = {"idle": ps.Clip(body=(40, 200, 80))}
        # The installation folder's name has a blank and Chinese characters.
        self.installed = ps.pet_home(self.tmp, ps.idle_mappings(), clip, name=f"岚汐 Kirrin {self.id()[-8:]}")
        self.other = self.home(ps.idle_mappings(), clip)
        self.commands = self.installed / "settings_commands.exe"
        shutil.copy(harness.program("settings_commands"), self.commands)
        self.addCleanup(self.stop_pets)

    def stop_pets(self):
        for home in (self.installed, self.other):
            for w in ps.pet_windows(self.s, home):
                self.s.kill_windows_process(w["pid"])

    def start_other(self):
        return self.start(self.other, args=[self.s.win_path(self.other / "assets" / "idle_hevc.h265")]).window

    def restart(self):
        r = self.s.run(self.commands, ["restart_pet"], cwd=self.other, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return json.loads(r.stdout)

    def wait_for_pet(self, home, not_pid=None, visible=False):
        """The window of a pet of home whose process is not not_pid (and, if asked,
        once it is shown: a new window is listed a moment before it is)."""
        def look():
            found = [w for w in ps.pet_windows(self.s, home)
                     if w["pid"] != not_pid and (w["visible"] or not visible)]
            return found[0] if found else None
        return harness.wait_until(look, 20, f"a {'visible ' if visible else ''}pet of {home.name} "
                                  f"(not process {not_pid})", 0.1)

    def test_the_installed_pet_comes_back_and_the_other_is_left_alone(self):
        before = self.start(self.installed).window
        other = self.start_other()

        self.assertIs(self.restart(), True)
        self.s.wait_window_gone(before["hwnd"], timeout=20)
        after = self.wait_for_pet(self.installed, not_pid=before["pid"])
        self.assertTrue(after["visible"])
        # Only one pet of the installation folder, and the other pet untouched.
        self.assertEqual([w["pid"] for w in ps.pet_windows(self.s, self.installed)], [after["pid"]])
        self.assertEqual([(w["hwnd"], w["pid"]) for w in ps.pet_windows(self.s, self.other)],
                         [(other["hwnd"], other["pid"])])

        # A second restart replaces the pet the first one started.
        self.assertIs(self.restart(), True)
        self.s.wait_window_gone(after["hwnd"], timeout=20)
        again = self.wait_for_pet(self.installed, not_pid=after["pid"])
        self.assertEqual([w["pid"] for w in ps.pet_windows(self.s, self.installed)], [again["pid"]])
        self.assertEqual([w["pid"] for w in ps.pet_windows(self.s, self.other)], [other["pid"]])

    def test_with_no_pet_running_the_pet_is_started(self):
        other = self.start_other()
        self.assertIs(self.restart(), False)
        # It shows its window: a pet started without a console, not a hidden one.
        self.wait_for_pet(self.installed, visible=True)
        self.assertEqual([w["pid"] for w in ps.pet_windows(self.s, self.other)], [other["pid"]])


if __name__ == "__main__":
    unittest.main(verbosity=2)

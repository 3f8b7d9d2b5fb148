#!/usr/bin/python3
"""The settings window's shell under Wine while run_update watches a slow upgrade
program: settings_loop (the real shell, bridge and process code over a plain
Win32 message loop, as Wine has no WebView2) calls run_update at once, and a copy
of it as upgrade.exe waits for the test's word. Meanwhile the window still takes
messages: it closes when asked, and the program ends with the watch still on;
or, once the upgrade program has refused, its line is answered on the window."""

import json
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402

TITLE = "Kirrin 桌宠设置"
REFUSAL = "升级失败：测试中的拒绝"


class SettingsLoop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = harness.session()

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def setUp(self):
        root = Path(tempfile.mkdtemp(prefix="kirrin-settings-loop-"))
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        self.home = root / "岚汐 设置"
        self.home.mkdir()
        self.exe = self.home / "settings_loop.exe"
        shutil.copy(harness.program("settings_loop"), self.exe)
        shutil.copy(harness.program("settings_loop"), self.home / "upgrade.exe")
        # Whatever happens, the upgrade program is let go.
        self.addCleanup(self.let_upgrade_go)

    def let_upgrade_go(self):
        (self.home / "upgrade_go").touch()

    def start_watching(self):
        """The program, once its window is up and the upgrade program is being watched."""
        program = self.s.start(self.exe, cwd=self.home)
        self.addCleanup(program.stop)
        window = self.s.find_window(title=TITLE, exe="settings_loop.exe", timeout=30)
        harness.wait_until(lambda: (self.home / "upgrade_started").exists(), 30, "the upgrade program to start")
        harness.wait_until(lambda: "invoked\n" in program.output_so_far()[0], 30, "the call to come back")
        return program, window

    def test_the_window_closes_while_the_upgrade_program_is_watched(self):
        program, window = self.start_watching()
        self.s.probe("close", str(window["hwnd"]))
        # A window thread waiting on the watch would take no message until the
        # upgrade program ends, which it does only when told.
        self.assertEqual(program.wait(timeout=30), 0, program.stderr)
        self.assertFalse((self.home / "upgrade_go").exists())
        self.assertEqual(program.stdout, "invoked\nclosed\n")

    def test_the_refusal_is_answered_on_the_window_once_the_upgrade_program_ends(self):
        program, _ = self.start_watching()
        self.assertTrue(program.running)
        self.let_upgrade_go()
        self.assertEqual(program.wait(timeout=60), 0, program.stderr)
        lines = program.stdout.splitlines()
        self.assertEqual(lines[0], "invoked")
        self.assertEqual(lines[-1], "closed")
        self.assertEqual(len(lines), 3, lines)
        prefix = "returned 1 "
        self.assertTrue(lines[1].startswith(prefix), lines)
        self.assertEqual(json.loads(lines[1][len(prefix):]),
                         {"ok": True, "value": {"success": False, "message": REFUSAL}})


if __name__ == "__main__":
    unittest.main(verbosity=2)

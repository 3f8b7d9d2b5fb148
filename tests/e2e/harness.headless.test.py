#!/usr/bin/python3
"""The harness's own rules that decide what a test may kill: Wine's services,
which serve the whole prefix, are never a program's own, even in the milliseconds
while they start and still carry the loader's command line."""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402

EXPLORER = "C:\\windows\\system32\\explorer.exe"


class WineServices(unittest.TestCase):
    def test_a_process_is_known_by_the_program_it_runs_at_every_stage_of_its_start(self):
        # Command lines as /proc shows them, seen while Wine starts its desktop
        # process on behalf of a test program, and while it starts ours.
        cases = [
            ("the desktop, still in the loader", ["/usr/lib/wine/wine64", EXPLORER, "/desktop"], EXPLORER),
            ("the desktop, started", [EXPLORER, "/desktop"], EXPLORER),
            ("ours, in Debian's wine script", ["/bin/sh", "/usr/bin/wine", "/x/probe.exe", "windows"], "/bin/sh"),
            ("ours, in the loader", ["/usr/lib/wine/wine64", "/x/probe.exe", "windows"], "/x/probe.exe"),
            ("ours, started", ["/x/probe.exe", "windows"], "/x/probe.exe"),
            ("a loader without a program", ["/usr/lib/wine/wine64"], "/usr/lib/wine/wine64"),
        ]
        for name, argv, program in cases:
            with self.subTest(name):
                self.assertEqual(harness._windows_program(argv), program)

    def test_a_starting_service_is_left_alone_and_a_starting_program_is_not(self):
        # A host process whose command line is the loader's, naming explorer or a
        # program of ours: Python, called by the loader's name (exec -a), runs a
        # script whose file name is that Windows path (backslashes and all).
        scripts = Path(tempfile.mkdtemp(prefix="kirrin-harness-"))
        self.addCleanup(shutil.rmtree, scripts, ignore_errors=True)

        def started(argv):
            (scripts / argv[1]).write_text("import time\ntime.sleep(30)\n")
            p = subprocess.Popen(["bash", "-c", f'exec -a "$0" {sys.executable} "$@"', *argv], cwd=scripts)
            self.addCleanup(p.kill)
            harness.wait_until(lambda: harness._proc_entries(p.pid, "cmdline")[:3] == [a.encode() for a in argv],
                               5, f"the command line {argv}")
            return p.pid

        service = started(["/usr/lib/wine/wine64", EXPLORER, "/desktop"])
        ours = started(["/usr/lib/wine/wine64", "probe.exe", "windows"])
        self.assertTrue(harness._is_wine_service(service))
        self.assertFalse(harness._is_wine_service(ours))


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""The scripts' own words: --help says what a script is and starts nothing;
scripts/run's test for a compositing manager on an X display."""

import ctypes
import os
from pathlib import Path
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import repo

sys.path.insert(0, str(repo.ROOT / "scripts" / "lib"))
import compositor  # noqa: E402

SCRIPTS = repo.ROOT / "scripts"


def run(*args, cwd=None) -> subprocess.CompletedProcess:
    return subprocess.run([*map(str, args)], capture_output=True, text=True, cwd=cwd, timeout=60)


def words(text: str) -> str:
    return " ".join(text.split())


class HelpTest(unittest.TestCase):
    def test_run_prints_help_and_starts_nothing(self):
        # A copy of scripts/run in a tree whose setup step only leaves a mark:
        # a run that went past its arguments would leave it.
        with tempfile.TemporaryDirectory(prefix="script-usage-") as tmp:
            tree = Path(tmp)
            (tree / "scripts").mkdir()
            shutil.copy(SCRIPTS / "run", tree / "scripts" / "run")
            setup = tree / "scripts" / "setup"
            setup.write_text("#!/bin/sh\ntouch \"$(dirname \"$0\")/../started\"\nexit 1\n")
            setup.chmod(0o755)
            cases = [
                (("--help",), 0, "stdout", "usage: scripts/run [--help]"),
                (("-h",), 0, "stdout", "usage: scripts/run [--help]"),
                (("--fps", "12"), 2, "stderr", "usage: scripts/run [--help]"),
            ]
            for args, status, stream, start in cases:
                with self.subTest(args):
                    done = run(tree / "scripts" / "run", *args)
                    self.assertEqual(done.returncode, status, done.stderr)
                    self.assertTrue(getattr(done, stream).startswith(start), getattr(done, stream))
                    self.assertFalse((tree / "started").exists())
                    self.assertFalse((tree / "build").exists())
            text = words(run(tree / "scripts" / "run", "--help").stdout)
            self.assertIn("On a display without a compositing manager (a virtual display never has one) "
                          "Wine draws the pet's partly transparent pixels over black", text)
            self.assertIn("scripts/preview-clip shows a clip as Windows does", text)

    def test_make_character_says_it_draws_the_default_character(self):
        done = run(SCRIPTS / "make-character", "--help")
        self.assertEqual(done.returncode, 0, done.stderr)
        text = words(done.stdout)
        self.assertTrue(text.startswith("usage: scripts/make-character"), text)
        self.assertIn("Draws the frames of Kirrin's own default character", text)
        self.assertIn("This is not the tool for a character of your own: scripts/convert-clip", text)

    def assert_usage_makes_nothing(self, script, cases, usage, described):
        """Each of cases (arguments, exit status, stream) prints the usage line on
        that stream and leaves the working folder empty; --help describes the script."""
        with tempfile.TemporaryDirectory(prefix="script-usage-") as tmp:
            for args, status, stream in cases(tmp):
                with self.subTest(args):
                    done = run(SCRIPTS / script, *args, cwd=tmp)
                    self.assertEqual(done.returncode, status, done.stderr)
                    self.assertTrue(getattr(done, stream).startswith(usage), getattr(done, stream))
                    self.assertEqual(list(Path(tmp).iterdir()), [])
            self.assertIn(described, words(run(SCRIPTS / script, "--help").stdout))

    def test_pack_character_help_packs_nothing(self):
        self.assert_usage_makes_nothing(
            "pack-character",
            lambda tmp: ((("--help",), 0, "stdout"), (("-h",), 0, "stdout"), (("--fast", tmp), 2, "stderr"),
                         ((), 2, "stderr")),
            "usage: scripts/pack-character DIR", "Checks the character in DIR with scripts/check-character")

    def test_build_character_help_builds_nothing(self):
        self.assert_usage_makes_nothing(
            "build-character",
            lambda tmp: ((("--help",), 0, "stdout"), (("--fast", "x.json"), 2, "stderr"), ((), 2, "stderr")),
            "usage: scripts/build-character", "Builds a whole character folder from its project file")

    def test_check_character_help(self):
        done = run(SCRIPTS / "check-character", "--help")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stdout.startswith("usage: scripts/check-character [DIR]"), done.stdout)
        self.assertIn("numbered from 0, as the settings program's 行为 page", words(done.stdout))


class Xlib:
    """Just enough of libX11 to own a selection, as a compositing manager does."""

    def __init__(self):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XRootWindow.restype = ctypes.c_ulong
        self.lib.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.lib.XCreateSimpleWindow.restype = ctypes.c_ulong
        self.lib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
            [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
        self.lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    def own(self, display: str, screen: int):
        """Opens a connection that owns _NET_WM_CM_S<screen>; closing it gives the selection up."""
        connection = self.lib.XOpenDisplay(display.encode())
        assert connection, display
        window = self.lib.XCreateSimpleWindow(connection, self.lib.XRootWindow(connection, screen),
                                              0, 0, 1, 1, 0, 0, 0)
        atom = self.lib.XInternAtom(connection, compositor.selection_name(screen).encode(), 0)
        self.lib.XSetSelectionOwner(connection, atom, window, 0)
        self.lib.XSync(connection, 0)
        return connection

    def close(self, connection) -> None:
        self.lib.XCloseDisplay(connection)


class CompositorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A display of our own with two screens, on a number from 400 up: not :0
        # and the first few, which -displayfd picks and on which a client was seen
        # here to fail to connect to a server that had just named itself ready.
        for n in range(400, 500):
            if Path(f"/tmp/.X{n}-lock").exists() or Path(f"/tmp/.X11-unix/X{n}").exists():
                continue
            cls.xvfb = subprocess.Popen(["Xvfb", f":{n}", "-nolisten", "tcp",
                                         "-screen", "0", "320x240x24", "-screen", "1", "320x240x24"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            cls.display = f":{n}"
            deadline = time.monotonic() + 15
            while cls.xvfb.poll() is None and time.monotonic() < deadline:
                if subprocess.run(["xdpyinfo"], env={**os.environ, "DISPLAY": cls.display},
                                  capture_output=True).returncode == 0:
                    return
                time.sleep(0.05)
            if cls.xvfb.poll() is None:
                cls.xvfb.terminate()
                raise AssertionError(f"Xvfb {cls.display} did not become ready")
            # Lost a race for this number: try the next one.
        raise AssertionError("no free X display between :400 and :499")

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.terminate()
        cls.xvfb.wait(timeout=30)

    def test_the_selection_of_the_display_screen(self):
        xlib = Xlib()
        self.assertIs(compositor.has_compositor(f"{self.display}.0"), False)
        owner = xlib.own(self.display, 0)
        try:
            self.assertIs(compositor.has_compositor(f"{self.display}.0"), True)
            self.assertIs(compositor.has_compositor(self.display), True)
            # Another screen has a selection of its own.
            self.assertIs(compositor.has_compositor(f"{self.display}.1"), False)
        finally:
            xlib.close(owner)
        self.assertIs(compositor.has_compositor(f"{self.display}.0"), False)

    def test_as_a_program(self):
        cases = [(self.display, "no"), (":0.9", "unknown"), ("", "unknown")]
        for display, answer in cases:
            with self.subTest(display=display):
                env = {**os.environ, "DISPLAY": display}
                done = subprocess.run(["/usr/bin/python3", str(SCRIPTS / "lib" / "compositor.py")], env=env,
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual((done.returncode, done.stdout), (0, f"{answer}\n"), done.stderr)


if __name__ == "__main__":
    unittest.main()

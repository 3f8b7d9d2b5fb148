"""The settings window itself on Linux: settings_shell over libwebview-x64.so
(GTK 4, WebKitGTK 6.0) on a virtual display of its own, with the backend's system
calls answered by the host build's test doubles. Its calls go through the real
bindings of the web-view library: the pages' buttons reach the command dispatch
and the window."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

WIDTH, HEIGHT = 860, 560
TITLE = "Kirrin 桌宠设置"

ACCENT = (0x1A, 0x4F, 0x8B)
BORDER = (0xDD, 0xE4, 0xEE)
SIDE = (0xF4, 0xF7, 0xFB)
WHITE = (0xFF, 0xFF, 0xFF)
RESULT_OK = (0x1E, 0x8E, 0x4F)
RESULT_ERROR = (0xC0, 0x39, 0x2B)
SWITCH_OFF = (0xC6, 0xD2, 0xE2)
ACCENT_HOVER = (0x2A, 0x63, 0xA8)


def wait_until(condition, timeout, what, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


class Display:
    """An Xvfb server on a free display number from 300 up. Not :0 and the first
    few, which -displayfd would pick: WebKit's web process was seen to fail on
    ":0" with "cannot open display" in its sandbox, on a display that worked."""

    def __init__(self):
        for n in range(300, 400):
            if Path(f"/tmp/.X{n}-lock").exists() or Path(f"/tmp/.X11-unix/X{n}").exists():
                continue
            self.server = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.name = f":{n}"
            socket_path = Path(f"/tmp/.X11-unix/X{n}")
            deadline = time.monotonic() + 15
            while self.server.poll() is None and time.monotonic() < deadline:
                if socket_path.exists() and subprocess.run(["xdpyinfo"], env=self.env(),
                                                           capture_output=True).returncode == 0:
                    return
                time.sleep(0.05)
            if self.server.poll() is None:
                self.close()
                raise AssertionError(f"Xvfb {self.name} did not become ready")
            # Lost a race for this number: the next one.
        raise AssertionError("no free X display between :300 and :399")

    def env(self):
        return {**os.environ, "DISPLAY": self.name}

    def run(self, *command):
        try:
            done = subprocess.run(command, env=self.env(), capture_output=True, text=True, timeout=30)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{command[0]} got no answer from the X server {self.name} within 30 s") from None
        if done.returncode != 0:
            raise AssertionError(f"{command[0]} failed: {done.stderr.strip()}")
        return done.stdout

    def close(self):
        self.server.terminate()
        self.server.wait(10)


class Picture:
    def __init__(self, path):
        pam = subprocess.run(["convert", str(path), "-depth", "8", "rgb:-"], capture_output=True, check=True)
        self.data = pam.stdout

    def pixel(self, x, y):
        at = (y * WIDTH + x) * 3
        return tuple(self.data[at:at + 3])

    def count(self, colour, left, top, right, bottom, tolerance=24):
        """Pixels within tolerance of colour in each channel (text is anti-aliased)."""
        def near(p):
            return all(abs(a - b) <= tolerance for a, b in zip(p, colour))
        return sum(near(self.pixel(x, y)) for y in range(top, bottom) for x in range(left, right))


class LinuxShellTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.shell_path = os.environ.get("KIRRIN_SETTINGS_SHELL")
        if not cls.shell_path:
            raise unittest.SkipTest("KIRRIN_SETTINGS_SHELL is not set: run through ctest")
        cls.output_dir = Path(os.environ.get("KIRRIN_UI_OUTPUT_DIR", "."))

    def setUp(self):
        # A display of its own for each test: whatever a shell left the server
        # doing (on a loaded machine it once stopped answering) ends with it.
        self.display = Display()
        self.addCleanup(self.display.close)
        home = Path(tempfile.mkdtemp(prefix="kirrin-shell-"))
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        # WebKit keeps its caches and data under the user's directories.
        env = {**self.display.env(), "HOME": str(home), "XDG_CACHE_HOME": str(home / "cache"),
               "XDG_DATA_HOME": str(home / "data"), "XDG_CONFIG_HOME": str(home / "config")}
        # A file, not a pipe: nobody reads the shell's output while it runs.
        self.shell_log = home / "shell.log"
        with open(self.shell_log, "wb") as log:
            self.shell = subprocess.Popen([self.shell_path], env=env, stdout=log, stderr=subprocess.STDOUT)
        self.addCleanup(self.stop_shell)
        self.window = wait_until(self.find_window, 30, f"a window titled {TITLE!r}", 0.2)
        # GTK makes the window 1 x 1 first and gives it its size when it maps it.
        wait_until(lambda: self.geometry()[2:] != (1, 1), 30, "the window to be given its size", 0.2)

    def stop_shell(self):
        if self.shell.poll() is None:
            self.shell.kill()
        self.shell.wait(10)

    def shell_report(self):
        """What the shell did, for failure messages: a window that vanished is most
        often a shell that ended."""
        status = self.shell.poll()
        state = "still running" if status is None else f"ended with status {status}"
        said = self.shell_log.read_bytes().decode(errors="replace").strip()
        return f"settings_shell {state}; its output: {said or '(none)'}"

    def on_display(self, *command):
        try:
            return self.display.run(*command)
        except AssertionError as e:
            raise AssertionError(f"{e}\n{self.shell_report()}") from None

    def find_window(self):
        if self.shell.poll() is not None:
            raise AssertionError(self.shell_report())
        found = subprocess.run(["xdotool", "search", "--name", f"^{TITLE}$"], env=self.display.env(),
                               capture_output=True, text=True)
        return found.stdout.split()[0] if found.returncode == 0 and found.stdout.split() else None

    def geometry(self):
        info = self.on_display("xwininfo", "-id", self.window)
        fields = dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line)
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))

    def grab(self, name):
        left, top, _, _ = self.geometry()
        path = self.output_dir / name
        self.on_display("import", "-window", "root", "-crop", f"{WIDTH}x{HEIGHT}+{left}+{top}", "+repage",
                         str(path))
        return Picture(path)

    def settled(self, name, condition, what):
        """A screenshot once condition(picture) holds (the page draws asynchronously)."""
        try:
            return wait_until(lambda: (lambda p: p if condition(p) else None)(self.grab(name)), 15, what, 0.3)
        except AssertionError as e:
            raise AssertionError(f"{e}\n{self.shell_report()}") from None

    def click(self, x, y):
        left, top, _, _ = self.geometry()
        self.on_display("xdotool", "mousemove", str(left + x), str(top + y), "click", "1")

    def test_window_shows_the_pages_without_a_system_frame(self):
        self.assertEqual(self.geometry()[2:], (WIDTH, HEIGHT))
        hints = self.on_display("xprop", "-id", self.window, "_MOTIF_WM_HINTS")
        # flags, functions, decorations, ...: with the decorations flag (2) set,
        # decorations 0 asks the window manager for no frame.
        flags, _, decorations = (int(v, 0) for v in hints.split("=", 1)[1].split(",")[:3])
        self.assertTrue(flags & 2, hints)
        self.assertEqual(decorations, 0, hints)

        picture = self.settled("linux-shell.png", lambda p: p.pixel(400, 10) == ACCENT, "the title bar")
        self.assertEqual(picture.pixel(0, 300), BORDER)   # the page's own outline
        self.assertEqual(picture.pixel(400, 10), ACCENT)  # title bar
        self.assertEqual(picture.pixel(60, 400), SIDE)    # menu
        self.assertEqual(picture.pixel(600, 450), WHITE)  # content

    def test_commands_reach_the_dispatch_and_the_answers_the_page(self):
        self.settled("linux-shell-loaded.png", lambda p: p.pixel(400, 10) == ACCENT, "the page")
        self.click(303, 124)  # the switch: the fake Run key takes the value
        self.settled("linux-shell-autostart.png", lambda p: p.count(RESULT_OK, 330, 110, 500, 140) > 20,
                     "已开启 in the ok colour")
        self.click(237, 162)  # 检查更新: the fake HTTP answers 200 without a body
        self.settled("linux-shell-update.png", lambda p: p.count(RESULT_ERROR, 290, 150, 800, 175) > 50,
                     "the failed check in the error colour")

    def test_the_behaviour_page_loads_through_the_dispatch(self):
        self.settled("linux-shell-loaded.png", lambda p: p.pixel(400, 10) == ACCENT, "the page")
        self.click(75, 206)  # 行为: load_mappings answers the built-in default
        # The menu entry turns active and the save button shows, disabled until something changes.
        picture = self.settled("linux-shell-behaviour.png",
                               lambda p: p.count(SWITCH_OFF, 770, 58, 835, 90, tolerance=4) > 500,
                               "the behaviour page with its save button")
        self.assertEqual(picture.pixel(20, 206), ACCENT_HOVER)  # the pointer is still on it
        self.assertEqual(picture.pixel(20, 250), SIDE)

    def test_the_close_button_ends_the_program(self):
        self.settled("linux-shell-close.png", lambda p: p.pixel(400, 10) == ACCENT, "the page")
        self.click(WIDTH - 23, 18)
        self.assertEqual(self.shell.wait(15), 0, self.shell_report())


if __name__ == "__main__":
    unittest.main()

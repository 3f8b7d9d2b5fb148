"""What every end-to-end test uses to run the Windows programs under Wine.

    import harness
    s = harness.session()                 # this ctest run's Wine prefix and display
    r = s.run(exe, args=[...], timeout=60)   # to its end: r.returncode, r.stdout, r.stderr
    p = s.start(exe, args=[...])          # in the background: p.wait(timeout), p.stop()
    s.find_window(title=..., cls=...)     # a top-level window, as the probe sees it
    s.dialog_text(caption); s.press(caption, "OK")
    s.screenshot(png, rect); harness.read_image(png).pixel(x, y)

Programs run with the session's environment (WINEPREFIX, DISPLAY, WINEDEBUG=-all,
LC_ALL=C.UTF-8; `run` turns Wine's address-space errors on); `env` adds to it (a
value of None removes a variable). Output is
captured in files, so a child that keeps the handles open cannot hang a test;
it is decoded as UTF-8 with carriage returns removed (`stdout_bytes` has the bytes).

Every program a Session starts carries a tag in its environment, which Windows
hands down to everything it starts in turn; stopping a program kills, by host
pid, exactly the processes with its tag (Wine's own services excepted). All of a
session's programs are stopped when the test ends (context manager, atexit,
SIGTERM). Windows process ids are not host pids: `s.kill_windows_process` ends
one by its Windows id through the probe.

Tests that use neither the display nor windows may be named
`<name>.headless.test.py`; they then run without the display lock.
"""

import atexit
import collections
import itertools
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid
from pathlib import Path

import session as _session

TAG_VARIABLE = "KIRRIN_E2E_TAG"

# Wine starts these for the whole prefix on behalf of whichever program came
# first; they serve every later program too, so they are never a program's own.
WINE_SERVICES = {"explorer.exe", "services.exe", "winedevice.exe", "plugplay.exe",
                 "svchost.exe", "rpcss.exe"}


# Wine's words when the fixed address of a new process's shared user data is
# taken (STATUS_CONFLICTING_ADDRESSES): the process ends with status 1 before
# any of the program runs. Seen now and then under load.
WINE_START_FAILURE = b"failed to map the shared user data"


class HarnessError(Exception):
    pass


class ProgramTimeout(HarnessError, TimeoutError):
    pass


# ---- places ---------------------------------------------------------------------

def source_dir():
    return _session.source_dir()


def build_dir():
    """The host build tree (build/host)."""
    return _session.build_dir()


def win_build_dir():
    return Path(os.environ.get("KIRRIN_WIN_BUILD_DIR") or source_dir() / "build" / "win")


def dist_dir():
    return Path(os.environ.get("KIRRIN_DIST_DIR") or source_dir() / "dist" / "kirrin")


def programs_dir():
    """Where the Windows build leaves the end-to-end test programs."""
    return win_build_dir() / "tests" / "e2e" / "programs"


def program(name):
    """The host path of a test program such as "probe" or "testapp"."""
    path = programs_dir() / f"{name}.exe"
    if not path.is_file():
        raise HarnessError(f"{path} does not exist: build the Windows tree first "
                           "(cmake --preset windows && cmake --build --preset windows)")
    return path


# ---- waiting ----------------------------------------------------------------------

def listener_holders(port):
    """Host pids holding the socket that listens on 127.0.0.1:port (under Wine the
    wine server holds it on the program's behalf)."""
    wanted = f"0100007F:{port:04X}"
    inodes = set()
    with open("/proc/net/tcp") as table:
        for line in list(table)[1:]:
            fields = line.split()
            if fields[1] == wanted and fields[3] == "0A":  # 0A: LISTEN
                inodes.add(f"socket:[{fields[9]}]")
    pids = set()
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            fds = os.listdir(f"/proc/{name}/fd")
            if any(os.readlink(f"/proc/{name}/fd/{fd}") in inodes for fd in fds):
                pids.add(int(name))
        except OSError:
            pass
    return pids


def wait_until(condition, timeout, what, interval=0.05):
    """Calls condition() until it returns something true, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise HarnessError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


# ---- host processes ---------------------------------------------------------------

def _proc_entries(pid, name):
    try:
        return Path(f"/proc/{pid}/{name}").read_bytes().split(b"\0")
    except OSError:
        return []


def _windows_program(argv):
    """The program a Wine process runs. While it starts, its command line is still
    the loader's (/usr/lib/wine/wine64 C:\\windows\\system32\\explorer.exe /desktop);
    Wine puts the program's own in its place only some milliseconds later, and
    later still on a loaded machine."""
    first = argv[0] if argv else ""
    if Path(first).name.startswith(("wine64", "wine-preloader", "wine")) and len(argv) > 1:
        return argv[1]
    return first


def _is_wine_service(pid):
    argv = [a.decode("utf-8", "replace") for a in _proc_entries(pid, "cmdline")]
    program = _windows_program(argv)
    if program.lower().startswith("c:\\windows\\system32\\"):
        return program.rsplit("\\", 1)[-1].lower() in WINE_SERVICES
    try:
        return Path(os.readlink(f"/proc/{pid}/exe")).name.startswith("wineserver")
    except OSError:
        return False


def tagged_pids(matches):
    """Host pids of live processes whose tag satisfies matches(tag)."""
    prefix = f"{TAG_VARIABLE}=".encode()
    found = []
    for entry in os.scandir("/proc"):
        if not entry.name.isdigit():
            continue
        pid = int(entry.name)
        for var in _proc_entries(pid, "environ"):
            if var.startswith(prefix):
                if matches(var[len(prefix):].decode("ascii", "replace")) and not _is_wine_service(pid):
                    found.append(pid)
                break
    return found


def _kill_until_gone(find_pids, timeout=10):
    """SIGKILLs what find_pids() names until it names nothing (children that a dying
    parent started in the meantime are caught in the next round)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        pids = find_pids()
        if not pids:
            return
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.01)
    raise HarnessError(f"processes {find_pids()} survived SIGKILL")


def _text(data):
    return data.decode("utf-8", "replace").replace("\r", "")


# ---- programs -------------------------------------------------------------------------

class Completed:
    def __init__(self, args, returncode, stdout_bytes, stderr_bytes):
        self.args = args
        self.returncode = returncode
        self.stdout_bytes = stdout_bytes
        self.stderr_bytes = stderr_bytes
        self.stdout = _text(stdout_bytes)
        self.stderr = _text(stderr_bytes)

    def __repr__(self):
        return (f"Completed(args={self.args!r}, returncode={self.returncode}, "
                f"stdout={self.stdout!r}, stderr={self.stderr!r})")


class Program:
    """A Windows program started in the background (Session.start)."""

    def __init__(self, command, tag, env, cwd, scratch):
        self.args = command[1:]
        self.tag = tag
        self._out = scratch / f"{tag}.out"
        self._err = scratch / f"{tag}.err"
        with open(self._out, "wb") as out, open(self._err, "wb") as err:
            self._popen = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                           stdout=out, stderr=err, start_new_session=True)
        # The wine loader becomes the Windows process itself: this is its host pid.
        self.pid = self._popen.pid

    def poll(self):
        return self._popen.poll()

    @property
    def running(self):
        return self._popen.poll() is None

    def wait(self, timeout=60):
        """Waits for the program itself (not what it started) and returns its status."""
        try:
            return self._popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise ProgramTimeout(f"{self.args[0]} did not end within {timeout} s") from None

    def host_pids(self):
        """The host processes of this program and of everything it started."""
        pids = set(tagged_pids(lambda tag: tag == self.tag))
        if self._popen.poll() is None:
            pids.add(self.pid)
        return sorted(pids)

    def stop(self):
        """Ends the program and everything it started; returns its status (-9 when killed)."""
        _kill_until_gone(self.host_pids)
        return self._popen.wait()

    @property
    def returncode(self):
        return self._popen.returncode

    def _output(self, path):
        if self._popen.poll() is None:
            raise HarnessError(f"{self.args[0]} is still running; its output is read after its end")
        return path.read_bytes()

    def output_so_far(self):
        """(stdout, stderr) as far as written yet, while the program may still run."""
        return _text(self._out.read_bytes()), _text(self._err.read_bytes())

    @property
    def stdout_bytes(self):
        return self._output(self._out)

    @property
    def stderr_bytes(self):
        return self._output(self._err)

    @property
    def stdout(self):
        return _text(self.stdout_bytes)

    @property
    def stderr(self):
        return _text(self.stderr_bytes)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


# ---- screenshots -----------------------------------------------------------------------

class Image:
    """Pixels of a picture file, rows top to bottom, 8 bits per channel."""

    def __init__(self, width, height, channels, data):
        self.width, self.height, self.channels, self.data = width, height, channels, data

    def pixel(self, x, y):
        """(red, green, blue) at x, y; (red, green, blue, alpha) when there is alpha."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"pixel ({x}, {y}) outside {self.width} x {self.height}")
        at = (y * self.width + x) * self.channels
        return tuple(self.data[at:at + self.channels])

    def colors(self):
        """How many pixels have each colour."""
        return collections.Counter(self.pixel(x, y) for y in range(self.height)
                                   for x in range(self.width))


def read_image(path):
    pam = subprocess.run(["convert", str(path), "-depth", "8", "pam:-"], capture_output=True,
                         timeout=60, check=False)
    if pam.returncode != 0:
        raise HarnessError(f"cannot read {path}: {pam.stderr.decode(errors='replace')}")
    header, _, data = pam.stdout.partition(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in header.splitlines()[1:] if b" " in line)
    width, height, depth = (int(fields[k]) for k in (b"WIDTH", b"HEIGHT", b"DEPTH"))
    return Image(width, height, depth, data[:width * height * depth])


# ---- the session -----------------------------------------------------------------------

_WINDOWS_PATH = re.compile(r"^[A-Za-z]:[\\/]")


class Session:
    def __init__(self, info):
        self.info = info
        self.display = info["display"]
        self.prefix = Path(info["prefix"])
        self.env = _session.wine_env(self.prefix, self.display)
        self._token = f"{os.getpid()}-{uuid.uuid4().hex[:12]}"
        self._counter = itertools.count(1)
        self._programs = []
        self._scratch = Path(tempfile.mkdtemp(prefix="kirrin-e2e-"))
        self._closed = False
        atexit.register(self.close)

    # -- programs

    def start(self, exe_path, args=(), cwd=None, env=None):
        """Starts a Windows program (a host path, or a Windows path such as
        C:\\windows\\system32\\reg.exe) and returns its Program."""
        if self._closed:
            raise HarnessError("the session is closed")
        exe = str(exe_path)
        if not _WINDOWS_PATH.match(exe) and not Path(exe).is_file():
            raise HarnessError(f"no such program: {exe}")
        tag = f"{self._token}.{next(self._counter)}"
        full_env = dict(self.env)
        for name, value in (env or {}).items():
            if value is None:
                full_env.pop(name, None)
            else:
                full_env[name] = str(value)
        full_env[TAG_VARIABLE] = tag
        program_ = Program(["wine", exe, *map(str, args)], tag, full_env,
                           None if cwd is None else str(cwd), self._scratch)
        self._programs.append(program_)
        return program_

    def run(self, exe_path, args=(), timeout=60, cwd=None, env=None):
        """Runs a Windows program to its end. On time-out, stops it and everything it
        started and raises ProgramTimeout with what it had written. A process that
        Wine could not set up (WINE_START_FAILURE, before any of the program ran)
        is started once more."""
        # Wine's address-space errors on, so that such a start says so.
        env = {"WINEDEBUG": "-all,err+virtual", **(env or {})}
        for attempt in (1, 2):
            p = self.start(exe_path, args, cwd=cwd, env=env)
            try:
                returncode = p.wait(timeout)
            except ProgramTimeout:
                p.stop()
                raise ProgramTimeout(f"{exe_path} {list(map(str, args))} did not end within {timeout} s "
                                     f"and was stopped; stdout: {p.stdout!r}; stderr: {p.stderr!r}") from None
            # What it started may go on (an installer, say); Session.close ends it.
            self._programs.remove(p)
            if attempt == 1 and returncode != 0 and WINE_START_FAILURE in p.stderr_bytes:
                print(f"{exe_path}: Wine could not start it ({p.stderr.strip()}); starting it once more",
                      file=sys.stderr, flush=True)
                continue
            return Completed(p.args, returncode, p.stdout_bytes, p.stderr_bytes)

    def kill_windows_process(self, windows_pid, tree=False):
        """Ends a Windows process by its Windows id (TerminateProcess, status 1)."""
        return self.probe("kill", *(["--tree"] if tree else []), str(windows_pid))

    def close(self):
        """Stops every program this session started and all they started."""
        if self._closed:
            return
        self._closed = True
        mine = self._token + "."
        _kill_until_gone(lambda: sorted(set(tagged_pids(lambda tag: tag.startswith(mine))) |
                                        {p.pid for p in self._programs if p.running}))
        for p in self._programs:
            p.wait(None)
        shutil.rmtree(self._scratch, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- paths

    def win_path(self, host_path):
        """The Windows path of a host file: Z: is the host's root."""
        return "Z:" + os.path.abspath(host_path).replace("/", "\\")

    def host_path(self, win_path):
        """The host path of a Windows path on Z: or C:."""
        if not _WINDOWS_PATH.match(win_path):
            raise HarnessError(f"not an absolute Windows path: {win_path}")
        drive, rest = win_path[0].lower(), win_path[3:].replace("\\", "/")
        if drive == "z":
            return Path("/") / rest
        if drive == "c":
            return self.prefix / "drive_c" / rest
        raise HarnessError(f"drive {drive.upper()}: is not mapped in the test prefix")

    # -- the probe

    def _probe(self, args, timeout=30):
        # With Wine's own error messages on: a probe that fails once under load
        # has said why by the time it is run again.
        r = self.run(program("probe"), args, timeout=timeout, env={"WINEDEBUG": "-all,err+all"})
        return r.returncode, r.stdout, r.stderr

    def probe(self, *args, timeout=30):
        """Runs the probe program and returns its parsed answer."""
        returncode, out, err = self._probe(args, timeout)
        if returncode != 0:
            raise HarnessError(f"probe {' '.join(map(str, args))} failed with status {returncode}: "
                               f"{err.strip()}" + self.wine_said(program("probe"), args))
        return json.loads(out)

    def wine_said(self, exe_path, args=(), cwd=None, env=None, timeout=60):
        """Runs a program that failed once more with Wine's own error messages on
        (WINEDEBUG=-all,err+all), writes them to the test's output and returns them for
        a failure message. A Wine program that fails under load says nothing with
        WINEDEBUG=-all."""
        try:
            again = self.run(exe_path, args, timeout=timeout, cwd=cwd,
                             env={**(env or {}), "WINEDEBUG": "-all,err+all"})
        except HarnessError as e:
            said = f"run again with WINEDEBUG=err+all: {e}"
        else:
            lines = (again.stderr.strip().splitlines() or ["(nothing)"])[-20:]
            said = (f"run again with WINEDEBUG=err+all: status {again.returncode}; Wine said:\n  "
                    + "\n  ".join(lines))
        print(f"{exe_path} {' '.join(map(str, args))}: {said}", file=sys.stderr, flush=True)
        return "\n" + said

    def windows(self):
        """Every top-level window: hwnd, class, title, rect (left, top, right, bottom),
        style, exstyle, visible, pid (Windows), tid, exe (Windows path)."""
        found = self.probe("windows")
        for w in found:
            w["rect"] = tuple(w["rect"])
        return found

    def find_window(self, title=None, cls=None, timeout=10, exe=None, visible=None):
        """Waits for a top-level window with that title and/or class (and, if given,
        whose executable has that file name, and that visibility)."""
        def matches(w):
            return ((title is None or w["title"] == title) and (cls is None or w["class"] == cls) and
                    (exe is None or w["exe"].rsplit("\\", 1)[-1].lower() == exe.lower()) and
                    (visible is None or w["visible"] == visible))

        seen = []

        def look():
            seen[:] = self.windows()
            return next((w for w in seen if matches(w)), None)

        try:
            return wait_until(look, timeout, f"a window titled {title!r} of class {cls!r}", 0.1)
        except HarnessError as e:
            shown = [(w["class"], w["title"], w["exe"]) for w in seen if w["visible"]]
            raise HarnessError(f"{e}; visible windows: {shown}") from None

    def wait_window_gone(self, hwnd, timeout=10):
        wait_until(lambda: all(w["hwnd"] != hwnd for w in self.windows()), timeout,
                   f"window {hwnd} to go", 0.1)

    def dialog(self, caption, timeout=10):
        """Waits for a dialog (class #32770) with that caption: hwnd, pid, caption,
        text (its static texts, one per line), statics, buttons [{id, text}], checks
        [{text, checked, visible}] (check boxes) and edits [{text, visible}]."""
        last = []

        def look():
            returncode, out, err = self._probe(["dialog", caption])
            last[:] = [err.strip()]
            return json.loads(out) if returncode == 0 else None

        try:
            return wait_until(look, timeout, f"a dialog captioned {caption!r}", 0.1)
        except HarnessError as e:
            raise HarnessError(f"{e} ({last[0] if last else ''})") from None

    def dialog_text(self, caption, timeout=10):
        return self.dialog(caption, timeout)["text"]

    def press(self, caption, button="OK", timeout=10):
        """Presses a button of that dialog (matched without "&" and case; None: the
        default button) and returns {id, button, closed}."""
        self.dialog(caption, timeout)
        return self.probe("press", caption, *([] if button is None else [button]))

    # -- the display

    def _display_env(self):
        return {**os.environ, "DISPLAY": self.display}

    def screenshot(self, png_path, rect=None):
        """Saves the virtual screen, or the part rect = (left, top, right, bottom)."""
        command = ["import", "-window", "root"]
        if rect is not None:
            left, top, right, bottom = rect
            command += ["-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage"]
        done = subprocess.run(command + [str(png_path)], env=self._display_env(),
                              capture_output=True, timeout=60, check=False)
        if done.returncode != 0:
            raise HarnessError(f"screenshot failed: {done.stderr.decode(errors='replace')}")
        return Path(png_path)

    def grab(self, rect=None):
        """The virtual screen (or part of it) as an Image."""
        path = self._scratch / f"grab-{next(self._counter)}.png"
        try:
            return read_image(self.screenshot(path, rect))
        finally:
            path.unlink(missing_ok=True)

    def xdotool(self, *args, timeout=30):
        """Runs xdotool on the session's display and returns what it printed."""
        done = subprocess.run(["xdotool", *map(str, args)], env=self._display_env(),
                              capture_output=True, text=True, timeout=timeout, check=False)
        if done.returncode != 0:
            raise HarnessError(f"xdotool {' '.join(map(str, args))} failed: {done.stderr.strip()}")
        return done.stdout.strip()


def _exit_on_sigterm(signum, frame):
    raise SystemExit(128 + signum)


def _stop_on_sigterm():
    # A test that is ended from outside (SIGTERM) still runs its atexit handlers.
    if signal.getsignal(signal.SIGTERM) is signal.SIG_DFL:
        signal.signal(signal.SIGTERM, _exit_on_sigterm)


def session():
    """The Wine session that the ctest fixture wine_setup made for this run."""
    path = _session.session_file()
    info = _session.read_session(path)
    how = ("run the end-to-end tests through ctest (ctest --preset host -L e2e), "
           "whose fixture wine_setup makes the session")
    if not info:
        raise HarnessError(f"no Wine session ({path} does not exist): {how}")
    if info.get("state") != "ready":
        raise HarnessError(f"the Wine session in {path} was never completed: {how}")
    for part in ("xvfb", "wineserver"):
        if not _session.is_alive(info.get(part)):
            raise HarnessError(f"the Wine session's {part} (pid {info[part]['pid']}) is no "
                               f"longer running: {how}")
    _stop_on_sigterm()
    return Session(info)

#!/usr/bin/python3
"""The Wine session of one ctest run: a virtual display (Xvfb), a fresh Wine
prefix and its wine server, described in <host build>/wine/session.json.

    session.py setup     make a new session (ctest fixture wine_setup)
    session.py cleanup   stop the session's wine server and display (wine_cleanup)

Only processes recorded here (by pid and start time) or living in our own
prefix are ever stopped. A session left behind by an interrupted run is taken
down and replaced; one that belongs to a ctest run still going is left alone.
"""

import contextlib
import fcntl
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts" / "lib"))
from wine_prefix import (PrefixError, kill_prefix, make_prefix, run_logged,  # noqa: E402
                         template_key, wine_env)

SCREEN = "1920x1080x24"
FIRST_DISPLAY = 100
LAST_DISPLAY = 999
SESSION_FORMAT = 1

# Files Wine only ever reads once the prefix is made: hard-linked from the
# template instead of copied (the prefix is about 700 MB, nearly all of it these).
IMMUTABLE_SUFFIXES = {".dll", ".exe", ".sys", ".drv", ".ocx", ".cpl", ".acm", ".ax",
                      ".nls", ".tlb", ".com", ".ds", ".msstyles"}


SessionError = PrefixError


# ---- places -------------------------------------------------------------------

def source_dir():
    return Path(os.environ.get("KIRRIN_SOURCE_DIR") or Path(__file__).resolve().parents[2])


def build_dir():
    return Path(os.environ.get("KIRRIN_BUILD_DIR") or source_dir() / "build" / "host")


def wine_dir():
    return build_dir() / "wine"


def session_file():
    return wine_dir() / "session.json"


# ---- processes ------------------------------------------------------------------

def start_time(pid):
    """The kernel's start time of pid (clock ticks since boot), or None when it is
    gone or a zombie. With the pid it names one process for good."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    fields = stat[stat.rindex(")") + 2:].split()
    if fields[0] in ("Z", "X"):
        return None
    return int(fields[19])


def identity(pid):
    start = start_time(pid)
    return None if start is None else {"pid": pid, "start": start}


def is_alive(record):
    return bool(record) and start_time(record["pid"]) == record["start"]


def signal_recorded(record, sig):
    """Signals the recorded process only if it is still that very process."""
    if is_alive(record):
        with contextlib.suppress(ProcessLookupError):
            os.kill(record["pid"], sig)


def wait_gone(record, timeout):
    deadline = time.monotonic() + timeout
    while is_alive(record):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def stop_recorded(record, timeout=3.0):
    signal_recorded(record, signal.SIGTERM)
    if not wait_gone(record, timeout):
        signal_recorded(record, signal.SIGKILL)
        wait_gone(record, timeout)


def ctest_parent():
    """Our parent when it is ctest (setup and cleanup run as its tests), else None."""
    parent = os.getppid()
    try:
        name = Path(os.readlink(f"/proc/{parent}/exe")).name
    except OSError:
        return None
    return identity(parent) if name == "ctest" else None


# ---- Wine -------------------------------------------------------------------------

def ensure_template(display, log):
    """A prefix made once (wineboot takes 6-11 s) and copied for every run; remade
    when Wine or our registry settings change."""
    template = wine_dir() / "template"
    stamp = template / ".kirrin-template"
    key = template_key()
    if stamp.is_file() and stamp.read_text() == key:
        return template, False
    fresh = wine_dir() / "template.new"
    kill_prefix(fresh, display, log)
    shutil.rmtree(fresh, ignore_errors=True)
    make_prefix(fresh, display, log)
    (fresh / "wineserver").unlink(missing_ok=True)
    kill_prefix(template, display, log)
    shutil.rmtree(template, ignore_errors=True)
    stamp_tmp = fresh / ".kirrin-template"
    stamp_tmp.write_text(key)
    fresh.rename(template)
    return template, True


def copy_prefix(template, prefix):
    def link_or_copy(src, dst):
        if Path(src).suffix.lower() in IMMUTABLE_SUFFIXES:
            os.link(src, dst)
        else:
            shutil.copy2(src, dst)

    def skipped(directory, names):
        # The server's socket directory name, written afresh by each server.
        return {"wineserver", ".kirrin-template"} if Path(directory) == template else set()

    shutil.copytree(template, prefix, symlinks=True, copy_function=link_or_copy, ignore=skipped)


# ---- display ----------------------------------------------------------------------

def display_free(n):
    return not (Path(f"/tmp/.X{n}-lock").exists() or Path(f"/tmp/.X11-unix/X{n}").exists())


def display_ready(n):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        try:
            s.connect(f"/tmp/.X11-unix/X{n}")
            return True
        except OSError:
            return False


def start_display(log, on_started, screen=SCREEN):
    for n in range(FIRST_DISPLAY, LAST_DISPLAY + 1):
        if not display_free(n):
            continue
        with open(log, "ab") as out:
            proc = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", screen, "-nolisten", "tcp",
                                     "-noreset"], stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT, start_new_session=True)
        record = identity(proc.pid)
        on_started(record, n)
        deadline = time.monotonic() + 15
        while proc.poll() is None and time.monotonic() < deadline:
            if display_ready(n):
                return record, n, proc
            time.sleep(0.02)
        if proc.poll() is None:
            stop_recorded(record)
            raise SessionError(f"Xvfb :{n} did not become ready; see {log}")
        # Lost a race for this number to someone else's server: try the next one.
    raise SessionError(f"no free X display between :{FIRST_DISPLAY} and :{LAST_DISPLAY}")


# ---- the session file -------------------------------------------------------------

def read_session(path=None):
    path = path or session_file()
    try:
        return json.loads(path.read_text())
    except (OSError, ValueError):
        return None


def write_session(info):
    path = session_file()
    tmp = path.with_suffix(".tmp")
    tmp.write_text(json.dumps(info, indent=2) + "\n")
    tmp.replace(path)


@contextlib.contextmanager
def locked():
    wine_dir().mkdir(parents=True, exist_ok=True)
    with open(wine_dir() / "session.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def owned_elsewhere(info, me):
    """The session belongs to another ctest run that is still going."""
    owner = info.get("owner")
    return is_alive(owner) and owner != me


def take_down(info, log):
    display = info.get("display", ":0")
    if info.get("prefix"):
        kill_prefix(Path(info["prefix"]), display, log)
    if info.get("wineserver"):
        stop_recorded(info["wineserver"])
    if info.get("xvfb"):
        stop_recorded(info["xvfb"])


@contextlib.contextmanager
def private_session(prefix, screen, logs):
    """For a test that needs a screen of another size: a display of its own
    (screen as Xvfb takes it, "1280x720x24") and a wine server for prefix, which
    is copied from the run's template when it does not exist, so that it can be
    used again on another screen. Yields what harness.Session takes; afterwards
    stops the prefix's programs, its server (which writes the registry to disk)
    and the display."""
    logs.mkdir(parents=True, exist_ok=True)
    log = logs / "private-session.log"
    info = {"prefix": str(prefix)}
    started = []
    try:
        _, n, xvfb = start_display(logs / "xvfb.log", lambda record, n: info.update(xvfb=record), screen)
        started.append(xvfb)
        info["display"] = f":{n}"
        if not prefix.is_dir():
            template, _ = ensure_template(info["display"], log)
            copy_prefix(template, prefix)
        env = wine_env(prefix, info["display"])
        with open(logs / "wineserver.log", "ab") as out:
            server = subprocess.Popen(["wineserver", "-f", "-p"], env=env, stdin=subprocess.DEVNULL,
                                      stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        started.append(server)
        info["wineserver"] = identity(server.pid)
        run_logged(["wine", "cmd.exe", "/c", "exit"], env, log, timeout=120)
        yield info
    finally:
        take_down(info, log)
        for process in started:
            process.wait(30)


def start_session(info, prefix, logs, log):
    started = time.monotonic()

    def display_started(record, n):
        info.update(xvfb=record, display=f":{n}")
        write_session(info)

    _, n, _ = start_display(logs / "xvfb.log", display_started)
    display = f":{n}"
    template, made = ensure_template(display, log)
    template_done = time.monotonic()

    kill_prefix(prefix, display, log)
    shutil.rmtree(prefix, ignore_errors=True)
    copy_prefix(template, prefix)
    copied = time.monotonic()

    # A persistent server keeps Wine's own services running between programs,
    # so each program starts in tens of milliseconds instead of booting Wine.
    env = wine_env(prefix, display)
    with open(logs / "wineserver.log", "ab") as out:
        server = subprocess.Popen(["wineserver", "-f", "-p"], env=env, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
    info["wineserver"] = identity(server.pid)
    write_session(info)
    # Boot the prefix now, outside any test: Wine's services start here.
    run_logged(["wine", "cmd.exe", "/c", "exit"], env, log, timeout=120)
    if server.poll() is not None:
        raise SessionError(f"the wine server ended at once; see {logs / 'wineserver.log'}")
    booted = time.monotonic()

    info.update(state="ready", env={k: env[k] for k in
                                    ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "DISPLAY",
                                     "LC_ALL")})
    write_session(info)
    return display, made, (template_done - started, copied - template_done, booted - copied)


def setup():
    started = time.monotonic()
    me = ctest_parent()
    with locked():
        logs = wine_dir() / "logs"
        logs.mkdir(exist_ok=True)
        log = logs / "setup.log"
        log.write_bytes(b"")
        old = read_session()
        if old:
            if owned_elsewhere(old, me):
                raise SessionError(
                    f"the Wine session in {wine_dir()} belongs to a ctest run still going "
                    f"(pid {old['owner']['pid']}); run the end-to-end tests after it ends")
            take_down(old, log)
            session_file().unlink(missing_ok=True)

        prefix = wine_dir() / "prefix"
        info = {"format": SESSION_FORMAT, "state": "starting", "owner": me,
                "prefix": str(prefix), "wine_dir": str(wine_dir())}
        write_session(info)
        try:
            display, made, times = start_session(info, prefix, logs, log)
        except BaseException:
            take_down(info, log)
            session_file().unlink(missing_ok=True)
            raise
    print(f"wine session: display {display}, prefix {prefix}")
    print(f"  template {'made' if made else 'reused'} in {times[0]:.2f} s, "
          f"prefix copied in {times[1]:.2f} s, booted in {times[2]:.2f} s; "
          f"setup took {time.monotonic() - started:.2f} s")


def cleanup(force=False):
    me = ctest_parent()
    with locked():
        info = read_session()
        if not info:
            print("wine session: none to clean up")
            return
        if owned_elsewhere(info, me) and not force:
            print(f"wine session: belongs to ctest pid {info['owner']['pid']}, still running; left alone")
            return
        logs = wine_dir() / "logs"
        logs.mkdir(exist_ok=True)
        take_down(info, logs / "cleanup.log")
        session_file().unlink(missing_ok=True)
    print(f"wine session: stopped display {info.get('display')} and the server of {info.get('prefix')}")


def main(argv):
    if len(argv) == 2 and argv[1] == "setup":
        setup()
    elif len(argv) in (2, 3) and argv[1] == "cleanup" and argv[2:] in ([], ["--force"]):
        cleanup(force=argv[2:] == ["--force"])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (SessionError, subprocess.TimeoutExpired) as e:
        print(f"wine session: {e}", file=sys.stderr)
        sys.exit(1)

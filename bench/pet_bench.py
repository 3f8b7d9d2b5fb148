#!/usr/bin/python3
"""The pet's main loop under Wine, beside references run in the same Wine, one
program at a time (so that the one wine server's time is the running program's):

a. CPU: an idle Wine program (the session's own cost), then the pet on the
   default character's root clip (24 fps) against a bare
   decode loop of the same clip at the same rate and against the same loop that
   also presents every picture to a 210 x 210 layered window (the floor any pet
   on this system pays), each with and without the wine server's share; then
   the pet on a still clip (one picture, looped; the request that starts each
   measurement ends automatic mode, so nothing counts its passes). Beside each
   figure, the wake-ups a second (context switches of all the program's threads,
   and of the wine server's).
b. Switch latency: 12 control requests (/api/play/deepthink from stand) at
   random phases: request to reply, and request to the first picture of the new
   clip on screen (the pet's window read from the X display every millisecond);
   beside it, the same requests to the decode-and-present loop with a thread
   that answers each at once (the Wine floor of a request).
d. Resident memory of the pet before and after N clip switches driven through
   the control API (a copy of the character whose control actions loop, so that
   every request switches at once).
e. Touch latency: N clicks on the body of the default character's standing pet
   at random phases, from the release to poked's first picture on screen; and N
   drags, from the release to land's first picture (xdotool's events go out
   within the call, whose start and end are both timed).
m. Private memory: the pet on the default character's root clip, settled (its
   update check over, every action's first picture decoded), against the
   decode-and-present loop of phase a, alternating: the pages only the
   program holds and no file can give back (Private_Dirty).
s. Start-up: from starting the program to its first picture on screen (the
   window's place read from the X display every millisecond), the pet against
   a trivial window program that puts one picture on a layered window of the
   same size at the same place, alternating, with Wine warm (its server and
   services running, the files in the page cache).

With --before DIR (an installation directory of an earlier pet), every figure
of the pet is measured for that one too, side by side.
"""

import argparse
import ctypes
import hashlib
import json
import multiprocessing
import os
import queue
import random
import shutil
import socket
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
PORT = 9999
CLK_TCK = os.sysconf("SC_CLK_TCK")


# ---- host measurements ------------------------------------------------------------

def cpu_ticks(pid):
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime
    except (OSError, IndexError, ValueError):
        return 0


def switches(pids):
    """Context switches of each thread of the processes so far, by thread: each is
    a wake-up (or a preemption) that keeps a processor out of its idle states."""
    counts = {}
    for pid in pids:
        for status in Path(f"/proc/{pid}/task").glob("*/status"):
            try:
                counts[status.parent.name] = sum(
                    int(line.split()[1]) for line in status.read_text().splitlines()
                    if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")))
            except (OSError, ValueError):
                pass  # a thread that ended meanwhile
    return counts


def switched(before, after):
    """Switches between two readings of switches(): a thread that ended in between
    counts for nothing (its last switches are not known), a new one from 0."""
    return sum(n - before.get(tid, 0) for tid, n in after.items())


def summed_kib(pids, file, field):
    """The field (in KiB) of /proc/<pid>/<file>, summed over the processes."""
    total = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/{file}").read_text().splitlines():
                if line.startswith(field + ":"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def private_kib(pids):
    """Private_Dirty of the processes: what they alone hold and no file can give back."""
    return summed_kib(pids, "smaps_rollup", "Private_Dirty")


def rss_kib(pids):
    return summed_kib(pids, "status", "VmRSS")


def request(path, method="GET", timeout=10):
    """One request to the pet; (seconds to the whole reply, status code, body)."""
    began = time.perf_counter()
    with socket.create_connection(("127.0.0.1", PORT), timeout=timeout) as conn:
        conn.sendall(f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
        data = b""
        while chunk := conn.recv(4096):
            data += chunk
    took = time.perf_counter() - began
    head, _, body = data.partition(b"\r\n\r\n")
    code = int(head.split()[1]) if head else 0
    return took, code, body.decode("utf-8", "replace")


def status():
    return json.loads(request("/api/status")[2])


def wait_for(condition, timeout, what, interval=0.02):
    deadline = time.monotonic() + timeout
    while not (value := condition()):
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out waiting for {what}")
        time.sleep(interval)
    return value


def listening():
    try:
        socket.create_connection(("127.0.0.1", PORT), timeout=0.5).close()
        return True
    except OSError:
        return False


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


class Screen:
    """Reads a rectangle of the X display (Xlib through ctypes: about a millisecond for the pet's window)."""

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display}")
        self.root = self.x.XDefaultRootWindow(self.display)

    def digest(self, rect):
        left, top, right, bottom = rect
        image = self.x.XGetImage(self.display, self.root, left, top, right - left, bottom - top,
                                 ctypes.c_ulong(-1).value, 2)  # AllPlanes, ZPixmap
        if not image:
            return None
        length = image.contents.bytes_per_line * image.contents.height
        value = hashlib.blake2b(ctypes.string_at(image.contents.data, length), digest_size=16).digest()
        image.contents.destroy_image(ctypes.cast(image, ctypes.c_void_p))
        return value


def _watch_screen(display, rect, ready, stop, samples):
    screen = Screen(display)
    seen = [(time.perf_counter(), screen.digest(rect))]
    ready.set()
    # A look every millisecond, no more: the X server that answers the looks
    # draws the pet's window too.
    due = time.perf_counter()
    while not stop.is_set():
        due = max(due + 0.001, time.perf_counter() - 0.001)
        if (wait := due - time.perf_counter()) > 0:
            time.sleep(wait)
        seen.append((time.perf_counter(), screen.digest(rect)))
        if len(seen) % 50 == 0:
            samples.put(seen)
            seen = []
    samples.put(seen)
    samples.put(None)


class ScreenWatcher:
    """Reads a rectangle of the display as often as it can, in a process of its
    own, from before the caller's next step until until() has seen enough.
    perf_counter is the system's monotonic clock, the same in both processes."""

    def __init__(self, display, rect):
        context = multiprocessing.get_context("fork")
        self.ready, self.stop, self.samples = context.Event(), context.Event(), context.Queue()
        self.process = context.Process(target=_watch_screen, args=(display, rect, self.ready, self.stop, self.samples))
        self.process.start()
        if not self.ready.wait(30):
            self.process.kill()
            raise RuntimeError("the screen watcher did not start")

    def until(self, enough, timeout, what):
        """All (time, digest) samples once enough(samples) holds."""
        seen = []
        deadline = time.monotonic() + timeout
        try:
            while not enough(seen):
                if time.monotonic() >= deadline:
                    raise RuntimeError(f"timed out waiting for {what}")
                try:
                    seen += self.samples.get(timeout=max(0.0, deadline - time.monotonic()))
                except queue.Empty:
                    pass
        finally:
            self.stop.set()
            while (batch := self.samples.get(timeout=30)) is not None:
                seen += batch
            self.process.join(30)
        return seen


# ---- programs under Wine ------------------------------------------------------------

class Subject:
    def __init__(self, name, exe, args=(), cwd=None, pet=True, listens=False):
        self.name, self.exe, self.args, self.cwd, self.pet = name, Path(exe), list(args), cwd, pet
        self.listens = pet or listens  # holds the control API's port


def midday():
    """The environment of every program measured: a time zone in which it is
    about midday now, so that the default character's time-of-day rules (at
    night it turns sleepy) stay out of what is measured, whenever it runs."""
    utc = time.gmtime()
    minutes = (12 * 60 - (utc.tm_hour * 60 + utc.tm_min)) % (24 * 60)
    if minutes >= 12 * 60:
        minutes -= 24 * 60
    # POSIX TZ: the offset is what is added to local time to give UTC.
    sign = "-" if minutes >= 0 else "+"
    return {"TZ": f"MID{sign}{abs(minutes) // 60:02d}:{abs(minutes) % 60:02d}"}


def start(s, subject):
    """The program, running; one that listens only once it holds port 9999 itself (the
    end-to-end tests of other runs on this machine start pets of their own)."""
    import harness
    for _ in range(10):
        if subject.listens:
            wait_for(lambda: not listening(), 300, "port 9999 to be free")
        program = s.start(subject.exe, args=subject.args, cwd=subject.cwd or subject.exe.parent, env=midday())
        if not subject.listens:
            break
        wait_for(lambda: harness.listener_holders(PORT), 60, f"{subject.name}'s control API")
        if harness.listener_holders(PORT) & ({s.info["wineserver"]["pid"]} | set(program.host_pids())):
            break
        program.stop()
    else:
        raise RuntimeError(f"{subject.name} never got port {PORT}")
    if subject.pet:
        # A control request, granted or not, ends the pet's own reactions: it
        # stays in its looping root action while it is measured.
        request("/api/play/hold")
        window = s.find_window(cls="KirrinWnd", timeout=30)
    else:
        wait_for(program.host_pids, 30, f"{subject.name} to run")
        window = None
    return program, window


def cpu_share(s, program, seconds):
    """Over seconds: percent of one core of the program's processes and of the wine
    server, then the wake-ups a second of each, in the same order."""
    server = s.info["wineserver"]["pid"]
    pids = program.host_pids()

    def reading():
        return (sum(cpu_ticks(p) for p in pids), cpu_ticks(server)), (switches(pids), switches([server]))

    (ticks, woken) = reading()
    began = time.monotonic()
    time.sleep(seconds)  # the measuring window itself, not a wait for anything
    took = time.monotonic() - began
    (ticks_after, woken_after) = reading()
    shares = [100.0 * (a - b) / CLK_TCK / took for a, b in zip(ticks_after, ticks)]
    rates = [switched(b, a) / took for a, b in zip(woken_after, woken)]
    return (*shares, *rates)


def cpu_phase(s, subjects, seconds, rounds):
    print(f"a. CPU, percent of one core, {rounds} x {seconds} s each (program + wine server):")
    figures = {sub.name: [] for sub in subjects}
    for _ in range(rounds):
        for sub in subjects:
            program, _ = start(s, sub)
            try:
                time.sleep(2)  # past start-up, into the steady state being measured
                figures[sub.name].append(cpu_share(s, program, seconds))
            finally:
                program.stop()
    means = {}
    for sub in subjects:
        own, server, own_woken, server_woken = (statistics.mean(f[k] for f in figures[sub.name]) for k in range(4))
        means[sub.name] = (own, server)
        print(f"  {sub.name:<44} {own:6.2f} % + {server:5.2f} % = {own + server:6.2f} %   "
              f"wake-ups a second {own_woken:6.1f} + {server_woken:6.1f}")
    return means


def ratios(means, pet, floor, label):
    own, server = means[pet]
    f_own, f_server = means[floor]
    print(f"  ratio {label}: {(own + server) / (f_own + f_server):.2f} x with the wine server, "
          f"{own / f_own:.2f} x without")


def latency_phase(s, subject, count, screen):
    program, window = start(s, subject)
    try:
        rect = window["rect"]
        wait_for(lambda: status()["action"] == "stand", 30, "stand")
        # Every picture stand puts on screen, over two of its passes (12 s for the default character).
        known = set()
        learn_until = time.monotonic() + 7
        while time.monotonic() < learn_until:
            d = screen.digest(rect)
            if d:
                known.add(d)
        replies, firsts, statuses = [], [], []
        rng = random.Random(19)
        for _ in range(count):
            wait_for(lambda: status() == {"action": "stand", "busy": False}, 60, "stand again")
            time.sleep(rng.uniform(0, 0.5))  # a random phase against the frame clock
            # The reference: a status request at the same phase, which the control
            # API answers without the main loop: what any request to this server costs.
            statuses.append(request("/api/status")[0] * 1000)
            # The screen is read by a process of its own: a reading thread here
            # would hold Python's lock while the request waits to be sent and its
            # reply to be read (up to 5 ms each), which the figures would count.
            watcher = ScreenWatcher(s.display, rect)
            began = time.perf_counter()
            took, code, body = request("/api/play/deepthink", "POST")
            seen = watcher.until(lambda samples: any(t > began and d not in known for t, d in samples), 5,
                                 "the new clip on screen")
            if code != 200:
                raise RuntimeError(f"deepthink answered {code}: {body}")
            replies.append(took * 1000)
            firsts.append((next(t for t, d in seen if t > began and d not in known) - began) * 1000)
        return replies, firsts, statuses
    finally:
        program.stop()


def learn(screen, rect, seconds):
    """Every picture the window shows at rect over that long."""
    known = set()
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if d := screen.digest(rect):
            known.add(d)
    return known


def timed_until_new(s, rect, known, *xdotool):
    """(ms from the end, ms from the start of the xdotool call) to the first picture not in known."""
    watcher = ScreenWatcher(s.display, rect)
    before = time.perf_counter()
    s.xdotool(*xdotool)
    after = time.perf_counter()
    seen = watcher.until(lambda samples: any(t > before and d not in known for t, d in samples), 5,
                         "a new picture on screen")
    first = next(t for t, d in seen if t > before and d not in known)
    return (first - after) * 1000, (first - before) * 1000


def touch_phase(s, subject, count, screen):
    program, window = start(s, subject)
    try:
        rect = window["rect"]
        wait_for(lambda: status()["action"] == "stand", 30, "stand")
        known = learn(screen, rect, 7)
        belly = (rect[0] + 105, rect[1] + 150)
        s.xdotool("mousemove", *belly)
        clicks, landings = [], []
        rng = random.Random(23)
        for _ in range(count):
            wait_for(lambda: status() == {"action": "stand", "busy": False}, 60, "stand again")
            time.sleep(rng.uniform(0, 0.5))
            s.xdotool("mousedown", 1)
            clicks.append(timed_until_new(s, rect, known, "mouseup", 1))
        moved = (rect[0] + 40, rect[1], rect[2] + 40, rect[3])
        for _ in range(count):
            wait_for(lambda: status() == {"action": "stand", "busy": False}, 60, "stand again")
            s.xdotool("mousemove", *belly)
            s.xdotool("mousedown", 1)
            s.xdotool("mousemove", belly[0] + 40, belly[1])
            wait_for(lambda: status()["action"] == "held", 10, "held")
            held = learn(screen, moved, 2.5)  # its whole loop
            time.sleep(rng.uniform(0, 0.5))
            landings.append(timed_until_new(s, moved, held, "mouseup", 1))
            # Back where the stand pictures were learnt.
            wait_for(lambda: status() == {"action": "stand", "busy": False}, 60, "stand after land")
            s.xdotool("mousedown", 1)
            s.xdotool("mousemove", *belly)
            wait_for(lambda: status()["action"] == "held", 10, "held")
            s.xdotool("mouseup", 1)
        return clicks, landings
    finally:
        s.xdotool("mouseup", 1)
        program.stop()


def floor_latency(s, subject, count):
    """Request to reply for the same requests at the same random phases, to a
    program that answers each at once from a thread of its own."""
    program, _ = start(s, subject)
    try:
        replies = []
        rng = random.Random(19)
        for _ in range(count):
            time.sleep(rng.uniform(0, 0.5))
            took, code, body = request("/api/play/deepthink", "POST")
            if code != 200:
                raise RuntimeError(f"{subject.name} answered {code}: {body}")
            replies.append(took * 1000)
        return replies
    finally:
        program.stop()


def looping_character(dist, into):
    """The default character with every control action looping and allowed from anywhere."""
    if into.exists():
        shutil.rmtree(into)
    shutil.copytree(dist, into, symlinks=True)
    m = json.loads((dist / "mappings.json").read_text(encoding="utf-8"))
    controls = ["go_left", "go_right", "start_work", "end_work", "start_watch", "end_watch", "deep_think"]
    for name in controls:
        m["actions"][name]["loop"] = True
        m["actions"][name].pop("walk", None)
    m["rules"] = [{"event": "control", "edge": "rising", "from": "*", "play": n} for n in controls]
    (into / "mappings.json").write_text(json.dumps(m), encoding="utf-8")
    return into


def memory_phase(s, subject, switches, switching=True):
    """RSS at the start and after that many requests: clip switches, or (the
    reference) status requests, which cost the API the same connections and
    threads but switch nothing."""
    program, _ = start(s, subject)
    try:
        time.sleep(2)
        start_kib = rss_kib(program.host_pids())
        events = ["deepthink", "startwork", "goleft", "startwatch", "endwork", "goright", "endwatch"]
        began = time.monotonic()
        # RSS after 10 and 100 requests and every tenth of the run: a leak
        # grows to the end, a heap that settles levels off.
        marks = sorted({10, 100} | {switches * k // 10 for k in range(1, 11)})
        curve = []
        for k in range(switches):
            if k in marks:
                curve.append((k, rss_kib(program.host_pids())))
            if not switching:
                request("/api/status")
                continue
            _, code, body = request(f"/api/play/{events[k % len(events)]}", "POST")
            if code != 200:
                raise RuntimeError(f"switch {k} answered {code}: {body}")
        took = time.monotonic() - began
        end_kib = rss_kib(program.host_pids())
        curve.append((switches, end_kib))
        return start_kib, end_kib, took, curve
    finally:
        program.stop()


def private_memory_phase(s, subjects, rounds, settle):
    """Median Private_Dirty (KiB) of each subject, started once per round, in turns."""
    figures = {sub.name: [] for sub in subjects}
    for _ in range(rounds):
        for sub in subjects:
            program, _ = start(s, sub)
            try:
                time.sleep(settle)  # past start-up: the update check, every first picture
                figures[sub.name].append(private_kib(program.host_pids()))
            finally:
                program.stop()
    return {name: statistics.median(values) for name, values in figures.items()}, figures


def first_picture_ms(s, subject, rect):
    """Milliseconds from starting the program to the first change of rect on screen."""
    watcher = ScreenWatcher(s.display, rect)
    program = None
    try:
        began = time.perf_counter()
        program = s.start(subject.exe, args=subject.args, cwd=subject.cwd or subject.exe.parent, env=midday())
        seen = watcher.until(lambda samples: len({d for _, d in samples}) > 1, 30, f"{subject.name}'s picture")
    finally:
        if program is not None:
            program.stop()
    before = seen[0][1]
    return (next(t for t, d in seen if d != before) - began) * 1000


def startup_phase(s, subjects, rounds):
    """Each subject's start-up times (ms), in turns; a first start of each, not counted,
    leaves Wine and the page cache warm."""
    times = {sub.name: [] for sub in subjects}
    for k in range(rounds + 1):
        for sub in subjects:
            wait_for(lambda: not listening(), 60, "port 9999 to be free")
            took = first_picture_ms(s, sub, sub.rect)
            if k > 0:
                times[sub.name].append(took)
    return times


def still_clip(into):
    into.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", str(ROOT / "assets" / "stand_hevc.h265"),
                    "-frames:v", "1", "-c:v", "libx265", "-x265-params", "log-level=error", "-f", "hevc",
                    str(into)], check=True)
    return into


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--requests", type=int, default=12)
    parser.add_argument("--switches", type=int, default=10000)
    parser.add_argument("--before", type=Path, help="installation directory of an earlier pet to compare")
    parser.add_argument("--touches", type=int, default=8)
    parser.add_argument("--memory-rounds", type=int, default=3)
    parser.add_argument("--settle", type=float, default=6, help="seconds after start before memory is read")
    parser.add_argument("--startup-rounds", type=int, default=5)
    parser.add_argument("--skip", default="", help="phases to leave out: any of a, b, d, e, m, s")
    args = parser.parse_args()

    work = ROOT / "build" / "bench-wine"
    os.environ["KIRRIN_BUILD_DIR"] = str(work / "host")
    sys.path.insert(0, str(ROOT / "tests" / "e2e"))
    import harness  # noqa: E402  (reads KIRRIN_BUILD_DIR)

    dist = harness.dist_dir()
    pace = ROOT / "build" / "win" / "bench" / "programs" / "pace_loop.exe"
    trivial_exe = ROOT / "build" / "win" / "bench" / "programs" / "trivial_window.exe"
    for needed in (dist / "kirrin.exe", pace, trivial_exe):
        if not needed.is_file():
            sys.exit(f"{needed} is missing; run scripts/build first")
    # The reference loop beside the decoder the pet uses.
    (work / "pace").mkdir(parents=True, exist_ok=True)
    for f in (pace, dist / "libde265.dll"):
        shutil.copy2(f, work / "pace" / f.name)
    pace = work / "pace" / pace.name
    still = still_clip(work / "still" / "still_hevc.h265")
    stand = ROOT / "assets" / "stand_hevc.h265"
    pets = [("the pet", dist)]
    if args.before:
        pets.append(("the earlier pet", args.before.resolve()))

    session_py = ROOT / "tests" / "e2e" / "session.py"
    subprocess.run(["/usr/bin/python3", str(session_py), "setup"], check=True)
    try:
        s = harness.session()
        win_stand = s.win_path(stand)
        if "a" not in args.skip:
            subjects = [Subject("an idle Wine program (the Wine floor)", pace, [win_stand, "idle"], pet=False),
                        Subject("bare decode loop, stand, 24 fps", pace, [win_stand, "decode", "24"], pet=False),
                        Subject("decode + present to a layered window (floor)", pace,
                                [win_stand, "present", "24"], pet=False)]
            for name, d in pets:
                subjects.append(Subject(f"{name}, stand", d / "kirrin.exe", cwd=d))
                subjects.append(Subject(f"{name}, still clip", d / "kirrin.exe", [s.win_path(still)], cwd=d))
            means = cpu_phase(s, subjects, args.seconds, args.rounds)
            for name, _ in pets:
                ratios(means, f"{name}, stand", "decode + present to a layered window (floor)",
                       f"{name} / floor")
                ratios(means, f"{name}, stand", "bare decode loop, stand, 24 fps", f"{name} / bare decode")
                idle = sum(means["an idle Wine program (the Wine floor)"])
                still = sum(means[f"{name}, still clip"])
                print(f"  {name}, still clip above the Wine floor: {still - idle:+.2f} % of a core")
        if "b" not in args.skip:
            screen = Screen(s.display)
            print(f"b. switch latency, {args.requests} requests /api/play/deepthink from stand, ms:")
            floor = floor_latency(s, Subject("answering loop", pace, [win_stand, "answer", "24"], pet=False,
                                             listens=True), args.requests)
            print(f"  Wine floor (decode + present, a thread that answers at once): request -> reply median "
                  f"{statistics.median(floor):.1f} (min {min(floor):.1f}, max {max(floor):.1f})")
            for name, d in pets:
                replies, firsts, statuses = latency_phase(s, Subject(name, d / "kirrin.exe", cwd=d), args.requests,
                                                          screen)
                print(f"  {name}: request -> reply median {statistics.median(replies):.1f} "
                      f"(min {min(replies):.1f}, max {max(replies):.1f}); request -> first new picture on "
                      f"screen median {statistics.median(firsts):.1f} (min {min(firsts):.1f}, max {max(firsts):.1f}); "
                      f"reference, a status request: median {statistics.median(statuses):.1f}")
                print(f"  ratio {name} / Wine floor, request -> reply median: "
                      f"{statistics.median(replies) / statistics.median(floor):.2f} x")
        if "d" not in args.skip:
            print(f"d. resident memory, {args.switches} requests through the control API:")
            for name, d in pets:
                looping = looping_character(d, work / "looping" / d.name)
                for switching in (True, False):
                    first, last, took, curve = memory_phase(s, Subject(name, looping / "kirrin.exe", cwd=looping),
                                                     args.switches, switching)
                    what = "clip switches" if switching else "status requests (reference: no switch)"
                    print(f"  {name}, {what}: {first / 1024:.1f} MiB at the start, {last / 1024:.1f} MiB after "
                          f"({(last - first) / 1024:+.2f} MiB; {took:.0f} s, "
                          f"{took / args.switches * 1000:.1f} ms a request)")
                    print("    MiB above the start after N requests: " +
                          ", ".join(f"{n}: {(kib - first) / 1024:+.1f}" for n, kib in curve))
        if "e" not in args.skip:
            screen = Screen(s.display)
            print(f"e. touch latency, {args.touches} of each, release -> first new picture on screen, ms "
                  "(from the end of the xdotool call to from its start):")
            for name, d in pets:
                clicks, landings = touch_phase(s, Subject(name, d / "kirrin.exe", cwd=d), args.touches, screen)
                for what, times in (("a click -> poked", clicks), ("setting down -> land", landings)):
                    after, before = [t[0] for t in times], [t[1] for t in times]
                    print(f"  {name}, {what}: median {statistics.median(after):.1f} to "
                          f"{statistics.median(before):.1f} (max {max(after):.1f} to {max(before):.1f})")
        if "m" not in args.skip:
            print(f"m. private memory (Private_Dirty), median of {args.memory_rounds} starts each, "
                  f"{args.settle:.0f} s after start:")
            floor_name = "decode + present to a layered window (floor)"
            subjects = [Subject(floor_name, pace, [win_stand, "present", "24"], pet=False)]
            subjects += [Subject(f"{name}, stand", d / "kirrin.exe", cwd=d) for name, d in pets]
            medians, all_kib = private_memory_phase(s, subjects, args.memory_rounds, args.settle)
            for sub in subjects:
                print(f"  {sub.name:<44} {medians[sub.name] / 1024:6.1f} MiB   "
                      f"(each start: {', '.join(f'{k / 1024:.1f}' for k in all_kib[sub.name])})")
            for name, _ in pets:
                pet = medians[f"{name}, stand"]
                print(f"  ratio {name} / floor: {pet / medians[floor_name]:.2f} x, "
                      f"{(pet - medians[floor_name]) / 1024:+.1f} MiB")
        if "s" not in args.skip:
            print(f"s. start-up to the first picture on screen, {args.startup_rounds} starts each, in turns, ms:")
            # Where the pet's window appears: its default place, as no earlier run moved it.
            places = {}
            for name, d in pets:
                program, window = start(s, Subject(name, d / "kirrin.exe", cwd=d))
                places[name] = tuple(window["rect"])
                program.stop()
            subjects = []
            for name, d in pets:
                rect = places[name]
                trivial = Subject(f"trivial window (at {name}'s place)", trivial_exe, [rect[0], rect[1]], pet=False)
                trivial.rect = rect
                pet = Subject(name, d / "kirrin.exe", cwd=d)
                pet.rect = rect
                subjects += [trivial, pet]
            times = startup_phase(s, subjects, args.startup_rounds)
            for sub in subjects:
                t = times[sub.name]
                print(f"  {sub.name:<44} median {statistics.median(t):6.1f} (min {min(t):.1f}, max {max(t):.1f})")
            for name, _ in pets:
                ratio = statistics.median(times[name]) / statistics.median(
                    times[f"trivial window (at {name}'s place)"])
                print(f"  ratio {name} / trivial window, median: {ratio:.2f} x")
    finally:
        subprocess.run(["/usr/bin/python3", str(session_py), "cleanup"], check=False)


if __name__ == "__main__":
    main()

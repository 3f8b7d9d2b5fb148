"""What the pet's end-to-end tests share: test clips made with scripts/convert-clip,
a directory that holds a copy of the installed pet beside its own mappings.json
and clips, and reading the pet's window back from the probe and the screen.

    clip = pet_support.Clip(body=GREEN, frames=72)      # an animated test clip
    home = pet_support.pet_home(tmp, {"root_action": "idle", "actions": {...}},
                                {"idle": clip})          # tmp/pet/kirrin.exe ...
    pet = pet_support.start_pet(s, home)                 # pet.program, pet.window

A test clip's colour image is SOURCE x SOURCE pixels: transparent, except an opaque
body with a stripe that moves across it from frame to frame (so every frame of a
loop differs), and, when asked, a band of alpha 128 below the body.
"""

import dataclasses
import hashlib
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import harness

sys.path.insert(0, str(harness.source_dir() / "tests" / "tools"))
from png import write_png  # noqa: E402

WINDOW = 210
BOX = 189
SOURCE = 192
# The colour image is drawn BOX x BOX, centred: this many pixels in from the window's edges.
MARGIN = (WINDOW - BOX) // 2

# Rectangles in source pixels, (left, top, right, bottom), right and bottom excluded.
BODY = (32, 40, 160, 152)
BAND = (32, 160, 160, 176)
STRIPE_WIDTH = 16
BAND_ALPHA = 128

# Where a test pointer lands on the body (window-relative), clear of the band.
BODY_POINT = (60, 100)

WHITE = (255, 255, 255)
# Levels that a colour may move by through 4:2:0 HEVC and back, inside flat areas.
TOLERANCE = 18

CONVERTER_SETTINGS = ("--preset", "ultrafast", "--crf", "14")
# Bump when the drawing below changes, so cached clips are made again.
DRAWING_VERSION = 1


@dataclasses.dataclass(frozen=True)
class Clip:
    body: tuple
    stripe: tuple = (20, 20, 20)
    frames: int = 72
    fps: int = 24
    band: bool = False

    def key(self):
        text = json.dumps([DRAWING_VERSION, dataclasses.astuple(self), CONVERTER_SETTINGS])
        return hashlib.sha256(text.encode()).hexdigest()[:20]


def stripe_left(clip, frame):
    """Source column where the stripe of that frame begins."""
    travel = BODY[2] - BODY[0] - STRIPE_WIDTH
    return BODY[0] + frame * travel // max(clip.frames - 1, 1)


def _frame_rgba(clip, frame):
    clear = bytes(4)
    body = bytes((*clip.body, 255))
    stripe = bytes((*clip.stripe, 255))
    band = bytes((*WHITE, BAND_ALPHA))
    x0, y0, x1, y1 = BODY
    s0 = stripe_left(clip, frame)
    s1 = s0 + STRIPE_WIDTH
    body_row = (clear * x0 + body * (s0 - x0) + stripe * STRIPE_WIDTH + body * (x1 - s1)
                + clear * (SOURCE - x1))
    band_row = clear * BAND[0] + band * (BAND[2] - BAND[0]) + clear * (SOURCE - BAND[2])
    empty_row = clear * SOURCE
    rows = []
    for y in range(SOURCE):
        if y0 <= y < y1:
            rows.append(body_row)
        elif clip.band and BAND[1] <= y < BAND[3]:
            rows.append(band_row)
        else:
            rows.append(empty_row)
    return b"".join(rows)


def clip_cache():
    return harness.build_dir() / "e2e" / "pet-clips"


def make_clip(clip):
    """The clip's file, made once per drawing and settings and kept in the build tree."""
    cached = clip_cache() / f"{clip.key()}.h265"
    if cached.is_file():
        return cached
    clip_cache().mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="pet-clip-", dir=clip_cache()) as tmp:
        frames = Path(tmp) / "frames"
        frames.mkdir()
        for i in range(clip.frames):
            write_png(frames / f"{i:04d}.png", SOURCE, SOURCE, _frame_rgba(clip, i))
        done = subprocess.run([str(harness.source_dir() / "scripts" / "convert-clip"), str(frames),
                               "clip", "-o", tmp, "--fps", str(clip.fps), *CONVERTER_SETTINGS],
                              capture_output=True, text=True, timeout=120, check=False)
        if done.returncode != 0:
            raise harness.HarnessError(f"convert-clip failed: {done.stderr.strip()}")
        # Whole or not at all, should two tests make the same clip at once.
        os.replace(Path(tmp) / "clip_hevc.h265", cached)
    return cached


def pet_home(tmp, mappings, clips=None, name="pet"):
    """tmp/<name>/ with the installed kirrin.exe and libde265.dll, mappings.json
    (a dict, a text written as it is, or None for no file) and assets/<file>_hevc.h265
    for each file -> Clip (or -> bytes written as they are)."""
    home = Path(tmp) / name
    (home / "assets").mkdir(parents=True)
    for program in ("kirrin.exe", "libde265.dll"):
        source = harness.dist_dir() / program
        if not source.is_file():
            raise harness.HarnessError(f"{source} does not exist: run scripts/build first")
        shutil.copy2(source, home / program)
    if isinstance(mappings, dict):
        (home / "mappings.json").write_text(json.dumps(mappings, ensure_ascii=False, indent=1),
                                            encoding="utf-8")
    elif mappings is not None:
        (home / "mappings.json").write_text(mappings, encoding="utf-8")
    for file, clip in (clips or {}).items():
        target = home / "assets" / f"{file}_hevc.h265"
        if isinstance(clip, Clip):
            shutil.copyfile(make_clip(clip), target)
        else:
            target.write_bytes(clip)
    return home


# ---- the running pet -------------------------------------------------------------

@dataclasses.dataclass
class Pet:
    program: object
    window: dict
    home: Path


def pet_windows(s, home):
    exe = s.win_path(home / "kirrin.exe").lower()
    return [w for w in s.windows() if w["class"] == "KirrinWnd" and w["exe"].lower() == exe]


# The pet's remembered place (per user), and the tool that reads and writes it.
PLACE_KEY = r"HKCU\Software\Kirrin"
REG = r"C:\windows\system32\reg.exe"


# ---- clips the pet cannot show, and what a pet costs -------------------------------

def unusable_clips():
    """Each kind of clip that gives no picture the pet can show, by name."""
    clips = harness.build_dir() / "clips"  # the make_clips fixture
    noise = random.Random(21)
    return {
        "random bytes": bytes(noise.randrange(256) for _ in range(40000)),
        "empty": b"",
        "4:4:4": (clips / "yuv444.h265").read_bytes(),
        "10 bits": (clips / "ten_bit.h265").read_bytes(),
        "8192 x 4320": (clips / "huge.h265").read_bytes(),
    }


def cpu_seconds(program):
    """User and system time of the program's host processes so far."""
    ticks = 0
    for pid in program.host_pids():
        try:
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        ticks += int(fields[11]) + int(fields[12])
    return ticks / os.sysconf("SC_CLK_TCK")


def forget_place(s):
    """No remembered place: the pet starts at its default place."""
    s.run(REG, ["delete", PLACE_KEY, "/f"])  # status 1 when there was none


def store_place(s, x, y):
    """The remembered place as the pet writes it: one value, "x,y"."""
    _reg_add(s, "Place", "REG_SZ", f"{x},{y}")


def store_old_place(s, x, y):
    """The remembered place as versions before "Place" wrote it: two values."""
    for name, value in (("PetX", x), ("PetY", y)):
        _reg_add(s, name, "REG_DWORD", str(value & 0xFFFFFFFF))


def _reg_add(s, name, kind, data):
    done = s.run(REG, ["add", PLACE_KEY, "/v", name, "/t", kind, "/d", data, "/f"])
    if done.returncode != 0:
        raise harness.HarnessError(f"reg add {name} failed: {done.stdout} {done.stderr}")


def stored_place_values(s):
    """The values under the place's key, {name: (type, data)}: data as a text for
    REG_SZ, a signed number for REG_DWORD; None when the key is missing."""
    done = s.run(REG, ["query", PLACE_KEY])
    if done.returncode != 0:
        return None
    values = {}
    for line in done.stdout.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[1] == "REG_DWORD":
            value = int(parts[2], 16)
            values[parts[0]] = ("REG_DWORD", value - (1 << 32) if value >= 1 << 31 else value)
        elif len(parts) == 3 and parts[1] == "REG_SZ":
            values[parts[0]] = ("REG_SZ", parts[2])
    return values


def stored_place(s):
    """The remembered place as (x, y), or None when there is none."""
    kind, text = (stored_place_values(s) or {}).get("Place", (None, None))
    if kind != "REG_SZ":
        return None
    x, y = text.split(",")
    return int(x), int(y)


def start_pet(s, home, args=(), cwd=None, timeout=15, keep_place=False, env=None):
    """Starts home/kirrin.exe (working directory: home unless given) and waits for its
    window; at its default place unless keep_place (then where it was left last)."""
    if not keep_place:
        forget_place(s)
    program = s.start(home / "kirrin.exe", args, cwd=cwd or home, env=env)

    def look():
        if not program.running:
            raise harness.HarnessError(f"the pet ended with status {program.returncode} before "
                                       f"showing its window; stderr: {program.stderr!r}")
        # Shown: a new window is listed a moment before it is visible.
        found = [w for w in pet_windows(s, home) if w["visible"]]
        return found[0] if found else None

    window = harness.wait_until(look, timeout, "the pet's window", 0.1)
    return Pet(program, window, home)


def rect_of(s, pet):
    """The pet window's rectangle now."""
    found = [w for w in s.windows() if w["hwnd"] == pet.window["hwnd"]]
    if not found:
        raise harness.HarnessError("the pet's window is gone")
    return found[0]["rect"]


def x_window_of(s, pet):
    """The X window that shows the pet (Wine gives each top-level window one, at
    the same place): read with xdotool in some milliseconds, where the probe, a
    Windows program, takes a tenth of a second and far more on a loaded machine."""
    rect = rect_of(s, pet)
    # A walking pet goes on moving between the two looks: the nearest on its row.
    near = []
    for xid in s.xdotool("search", "--name", "^Kirrin$").split():
        x, y = x_position(s, xid)
        if y == rect[1] and abs(x - rect[0]) <= 50:
            near.append((abs(x - rect[0]), xid))
    if not near:
        raise harness.HarnessError(f"no X window near the pet's place {rect}")
    return min(near)[1]


def x_position(s, xid):
    """(left, top) of an X window on the session's display."""
    fields = dict(line.split("=", 1) for line in s.xdotool("getwindowgeometry", "--shell", xid).split())
    return int(fields["X"]), int(fields["Y"])


def screen(s):
    return s.probe("screen")


def expected_rect(screen_info):
    x = screen_info["width"] - 270
    y = screen_info["height"] - 290
    return (x, y, x + WINDOW, y + WINDOW)


# ---- what the screen shows --------------------------------------------------------

def near(a, b, tolerance=TOLERANCE):
    return all(abs(x - y) <= tolerance for x, y in zip(a[:3], b[:3]))


def premultiplied(rgb, alpha):
    return tuple(c * alpha // 255 for c in rgb)


def source_of(x, y):
    """The source pixel that window pixel (x, y) shows, or None outside the drawn box."""
    if not (MARGIN <= x < MARGIN + BOX and MARGIN <= y < MARGIN + BOX):
        return None
    return (x - MARGIN) * SOURCE // BOX, (y - MARGIN) * SOURCE // BOX


def _inside(point, rect, inset):
    x, y = point
    return rect[0] + inset <= x < rect[2] - inset and rect[1] + inset <= y < rect[3] - inset


def _near_rect(point, rect, reach):
    return _inside(point, (rect[0] - reach, rect[1] - reach, rect[2] + reach, rect[3] + reach), 0)


def region(x, y, clip, inset=3):
    """What window pixel (x, y) shows of a test clip: "clear" (alpha 0), "body" (body
    or stripe, opaque), "band" (alpha 128), or None where edges blur the colour."""
    src = source_of(x, y)
    shapes = [BODY] + ([BAND] if clip.band else [])
    if src is None or not any(_near_rect(src, r, inset) for r in shapes):
        return "clear"
    if _inside(src, BODY, inset):
        return "body"
    if clip.band and _inside(src, BAND, inset):
        return "band"
    return None


def body_share(image, color):
    """The share of the body's pixels that show color (the stripe takes the rest)."""
    hits = total = 0
    for y in range(image.height):
        for x in range(image.width):
            src = source_of(x, y)
            if src is not None and _inside(src, BODY, 3):
                total += 1
                hits += near(image.pixel(x, y), color)
    return hits / total


def stripe_columns(image, clip):
    """The first and last window columns where the stripe shows across the body's
    middle row in a screenshot of the window, or None when no stripe shows."""
    y = MARGIN + (BODY[1] + BODY[3]) // 2 * BOX // SOURCE
    columns = [x for x in range(image.width) if near(image.pixel(x, y), clip.stripe)]
    return (columns[0], columns[-1]) if columns else None


def stripe_column(image, clip):
    """The window column at the middle of the stripe, or None when no stripe shows."""
    span = stripe_columns(image, clip)
    return None if span is None else (span[0] + span[1]) / 2


def wait_showing(s, pet, color, share=0.6, timeout=5):
    """Waits until the pet's body shows mostly color; returns the time it took. The
    pet stands still meanwhile: its window is looked up once, so that each look
    costs a screenshot only (on a loaded machine, a probe run as well would make
    the looks too far apart to catch a short clip)."""
    started = time.monotonic()
    rect = rect_of(s, pet)

    def showing():
        if not pet.program.running:
            raise harness.HarnessError(f"the pet ended with status {pet.program.returncode}")
        return body_share(s.grab(rect), color) >= share

    harness.wait_until(showing, timeout, f"the pet to show {color}", 0.1)
    return time.monotonic() - started


# ---- the pointer -----------------------------------------------------------------

def point_in(rect, offset):
    return rect[0] + offset[0], rect[1] + offset[1]



def x_window(s, rect, exe="kirrin.exe"):
    """The X window that shows a window of that program with that rectangle (Wine names
    the X window's class after the executable)."""
    left, top, right, bottom = rect
    wanted = [f"Position: {left},{top} (screen: 0)", f"Geometry: {right - left}x{bottom - top}"]
    for xid in s.xdotool("search", "--onlyvisible", "--class", f"^{exe}$").split():
        try:
            geometry = s.xdotool("getwindowgeometry", xid).splitlines()[1:]
        except harness.HarnessError:
            continue  # gone in the meantime
        if [line.strip() for line in geometry] == wanted:
            return xid
    raise harness.HarnessError(f"no X window of {exe} at {rect}")


# ---- the test case ------------------------------------------------------------------

def idle_mappings(extra_actions=None, **root):
    """A looping root action "idle" on the clip file "idle", and whatever else is given."""
    mappings = {"root_action": "idle", "actions": {"idle": {"file": "idle", "loop": True}}}
    mappings["actions"].update(extra_actions or {})
    mappings.update(root)
    return mappings


def daytime_mappings():
    """The default character's mappings.json without the rules of its time of day:
    the tests run at any hour, and from 23:00 to 06:00 its idle is sleepy, not stand."""
    mappings = json.loads((harness.source_dir() / "mappings.json").read_text(encoding="utf-8"))
    night = {name for name, e in mappings["events"].items() if e["type"] == "time_of_day"}
    mappings["rules"] = [r for r in mappings["rules"] if r["event"] not in night]
    return mappings


class PetTest(unittest.TestCase):
    """One Wine session per test file; each test's pets and windows are stopped after it."""

    @classmethod
    def setUpClass(cls):
        cls.s = harness.session()
        cls.tmp = Path(tempfile.mkdtemp(prefix="kirrin-pet-"))
        cls.testapp = harness.program("testapp")
        cls._homes = 0

    @classmethod
    def tearDownClass(cls):
        cls.s.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        # Nothing under the pointer at the start, and no button left held.
        self.s.xdotool("mouseup", 1)
        self.s.xdotool("mousemove", 5, 5)

    def home(self, mappings, clips=None):
        type(self)._homes += 1
        return pet_home(self.tmp, mappings, clips, name=f"pet{self._homes}")

    def start(self, home, args=(), cwd=None, keep_place=False, env=None):
        pet = start_pet(self.s, home, args, cwd, keep_place=keep_place, env=env)
        self.addCleanup(pet.program.stop)
        return pet

    def start_with_api(self, home, port=9999, free_within=120, attempts=5):
        """A pet that holds the control API's port itself: on a shared machine another
        run's pet may hold it or take it between our wait for it and our pet's start."""
        mine = {self.s.info["wineserver"]["pid"]}
        for _ in range(attempts):
            harness.wait_until(lambda: not harness.listener_holders(port), free_within, f"port {port} to be free")
            pet = self.start(home)
            harness.wait_until(lambda: harness.listener_holders(port), 60, "the pet's control API")
            if harness.listener_holders(port) & (mine | set(pet.program.host_pids())):
                return pet
            pet.program.stop()
        self.fail(f"port {port} was taken by another program each time")

    def start_window(self, rect, color=(0x30, 0x30, 0x30), cls="KirrinPetTestWnd", exe=None):
        """A plain window of one colour, of testapp or of a copy of it (exe)."""
        program = self.s.start(exe or self.testapp,
                               ["--class", cls, "--rect", ",".join(map(str, rect)),
                                "--color", "%02X%02X%02X" % color])
        self.addCleanup(program.stop)
        return program, self.s.find_window(cls=cls)


# ---- the notification-area icon and its menu ---------------------------------------

# With no X tray, Wine shows its system tray as a top-level window "Wine System
# Tray" at the top left, one child window per icon; a right click on an icon opens
# the pet's menu (class #32768) at the pointer.
TRAY_TITLE = "Wine System Tray"
# The menu's items, top to bottom (the submenus 角色 and 大小 after the first:
# tests/e2e/characters.test.py chooses in them).
SETTINGS, CHARACTERS, SIZES, SHOW_HIDE, PAUSE_RESUME, AUTOSTART, CHECK_UPDATE, QUIT = range(8)
ITEMS = 8


class TrayPetTest(PetTest):
    """A pet test that reaches the pet through its icon."""

    def icons(self):
        """The tray's icon windows now."""
        trays = [w for w in self.s.windows() if w["title"] == TRAY_TITLE and w["visible"]]
        if not trays:
            return []
        try:
            return [c for c in self.s.probe("children", trays[0]["hwnd"]) if c["visible"]]
        except harness.HarnessError:
            return []  # the tray went in the meantime

    def wait_new_icon(self, before):
        return harness.wait_until(
            lambda: next((c for c in self.icons() if c["hwnd"] not in before), None), 10,
            "a new icon in the system tray", 0.1)

    def start_with_icon(self, mappings=None, clips=None, env=None, cwd=None, home=None):
        home = home or self.home(mappings or idle_mappings(), clips or {"idle": self.tray_clip})
        before = {c["hwnd"] for c in self.icons()}
        pet = self.start(home, cwd=cwd, env=env)
        return pet, self.wait_new_icon(before)

    def open_menu(self, icon):
        # Where it is now: the tray closes up the gaps of icons whose programs ended.
        now = harness.wait_until(lambda: next((c for c in self.icons() if c["hwnd"] == icon["hwnd"]), None), 5,
                                 "the pet's icon")
        left, top, right, bottom = now["rect"]
        self.s.xdotool("mousemove", (left + right) // 2, (top + bottom) // 2)
        # Wine's tray now and then drops the first click on an icon after a menu
        # has closed (seen in about one of six openings): click again if no menu came.
        for attempt in range(3):
            self.s.xdotool("click", 3)
            try:
                return self.s.find_window(cls="#32768", visible=True, timeout=3)
            except harness.HarnessError:
                if attempt == 2:
                    raise

    @staticmethod
    def item_rect(menu, item):
        """The item's rectangle: items of equal height, no separators."""
        left, top, right, bottom = menu["rect"]
        height = (bottom - top) / ITEMS
        return left, round(top + height * item), right, round(top + height * (item + 1))

    def choose(self, icon, item):
        """Opens the menu and clicks the item; whether it showed a check mark."""
        menu = self.open_menu(icon)
        checked = self.item_checked(menu, item)
        self.click_item(menu, item)
        return checked

    def click_item(self, menu, item):
        left, top, right, bottom = self.item_rect(menu, item)
        self.s.xdotool("mousemove", (left + right) // 2, (top + bottom) // 2)
        self.s.xdotool("click", 1)
        self.s.wait_window_gone(menu["hwnd"])

    def item_checked(self, menu, item):
        """Whether the open menu's item shows a check mark: dark pixels left of its label."""
        left, top, right, bottom = self.item_rect(menu, item)
        # Where the mark goes, clear of the label and of the menu's frame.
        image = self.s.grab((left + 3, top + 2, left + 15, bottom - 2))
        dark = sum(1 for y in range(image.height) for x in range(image.width)
                   if max(image.pixel(x, y)[:3]) < 100)
        return dark >= 4

    def visible(self, pet):
        found = [w for w in self.s.windows() if w["hwnd"] == pet.window["hwnd"]]
        return bool(found) and found[0]["visible"]

    def still(self, pet, clip):
        """The window's place and the stripe's column, read twice 0.3 s apart: the same
        both times, or None."""
        def look():
            rect = rect_of(self.s, pet)
            return rect, stripe_column(self.s.grab(rect), clip)
        first = look()
        time.sleep(0.3)
        return first if look() == first else None

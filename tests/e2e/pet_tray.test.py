#!/usr/bin/python3
"""The pet's notification-area icon and its menu: open the settings program, hide
and show the pet, pause and resume it, quit; the icon comes back when Explorer
does.

With no X tray, Wine shows its system tray as a top-level window "Wine System
Tray" at the top left, one child window per icon; a right click on an icon opens
the pet's menu (class #32768) at the pointer."""

import json
import shutil
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import pet_support as ps  # noqa: E402

TEAL = (30, 170, 150)
CLIP = ps.Clip(body=TEAL, frames=72)
WALKER = ps.Clip(body=TEAL, frames=120)
TRAY_TITLE = "Wine System Tray"
# The menu's items, top to bottom (the submenus 角色 and 大小 after the first:
# tests/e2e/characters.test.py chooses in them).
SETTINGS, CHARACTERS, SIZES, SHOW_HIDE, PAUSE_RESUME, QUIT = range(6)
ITEMS = 6
# The icon's colours: the accent blue of its tile and the white head.
ICON_BLUE = (0x22, 0x59, 0x9A)
ICON_WHITE = (255, 255, 255)


class PetTray(ps.PetTest):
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

    def start_with_icon(self, mappings=None, clips=None, env=None, cwd=None):
        home = self.home(mappings or ps.idle_mappings(), clips or {"idle": CLIP})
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

    def choose(self, icon, item):
        menu = self.open_menu(icon)
        left, top, right, bottom = menu["rect"]
        # Items of equal height, no separators: the middle of each is safe.
        self.s.xdotool("mousemove", (left + right) // 2, top + (bottom - top) * (2 * item + 1) // (2 * ITEMS))
        self.s.xdotool("click", 1)
        self.s.wait_window_gone(menu["hwnd"])

    def visible(self, pet):
        found = [w for w in self.s.windows() if w["hwnd"] == pet.window["hwnd"]]
        return bool(found) and found[0]["visible"]

    def still(self, pet, clip):
        """The window's place and the stripe's column, read twice 0.3 s apart: the same
        both times, or None."""
        def look():
            rect = ps.rect_of(self.s, pet)
            return rect, ps.stripe_column(self.s.grab(rect), clip)
        first = look()
        time.sleep(0.3)
        return first if look() == first else None

    def test_the_icon_is_the_pets_and_its_menu_hides_shows_and_quits(self):
        pet, icon = self.start_with_icon()
        picture = self.s.grab(icon["rect"])
        colours = picture.colors()
        self.assertTrue(any(ps.near(c, ICON_BLUE, 40) for c in colours), "no blue of the icon's tile")
        self.assertTrue(any(ps.near(c, ICON_WHITE, 20) for c in colours), "no white of the icon's head")

        self.choose(icon, SHOW_HIDE)
        harness.wait_until(lambda: not self.visible(pet), 5, "the pet to hide")
        self.assertTrue(pet.program.running)
        self.choose(icon, SHOW_HIDE)
        harness.wait_until(lambda: self.visible(pet), 5, "the pet to show again")
        ps.wait_showing(self.s, pet, TEAL)

        self.choose(icon, QUIT)
        self.assertEqual(pet.program.wait(10), 0)
        harness.wait_until(lambda: all(c["hwnd"] != icon["hwnd"] for c in self.icons()), 10,
                           "the pet's icon to leave the tray")

    def test_pausing_stops_animation_and_walking_until_resumed(self):
        pet, icon = self.start_with_icon(
            {"root_action": "walk", "actions": {"walk": {"file": "walk", "walk": "left", "loop": True}}},
            {"walk": WALKER})
        harness.wait_until(lambda: ps.rect_of(self.s, pet) != pet.window["rect"], 10, "the pet to walk")

        self.choose(icon, PAUSE_RESUME)
        paused = harness.wait_until(lambda: self.still(pet, WALKER), 5, "the pet to stand still")
        self.assertIsNotNone(paused[1], "no stripe shows on the paused pet")
        time.sleep(1)  # a walking pet moves 80 px and its stripe a third of the body in that time
        self.assertEqual(self.still(pet, WALKER), paused)
        self.assertTrue(pet.program.running)

        self.choose(icon, PAUSE_RESUME)
        harness.wait_until(lambda: ps.stripe_column(self.s.grab(ps.rect_of(self.s, pet)), WALKER) != paused[1],
                           5, "the animation to go on")
        harness.wait_until(lambda: ps.rect_of(self.s, pet) != paused[0], 10, "the walk to go on")

    def test_open_settings_starts_settings_exe_of_the_installation_folder(self):
        record = self.tmp / "settings-record.jsonl"
        record.unlink(missing_ok=True)
        # Started from elsewhere: the installation folder is the program's, not the working directory.
        pet, icon = self.start_with_icon(env={"KIRRIN_TEST_RECORD": self.s.win_path(record)}, cwd=self.tmp)
        shutil.copy2(harness.program("update_recorder"), pet.home / "settings.exe")
        self.choose(icon, SETTINGS)
        harness.wait_until(record.is_file, 10, "settings.exe to start")
        started = json.loads(record.read_text(encoding="utf-8").splitlines()[0])
        settings = self.s.win_path(pet.home / "settings.exe")
        self.assertEqual(started["exe"].lower(), settings.lower())
        self.assertEqual(started["command_line"].lower(), f'"{settings}"'.lower())
        self.assertEqual(started["cwd"].rstrip("\\").lower(), self.s.win_path(pet.home).lower())
        self.assertTrue(pet.program.running)

    def test_a_missing_settings_program_is_a_message_not_a_crash(self):
        pet, icon = self.start_with_icon()
        self.choose(icon, SETTINGS)
        text = self.s.dialog_text("Kirrin")
        settings = self.s.win_path(pet.home / "settings.exe")
        self.assertTrue(text.startswith(f"无法启动设置程序 {settings}：\n"), text)
        self.s.press("Kirrin")
        self.assertTrue(pet.program.running)
        self.choose(icon, QUIT)
        self.assertEqual(pet.program.wait(10), 0)

    def test_the_icon_comes_back_when_explorer_creates_the_taskbar_again(self):
        pet, icon = self.start_with_icon()
        hwnd = pet.window["hwnd"]
        self.s.probe("drop-tray-icon", hwnd, 1)
        harness.wait_until(lambda: all(c["hwnd"] != icon["hwnd"] for c in self.icons()), 10,
                           "the icon to go")
        before = {c["hwnd"] for c in self.icons()}
        self.s.probe("post", hwnd, "TaskbarCreated")
        again = self.wait_new_icon(before)
        self.choose(again, QUIT)
        self.assertEqual(pet.program.wait(10), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)

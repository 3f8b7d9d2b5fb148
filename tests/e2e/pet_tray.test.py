#!/usr/bin/python3
"""The pet's notification-area icon and its menu: open the settings program, hide
and show the pet, pause and resume it, start it at log-on (the Run value
"Tovana", with a check mark), check for updates (a message box for each answer),
quit; the icon comes back when Explorer does."""

import json
import shutil
import sys
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "fixtures"))
import harness  # noqa: E402
import pet_support as ps  # noqa: E402
from update_server import LATEST_PATH, Reply, UpdateServer  # noqa: E402

TEAL = (30, 170, 150)
CLIP = ps.Clip(body=TEAL, frames=72)
WALKER = ps.Clip(body=TEAL, frames=120)
# The icon's colours: the accent blue of its tile and the white head.
ICON_BLUE = (0x22, 0x59, 0x9A)
ICON_WHITE = (255, 255, 255)
UPDATE_CAPTION = "Kirrin 检查更新"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
SETTINGS, SHOW_HIDE, PAUSE_RESUME, AUTOSTART, CHECK_UPDATE, QUIT = (
    ps.SETTINGS, ps.SHOW_HIDE, ps.PAUSE_RESUME, ps.AUTOSTART, ps.CHECK_UPDATE, ps.QUIT)


class PetTray(ps.TrayPetTest):
    tray_clip = CLIP

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Screenshots of the menu, for a person to look at.
        cls.shots = harness.build_dir() / "e2e" / "screenshots"
        cls.shots.mkdir(parents=True, exist_ok=True)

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

    def run_value(self):
        """The data of the Run value "Tovana", or None when there is none."""
        done = self.s.run(ps.REG, ["query", RUN_KEY, "/v", "Tovana"])
        if done.returncode != 0:
            return None
        for line in done.stdout.splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[0] == "Tovana":
                return parts[2]
        return None

    def remove_run_value(self):
        self.s.run(ps.REG, ["delete", RUN_KEY, "/v", "Tovana", "/f"])  # status 1 when there was none

    def test_the_autostart_item_writes_and_removes_the_run_value_and_its_mark_follows_it(self):
        self.remove_run_value()
        self.addCleanup(self.remove_run_value)
        pet, icon = self.start_with_icon()
        quoted = '"' + self.s.win_path(pet.home / "kirrin.exe") + '"'

        self.assertFalse(self.choose(icon, AUTOSTART))
        harness.wait_until(lambda: self.run_value() == quoted, 5, "the Run value")
        menu = self.open_menu(icon)
        self.s.screenshot(self.shots / "tray-menu.png", menu["rect"])
        self.assertTrue(self.item_checked(menu, AUTOSTART))
        self.click_item(menu, AUTOSTART)
        harness.wait_until(lambda: self.run_value() is None, 5, "the Run value to go")

        # Changed elsewhere (the settings page, another program): the mark follows the value.
        self.s.run(ps.REG, ["add", RUN_KEY, "/v", "Tovana", "/t", "REG_SZ", "/d", "other.exe", "/f"])
        self.assertTrue(self.choose(icon, AUTOSTART))
        harness.wait_until(lambda: self.run_value() is None, 5, "the Run value to go")
        self.assertFalse(self.choose(icon, AUTOSTART))
        harness.wait_until(lambda: self.run_value() == quoted, 5, "the Run value")
        self.assertTrue(pet.program.running)

    def records(self, record):
        return [json.loads(line) for line in record.read_text().splitlines()] if record.exists() else []

    def answer(self, icon):
        """Chooses 检查更新 and reads the box that answers: its text and its buttons."""
        self.choose(icon, CHECK_UPDATE)
        box = self.s.dialog(UPDATE_CAPTION, timeout=20)
        return box["text"], [b["text"] for b in box["buttons"]]

    def test_check_update_answers_in_a_box_and_updates_only_when_asked(self):
        # A test copy of the pet, which asks the loopback server; a recorder as upgrade.exe.
        server = UpdateServer()
        self.addCleanup(server.close)
        server.publish("1.0.0")
        home = self.home(ps.idle_mappings(), {"idle": CLIP})
        shutil.copy2(harness.program("pet_under_test"), home / "kirrin.exe")
        shutil.copy2(harness.program("update_recorder"), home / "upgrade.exe")
        (home / "version").write_text("1.0.0\n")
        record = self.tmp / f"{home.name}-upgrade.jsonl"
        pet, icon = self.start_with_icon(home=home, env={"KIRRIN_TEST_UPDATE_URL": server.url,
                                                          "KIRRIN_TEST_RECORD": self.s.win_path(record)})
        server.wait_for_request(LATEST_PATH, 20)  # the check at start-up: the same version, nothing to do

        self.assertEqual(self.answer(icon), ("已是最新版本（1.0.0）", ["OK"]))
        self.assertTrue(self.s.press(UPDATE_CAPTION, "OK")["closed"])

        server.publish("1.1.0", notes="修复若干问题")
        self.assertEqual(self.answer(icon), ("发现新版本 1.1.0（当前 1.0.0）\n\n修复若干问题\n\n是否立即更新？",
                                             ["&Yes", "&No"]))
        # The box has a thread of its own: the pet goes on playing meanwhile.
        rect = ps.rect_of(self.s, pet)
        harness.wait_until(lambda: ps.stripe_column(self.s.grab(rect), CLIP) != ps.stripe_column(self.s.grab(rect), CLIP),
                           5, "the pet to play while the box is open")
        self.assertTrue(self.s.press(UPDATE_CAPTION, "&No")["closed"])
        self.assertEqual(self.records(record), [])

        self.answer(icon)
        self.assertTrue(self.s.press(UPDATE_CAPTION, "&Yes")["closed"])
        harness.wait_until(lambda: self.records(record), 20, "upgrade.exe to start")
        [started] = self.records(record)
        upgrade = self.s.win_path(home / "upgrade.exe")
        self.assertEqual(started["command_line"], f'"{upgrade}"')
        self.assertEqual(started["cwd"], self.s.win_path(home))
        self.assertFalse(started["console_window"])

        server.route(LATEST_PATH, Reply(404, b'{"detail":"Not Found"}'))
        self.assertEqual(self.answer(icon), ("检查更新失败：服务器尚未发布任何版本", ["OK"]))
        self.assertTrue(self.s.press(UPDATE_CAPTION, "OK")["closed"])
        self.assertTrue(pet.program.running)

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

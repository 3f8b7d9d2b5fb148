#!/usr/bin/python3
"""Characters as a user collects them, under Wine: a package installed by the
settings backend (settings_commands, the real dispatch) into the library in
%APPDATA%\\Kirrin\\characters, chosen from the tray's 角色 submenu with the
pointer, shown at once, remembered across a restart; chosen from the settings
backend while the pet runs; and a chosen character that is gone falls back to
the default with no box. The size from the tray's 大小 submenu: the window's
size at each, and at 100 % the same pixels as a pet that was never given a size."""

import json
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import api_support as api  # noqa: E402
import harness  # noqa: E402
import pet_support as ps  # noqa: E402

TEAL = (30, 170, 150)
ORANGE = (235, 130, 30)
DEFAULT_CLIP = ps.Clip(body=TEAL, frames=72)
OTHER_CLIP = ps.Clip(body=ORANGE, frames=72)
STILL = ps.Clip(body=TEAL, frames=1)
SIZE_ITEMS = {75: 0, 100: 1, 150: 2, 200: 3}
PNG = b"\x89PNG\r\n\x1a\n" + b"preview"


class Characters(ps.TrayPetTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        appdata = cls.s.run(r"C:\windows\system32\cmd.exe", ["/c", "echo %APPDATA%"]).stdout.strip()
        cls.library = Path(cls.s.host_path(appdata)) / "Kirrin" / "characters"

    def setUp(self):
        super().setUp()
        shutil.rmtree(self.library, ignore_errors=True)
        self.addCleanup(shutil.rmtree, self.library, True)
        ps.forget_place(self.s)
        self.addCleanup(ps.forget_place, self.s)

    # -- the pieces

    def package(self, character_id, clip):
        """A .kirrin of a character whose root action plays clip, packed as an artist would."""
        folder = self.tmp / f"character-{character_id}"
        shutil.rmtree(folder, ignore_errors=True)
        (folder / "assets").mkdir(parents=True)
        (folder / "character.json").write_text(json.dumps({
            "id": character_id, "name": character_id.title(), "author": "e2e", "version": "1.0",
            "description": "a test character", "preview": "preview.png"}), encoding="utf-8")
        (folder / "mappings.json").write_text(json.dumps(ps.idle_mappings()), encoding="utf-8")
        (folder / "preview.png").write_bytes(PNG)
        shutil.copyfile(ps.make_clip(clip), folder / "assets" / "idle_hevc.h265")
        out = self.tmp / f"{character_id}.kirrin"
        subprocess.run([sys.executable, str(harness.source_dir() / "scripts" / "lib" / "pack_character.py"),
                        str(folder), str(out)], check=True, capture_output=True)
        return out

    def home_with_backend(self, clips=None):
        home = self.home(ps.idle_mappings(), clips or {"idle": DEFAULT_CLIP})
        # Beside the pet's libde265.dll, as settings.exe is: the backend decodes every clip it installs.
        shutil.copy2(harness.program("settings_commands"), home / "settings_commands.exe")
        return home

    def backend(self, home, name, arguments):
        r = self.s.run(home / "settings_commands.exe", [name, json.dumps(arguments, ensure_ascii=False)],
                       timeout=120)
        return r.returncode, r.stdout_bytes.decode("utf-8")

    def chosen(self):
        r = self.s.run(ps.REG, ["query", ps.PLACE_KEY, "/v", "Character"])
        return r.stdout.split("REG_SZ")[-1].strip() if r.returncode == 0 else None

    def start_home_with_icon(self, home, keep_place=False):
        before = {c["hwnd"] for c in self.icons()}
        pet = self.start(home, keep_place=keep_place)
        return pet, self.wait_new_icon(before)

    def menus(self):
        return [w for w in self.s.windows() if w["class"] == "#32768" and w["visible"]]

    def item_point(self, menu, item, items):
        left, top, right, bottom = menu["rect"]
        return (left + right) // 2, top + (bottom - top) * (2 * item + 1) // (2 * items)

    def choose_in_submenu(self, icon, item, entry, entries):
        """Opens the tray menu, opens its submenu item, and clicks entry of its entries."""
        menu = self.open_menu(icon)
        self.s.xdotool("mousemove", *self.item_point(menu, item, ps.ITEMS))
        self.s.xdotool("click", 1)
        sub = harness.wait_until(lambda: next((m for m in self.menus() if m["hwnd"] != menu["hwnd"]), None), 5,
                                 "the submenu")
        self.s.xdotool("mousemove", *self.item_point(sub, entry, entries))
        self.s.xdotool("click", 1)
        harness.wait_until(lambda: not self.menus(), 5, "the menus to close")

    def teal_pixels(self, rect):
        return sum(n for colour, n in self.s.grab(rect).colors().items() if ps.near(colour[:3], TEAL))

    def no_startup_box(self):
        return all(w["title"] != "Kirrin 启动失败" for w in self.s.windows() if w["visible"])

    # -- the tests

    def test_installed_chosen_from_the_tray_remembered_and_gone_falls_back(self):
        home = self.home_with_backend()
        code, answer = self.backend(home, "install_character_file",
                                    {"path": self.s.win_path(self.package("orange", OTHER_CLIP)), "replace": False})
        self.assertEqual((code, json.loads(answer)["installed"]), (0, True), answer)
        self.assertTrue((self.library / "orange" / "assets" / "idle_hevc.h265").is_file())

        pet, icon = self.start_home_with_icon(home)
        ps.wait_showing(self.s, pet, TEAL)
        # 角色 lists the default first, then the library's by id.
        self.choose_in_submenu(icon, ps.CHARACTERS, 1, 2)
        took = ps.wait_showing(self.s, pet, ORANGE, timeout=5)
        print(f"the other character showed {took:.2f} s after the click", file=sys.stderr)
        self.assertEqual(self.chosen(), "orange")
        self.assertEqual(ps.rect_of(self.s, pet), pet.window["rect"])  # where it stood

        pet.program.stop()
        again = self.start(home, keep_place=True)
        ps.wait_showing(self.s, again, ORANGE)
        again.program.stop()

        shutil.rmtree(self.library / "orange")  # removed behind the settings program's back
        fallen = self.start(home, keep_place=True)
        ps.wait_showing(self.s, fallen, TEAL)
        self.assertTrue(self.no_startup_box())
        code, listed = self.backend(home, "list_characters", {})
        view = json.loads(listed)
        self.assertEqual((view["chosen"], view["current"]), ("orange", "default"))
        self.assertIn("角色「orange」无法加载：", view["problem"])

    def test_a_paused_pet_shows_the_character_chosen_meanwhile(self):
        home = self.home_with_backend()
        self.assertEqual(self.backend(home, "install_character_file",
                                      {"path": self.s.win_path(self.package("orange", OTHER_CLIP)),
                                       "replace": False})[0], 0)
        pet, icon = self.start_home_with_icon(home)
        ps.wait_showing(self.s, pet, TEAL)
        self.choose(icon, ps.PAUSE_RESUME)
        harness.wait_until(lambda: self.still(pet, DEFAULT_CLIP), 5, "the pet to stand still")
        self.choose_in_submenu(icon, ps.CHARACTERS, 1, 2)
        ps.wait_showing(self.s, pet, ORANGE)
        self.assertIsNotNone(self.still(pet, OTHER_CLIP), "a paused pet stays still in its new look")
        self.choose(icon, ps.PAUSE_RESUME)
        harness.wait_until(lambda: self.still(pet, OTHER_CLIP) is None, 5, "the new character to move")

    def test_chosen_from_the_settings_backend_while_the_pet_runs(self):
        home = self.home_with_backend()
        self.assertEqual(self.backend(home, "install_character_file",
                                      {"path": self.s.win_path(self.package("orange", OTHER_CLIP)),
                                       "replace": False})[0], 0)
        pet = api.start_api_pet(self.s, home, self)
        ps.wait_showing(self.s, pet, TEAL)
        # Both characters' root action is idle: the stream says the switch all the same, and why.
        with api.Events() as events:
            events.wait_for(lambda e: e["action"] == "idle", 10, "the first status")
            self.assertEqual(self.backend(home, "choose_character", {"id": "orange"}), (0, "null"))
            switched = events.wait_for(lambda e: e["cause"]["type"] != "start", 10, "the switch's event")[1]
            self.assertEqual(switched, {"action": "idle", "busy": False, "auto": True,
                                        "cause": {"type": "character", "id": "orange"}})
            ps.wait_showing(self.s, pet, ORANGE)
            # Removing the chosen one gives it up for the default first, and the pet follows.
            self.assertEqual(self.backend(home, "remove_character", {"id": "orange"}), (0, "null"))
            back = events.wait_for(lambda e: e["cause"].get("id") == "default", 10, "the way back's event")[1]
            self.assertEqual(back["cause"], {"type": "character", "id": "default"})
            ps.wait_showing(self.s, pet, TEAL)
        self.assertFalse((self.library / "orange").exists())
        self.assertEqual(self.chosen(), "default")

    def test_sizes_from_the_tray(self):
        home = self.home({"root_action": "idle", "actions": {"idle": {"file": "idle", "loop": True}}},
                         {"idle": STILL})
        pet, icon = self.start_home_with_icon(home)
        ps.wait_showing(self.s, pet, TEAL)
        rect = ps.rect_of(self.s, pet)
        self.assertEqual((rect[2] - rect[0], rect[3] - rect[1]), (210, 210))
        before = self.s.grab(rect)
        out = harness.build_dir() / "e2e" / "characters"
        out.mkdir(parents=True, exist_ok=True)

        bottom_middle = ((rect[0] + rect[2]) // 2, rect[3])
        # The body's teal (its columns less the stripe's, its rows) fills the same
        # share of every window: 112 of the clip's 192 columns and rows, of a box of
        # 189 / 210 of the window.
        for percent, side, box in ((75, 158, 142), (150, 315, 284), (200, 420, 378), (100, 210, 189)):
            self.choose_in_submenu(icon, ps.SIZES, SIZE_ITEMS[percent], 4)
            now = harness.wait_until(
                lambda: (lambda r: r if r[2] - r[0] == side and r[3] - r[1] == side else None)(ps.rect_of(self.s, pet)),
                5, f"a window of {side} px")
            # Its feet stayed: the bottom edge exactly, the middle within the half pixel an odd side leaves.
            self.assertEqual(now[3], bottom_middle[1])
            self.assertLessEqual(abs((now[0] + now[2]) // 2 - bottom_middle[0]), 1)
            expected = (112 * box / 192) ** 2
            harness.wait_until(lambda: abs(self.teal_pixels(now) - expected) < 0.1 * expected, 5,
                               f"the body drawn at {percent} %")
            self.s.screenshot(out / f"size-{percent}.png", now)
        # Back at 100 %: the very pixels of before.
        self.assertEqual(self.s.grab(ps.rect_of(self.s, pet)).data, before.data)
        r = self.s.run(ps.REG, ["query", ps.PLACE_KEY, "/v", "Size"])
        self.assertIn("0x64", r.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)

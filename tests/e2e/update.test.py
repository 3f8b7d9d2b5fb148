#!/usr/bin/python3
"""The pet's update check at start-up, against the loopback update server: it
starts upgrade.exe (a recorder standing in for it) as its quoted path alone,
without a console window, in the installation directory, only when the server
publishes a numerically higher version and not one the user declined (the
version DeclinedUpdate under HKCU\Software\Kirrin, which the setup program
writes when its update is cancelled) unless it is higher still; in every other
case nothing starts and the pet goes on as usual. A declined update waits in the
tray menu, whose first item starts it. An endless answer is read no further
than its limit: the pet's memory stays where it was. The check runs in a
process of its own (kirrin.exe --latest-version): the pet itself never loads
the HTTP stack.

The pet here is a test copy of kirrin.exe that asks the server named by
KIRRIN_TEST_UPDATE_URL; everything else in its directory is as installed."""

import json
import shutil
import socket
import sys
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "fixtures"))
import harness  # noqa: E402
import pet_support as ps  # noqa: E402
from update_server import LATEST_PATH, Generated, Reply, UpdateServer  # noqa: E402

# After the server has answered, how long an upgrade.exe that was going to start gets to do so.
START_GRACE_S = 3
REG = "C:\\windows\\system32\\reg.exe"
KIRRIN_KEY = r"HKCU\Software\Kirrin"
TRAY_TITLE = "Wine System Tray"


def resident_kib(program, field):
    for line in Path(f"/proc/{program.pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise harness.HarnessError(f"no {field} for {program.args}")


def loaded(program, dll):
    """Whether the program's process has dll mapped."""
    return dll in Path(f"/proc/{program.pid}/maps").read_text().lower()


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class UpdateCheck(ps.PetTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pet_exe = harness.program("pet_under_test")
        cls.recorder = harness.program("update_recorder")
        cls.clip = ps.Clip(body=(60, 90, 200))

    def setUp(self):
        super().setUp()
        self.server = UpdateServer()
        self.addCleanup(self.server.close)

    def install(self, version, upgrade=True):
        """A pet directory with the test pet, a version file (None: none) and,
        when asked, the recorder as upgrade.exe."""
        home = self.home(ps.idle_mappings(), {"idle": self.clip})
        shutil.copy2(self.pet_exe, home / "kirrin.exe")
        if version is not None:
            (home / "version").write_text(version)
        if upgrade:
            shutil.copy2(self.recorder, home / "upgrade.exe")
        return home

    def start_pet(self, home, url):
        record = home / "record.jsonl"
        # Side by side, so each with its root clip as its argument: one pet per
        # session runs without one. The check at start-up is the same either way.
        root_clip = self.s.win_path(home / "assets" / "idle_hevc.h265")
        program = self.s.start(home / "kirrin.exe", [root_clip], cwd=home,
                               env={"KIRRIN_TEST_UPDATE_URL": url,
                                    "KIRRIN_TEST_RECORD": self.s.win_path(record)})
        self.addCleanup(program.stop)

        def window():
            if not program.running:
                raise harness.HarnessError(f"the pet ended with status {program.returncode}")
            found = ps.pet_windows(self.s, home)
            return found[0] if found else None

        return program, harness.wait_until(window, 20, "the pet's window", 0.1), record

    def records(self, record):
        return [json.loads(line) for line in record.read_text().splitlines()] if record.exists() else []

    def check(self, installed, starts, upgrade=True, url=None):
        self.check_all([(installed, starts, upgrade, url or self.server)])

    def check_all(self, cases):
        """cases: (installed version, whether upgrade.exe starts, whether there is
        one, UpdateServer or URL). The pets run side by side, so the cases where
        nothing starts share one grace period: nothing the pet leaves behind tells
        that it has decided not to start the upgrade."""
        running = []
        for installed, starts, upgrade, server in cases:
            home = self.install(installed, upgrade)
            url = server.url if isinstance(server, UpdateServer) else server
            program, window, record = self.start_pet(home, url)
            running.append((home, program, window, record, starts, server))
        for home, program, window, record, starts, server in running:
            if isinstance(server, UpdateServer):
                request = server.wait_for_request(LATEST_PATH, 20)
                self.assertEqual(request.headers.get("user-agent"), "kirrin/1.0")
            if starts:
                harness.wait_until(lambda: self.records(record), 20, "upgrade.exe to start")
                [started] = self.records(record)
                upgrade_path = self.s.win_path(home / "upgrade.exe")
                self.assertEqual(started["exe"].lower(), upgrade_path.lower())
                self.assertEqual(started["command_line"], f'"{upgrade_path}"')
                self.assertEqual(started["cwd"], self.s.win_path(home))
                self.assertFalse(started["console_window"])
        if not all(starts for *_, starts, _ in running):
            time.sleep(START_GRACE_S)
        for home, program, window, record, starts, server in running:
            if not starts:
                self.assertEqual(self.records(record), [], home)
            # The pet goes on as before: running, its window where it was; the
            # check ran in a process of its own, so the pet never loaded HTTP.
            self.assertTrue(program.running)
            self.assertFalse(loaded(program, "winhttp.dll"), home)
            self.assertEqual(ps.rect_of(self.s, ps.Pet(program, window, home)), window["rect"])
            if isinstance(server, UpdateServer):
                self.assertEqual(len(server.requests_for(LATEST_PATH)), 1)
            program.stop()

    def served(self, version):
        server = UpdateServer()
        self.addCleanup(server.close)
        self.publish(version, server)
        return server

    def publish(self, version, server=None):
        (server or self.server).publish(version, notes="说明",
                                        setup={"id": 1, "name": "setup.exe", "sha256": "0" * 64})

    def test_higher_version_starts_the_upgrade_program(self):
        for installed, server in (("1.2.3", "1.2.4"), ("1.9\n", "1.10"), (None, "0.0.1")):
            with self.subTest(installed=installed, server=server):
                self.server.requests.clear()
                self.publish(server)
                self.check(installed, starts=True)

    def test_equal_lower_or_only_differently_written_version_starts_nothing(self):
        self.check_all([(installed, False, True, self.served(server)) for installed, server in
                        (("1.2.3", "1.2.3"), ("1.2", "1.2.0"), ("2.0.0", "1.9.9"), (None, "0.0.0"))])

    def decline(self, version):
        if version is None:
            self.s.run(REG, ["delete", KIRRIN_KEY, "/v", "DeclinedUpdate", "/f"])
        else:
            r = self.s.run(REG, ["add", KIRRIN_KEY, "/v", "DeclinedUpdate", "/t", "REG_SZ", "/d", version, "/f"])
            self.assertEqual(r.returncode, 0, r)
        self.addCleanup(self.s.run, REG, ["delete", KIRRIN_KEY, "/v", "DeclinedUpdate", "/f"])

    def test_a_declined_version_is_not_started_again_a_higher_one_is(self):
        self.decline("1.1.0")
        self.check_all([("1.0.0", False, True, self.served("1.1.0")),
                        ("1.0.0", False, True, self.served("1.1")),
                        ("1.0.0", True, True, self.served("1.2.0"))])

    def tray_icons(self):
        trays = [w for w in self.s.windows() if w["title"] == TRAY_TITLE and w["visible"]]
        try:
            return [c for c in self.s.probe("children", trays[0]["hwnd"]) if c["visible"]] if trays else []
        except harness.HarnessError:
            return []  # the tray went in the meantime

    def test_a_declined_update_waits_in_the_tray_menu(self):
        self.decline("1.1.0")
        self.publish("1.1.0")
        before = {c["hwnd"] for c in self.tray_icons()}
        home = self.install("1.0.0")
        program, window, record = self.start_pet(home, self.server.url)
        self.server.wait_for_request(LATEST_PATH, 20)
        icon = harness.wait_until(lambda: next((c for c in self.tray_icons() if c["hwnd"] not in before), None), 10,
                                  "the pet's icon")
        time.sleep(START_GRACE_S)
        self.assertEqual(self.records(record), [], "the declined update was started")

        # "更新到 1.1.0" is the menu's first item; the check may answer after the icon came.
        def menu():
            left, top, right, bottom = next(c for c in self.tray_icons() if c["hwnd"] == icon["hwnd"])["rect"]
            self.s.xdotool("mousemove", (left + right) // 2, (top + bottom) // 2)
            self.s.xdotool("click", 3)
            try:
                return self.s.find_window(cls="#32768", visible=True, timeout=3)
            except harness.HarnessError:
                return None
        opened = harness.wait_until(menu, 20, "the tray menu")
        left, top, right, _ = opened["rect"]
        self.s.xdotool("mousemove", (left + right) // 2, top + 10)
        self.s.xdotool("click", 1)
        harness.wait_until(lambda: self.records(record), 20, "upgrade.exe to start from the menu")
        [started] = self.records(record)
        upgrade_path = self.s.win_path(home / "upgrade.exe")
        self.assertEqual(started["command_line"], f'"{upgrade_path}"')
        self.assertFalse(started["console_window"])
        self.assertTrue(program.running)

    def test_an_endless_answer_leaves_the_pets_memory_alone(self):
        endless = UpdateServer()
        self.addCleanup(endless.close)
        body = Generated(512 * 2**20)
        endless.route(LATEST_PATH, body)
        usual = self.served("1.0.0")
        pets = []
        for server in (usual, endless):
            program, _, record = self.start_pet(self.install("1.0.0"), server.url)
            pets.append((program, record))
        usual.wait_for_request(LATEST_PATH, 20)
        self.assertTrue(body.ended.wait(60), "the pet kept reading")
        self.assertLess(body.sent, 64 * 2**20)
        time.sleep(START_GRACE_S)
        (usual_pet, _), (endless_pet, endless_record) = pets
        peaks = [resident_kib(p, "VmHWM") for p, _ in pets]
        print(f"peak resident memory: {peaks[0]} KiB with a usual answer, {peaks[1]} KiB with an endless one "
              f"({body.sent} bytes sent)", file=sys.stderr)
        self.assertLess(peaks[1] - peaks[0], 32 * 1024)
        self.assertEqual(self.records(endless_record), [])
        self.assertTrue(endless_pet.running)

    def test_not_found_unreachable_or_without_the_upgrade_program_starts_nothing(self):
        not_found = UpdateServer()
        self.addCleanup(not_found.close)
        not_found.route(LATEST_PATH, Reply(404, b'{"detail":"Not Found"}'))
        self.check_all([("1.0.0", False, True, not_found),
                        ("1.0.0", False, True, f"http://127.0.0.1:{closed_port()}"),
                        ("1.0.0", False, False, self.served("9.0.0"))])


if __name__ == "__main__":
    unittest.main(verbosity=2)

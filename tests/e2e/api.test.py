"""The installed pet's control API on 127.0.0.1:9999, reached from the host: the
status of the root action, an action started and its effect on the status,
refusals, web pages refused, and a second pet that runs without an interface
of its own while requests keep reaching the first."""

import json
import shutil
import socket
import tempfile
import time
import unittest
from pathlib import Path

import harness
import pet_support as ps
from api_support import listening

PORT = 9999
PET_CLASS = "KirrinWnd"


def ask(request, timeout=60):
    """Sends the raw request and returns everything the pet sends until it closes.
    The time-out is generous: this checks answers, not latency, and a fresh Wine
    prefix on a loaded 2-core machine was once seen to take over 15 s to serve one."""
    with socket.create_connection(("127.0.0.1", PORT), timeout=timeout) as conn:
        conn.sendall(request.encode())
        chunks = []
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)


def get(path, headers=""):
    return ask(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n{headers}\r\n")


def response(code, reason, body):
    data = json.dumps(body, ensure_ascii=False, separators=(",", ":")).encode()
    return (f"HTTP/1.1 {code} {reason}\r\nContent-Type: application/json; charset=utf-8\r\n"
            f"Content-Length: {len(data)}\r\nConnection: close\r\n\r\n").encode() + data


def status(action, busy):
    return response(200, "OK", {"action": action, "busy": busy})


def refused(message):
    return response(409, "Conflict", {"ok": False, "error": message})


class ControlApiTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = harness.session()
        # The installed pet, playing stand at any hour.
        cls.tmp = Path(tempfile.mkdtemp(prefix="kirrin-api-"))
        cls.home = cls.tmp / "pet"
        shutil.copytree(harness.dist_dir(), cls.home)
        (cls.home / "mappings.json").write_text(json.dumps(ps.daytime_mappings(), ensure_ascii=False),
                                                encoding="utf-8")
        cls.exe = cls.home / "kirrin.exe"

    @classmethod
    def tearDownClass(cls):
        cls.s.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def start_pet(self, args=()):
        pet = self.s.start(self.exe, list(args), cwd=self.home)
        self.addCleanup(pet.stop)
        return pet

    def start_listening_pet(self):
        """A pet that holds the port itself: on a shared machine another run's pet
        may take the port between our wait for it and our pet's start."""
        mine = {self.s.info["wineserver"]["pid"]}
        for _ in range(3):
            harness.wait_until(lambda: not listening(), 120, f"port {PORT} to be free")
            pet = self.start_pet()
            harness.wait_until(lambda: harness.listener_holders(PORT), 60, "the pet's control API")
            if harness.listener_holders(PORT) & (mine | set(pet.host_pids())):
                return pet
            pet.stop()
        self.fail(f"port {PORT} was taken by another program each time")

    def pet_windows(self):
        return [w for w in self.s.windows() if w["class"] == PET_CLASS]

    def wait_status(self, expected, timeout=10):
        seen = []

        def check():
            seen[:] = [get("/api/status")]
            return seen[0] == expected

        try:
            harness.wait_until(check, timeout, f"the status {expected!r}", interval=0.02)
        except harness.HarnessError:
            self.fail(f"status stayed {seen[0]!r}, expected {expected!r}")

    def test_requests_reach_the_first_pet(self):
        first = self.start_listening_pet()

        self.assertEqual(get("/api/status"), status("stand", False))
        self.assertEqual(ask("POST /api/action HTTP/1.1\r\n\r\n"), status("stand", False))
        self.assertEqual(get("/api/play"), response(404, "Not Found", {
            "ok": False, "error": "未知接口，支持 /api/status、/api/play/<event>、/api/events、/api/actions、/api/auto 与 /api/info"}))

        # A page's request is refused and starts nothing.
        self.assertEqual(get("/api/play/startwork", "Origin: http://evil.example\r\n"),
                         response(403, "Forbidden", {"ok": False, "error": "拒绝来自网页的请求"}))
        self.assertEqual(ask("GET /api/play/startwork HTTP/1.1\r\nHost: evil.example:9999\r\n\r\n"),
                         response(403, "Forbidden", {"ok": False, "error": "拒绝来自网页的请求"}))
        self.assertEqual(get("/api/status"), status("stand", False))

        self.assertEqual(get("/api/play/startwork"),
                         response(200, "OK", {"ok": True, "action": "start_work"}))
        self.wait_status(status("start_work", True), timeout=2)
        self.assertEqual(get("/api/play/deepthink"), refused("当前动作「start_work」尚未播完"))
        # start_work hands over to its successor, which loops.
        self.wait_status(status("working", False))
        self.assertEqual(get("/api/play/goleft"),
                         refused("当前动作「working」不允许 goleft（需处于「stand」）"))
        self.assertEqual(get("/api/play/go_left"), refused("未知事件：go_left"))

        # A second pet of the session runs only with a clip to look at, and then
        # without an interface of its own.
        second = self.start_pet([self.s.win_path(self.home / "assets" / "stand_hevc.h265")])
        harness.wait_until(lambda: len(self.pet_windows()) == 2, 30, "the second pet's window")
        time.sleep(1)
        self.assertTrue(second.running, "the second pet ended")
        self.assertEqual(get("/api/play//endwork//"), response(200, "OK", {"ok": True, "action": "end_work"}))
        self.wait_status(status("end_work", True), timeout=2)

        # With the first pet gone the port is nobody's in this session: the second
        # never had an interface of its own.
        first.stop()
        mine = {self.s.info["wineserver"]["pid"]} | set(second.host_pids())
        harness.wait_until(lambda: not harness.listener_holders(PORT) & mine, 10, "the first pet's port to close")
        self.assertTrue(second.running, "the second pet ended with the first")
        self.assertEqual(len(self.pet_windows()), 1)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""The three programs' HTTP clients (http_probe) against real WinHTTP under Wine
and the loopback update server: what each sends, what each answers, how each
fails, and that a server that never answers is given up within the client's
own time-out. WinHTTP's codes are worded from a module's message table where
it has one (message_probe), and stay bare codes under Wine, whose winhttp.dll
has none."""

import json
import re
import socket
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "fixtures"))
import harness  # noqa: E402
from update_server import Redirect, Reply, Silent, Slow, UpdateServer  # noqa: E402

CLIENTS = ("kirrin", "settings", "upgrade")
AGENTS = {"kirrin": "kirrin/1.0", "settings": "kirrin-settings/1.0", "upgrade": "kirrin-upgrade/1.0"}
TIMEOUT_S = {"kirrin": 3, "settings": 5, "upgrade": 10}
MARGIN_S = 2.5


def system_error(hresult):
    """A system error as the programs write it: the system's words and the code,
    or the bare code where the system has none (WinHTTP codes under Wine)."""
    code = re.escape("0x%08X" % hresult)
    return rf"(?:.+ \({code}\)|{code})"


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class HttpClients(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.session()
        cls.probe = harness.program("http_probe")
        cls.server = UpdateServer()
        cls.url = cls.server.url

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.session.close()

    def args(self, client, url, method="GET", body=None):
        if client == "settings":
            return ["settings", method, url] + ([body] if body is not None else [])
        return [client, url]

    def request(self, client, url, method="GET", body=None):
        r = self.session.run(self.probe, self.args(client, url, method, body), timeout=60)
        self.assertEqual(r.returncode, 0, r)
        answer = json.loads(r.stdout_bytes)
        if answer["ok"]:
            answer["body"] = bytes.fromhex(answer.pop("body_hex"))
        return answer

    def check(self, answer, expected):
        """expected: (status, body bytes) or an error pattern (str)."""
        if isinstance(expected, str):
            self.assertFalse(answer["ok"], answer)
            self.assertRegex(answer["error"], "^" + expected + "$")
        else:
            self.assertTrue(answer["ok"], answer)
            status, body = expected
            self.assertEqual(answer["status"], status)
            # Compared by hand: unittest's diff of two large bodies takes minutes.
            if answer["body"] != body:
                self.fail(f"body of {len(answer['body'])} bytes, expected {len(body)}; they first differ at "
                          f"{next((i for i, (a, b) in enumerate(zip(answer['body'], body)) if a != b), None)}: "
                          f"{answer['body'][:80]!r}")

    def test_answers(self):
        s = self.server
        s.route("/ok", Reply(200, '{"version":"1.2.3"}'))
        s.route("/missing", Reply(404, b'{"detail":"Not Found"}'))
        s.route("/failing", Reply(500, b"Internal Server Error"))
        s.route("/empty", Reply(200, b""))
        s.route("/latin1", Reply(200, b"caf\xe9 \xff\xfe ok \xe2\x82"))
        s.route("/moved", Redirect(self.url + "/ok"))
        # An answer is read up to 1 MiB (across many reads), and no further.
        big = ("0123456789abcdef中文".encode() * 50000)[:2**20 - 4] + b"tail"
        s.route("/big", Reply(200, big))
        s.route("/too-big", Reply(200, big + b"!"))
        s.route("/slow", Slow(b"0123456789" * 3000, pieces=4, delay=0.4))
        s.route("/", Reply(200, b"root"))

        replaced = "café".replace("é", "\ufffd").encode() + " \ufffd\ufffd ok \ufffd".encode()
        cases = [
            # path, kirrin and settings, upgrade
            ("/ok", (200, b'{"version":"1.2.3"}'), (200, b'{"version":"1.2.3"}')),
            ("/missing", (404, b'{"detail":"Not Found"}'), "服务器返回 HTTP 404"),
            ("/failing", (500, b"Internal Server Error"), "服务器返回 HTTP 500"),
            ("/empty", (200, b""), (200, b"")),
            ("/latin1", (200, replaced), (200, b"caf\xe9 \xff\xfe ok \xe2\x82")),
            ("/moved", (200, b'{"version":"1.2.3"}'), (200, b'{"version":"1.2.3"}')),
            ("/big", (200, big), (200, big)),
            ("/too-big", "服务器响应过大（超过 1048576 字节）", "响应数据超过 1048576 字节的上限"),
            ("/slow", (200, b"0123456789" * 3000), (200, b"0123456789" * 3000)),
            ("", (200, b"root"), (200, b"root")),  # no path: "/" is requested
        ]
        for path, text_clients, upgrade in cases:
            for client in CLIENTS:
                with self.subTest(client=client, path=path):
                    before = len(s.requests)
                    self.check(self.request(client, self.url + path), upgrade if client == "upgrade" else text_clients)
                    request = s.requests[before]
                    self.assertEqual((request.method, request.path), ("GET", path or "/"))
                    self.assertEqual(request.headers.get("user-agent"), AGENTS[client])
                    self.assertNotIn("content-type", request.headers)

    def test_settings_query_and_post(self):
        s = self.server
        s.route("/api/echo?a=1&b=%E4%B8%AD", Reply(200, b"query seen"))
        self.check(self.request("settings", self.url + "/api/echo?a=1&b=%E4%B8%AD"), (200, b"query seen"))

        s.route("/api/post", Reply(201, b"{}"))
        before = len(s.requests)
        self.check(self.request("settings", self.url + "/api/post", "POST", '{"name":"值"}'), (201, b"{}"))
        request = s.requests[before]
        self.assertEqual(request.method, "POST")
        self.assertEqual(request.headers.get("content-type"), "application/json")
        self.assertEqual(request.body, '{"name":"值"}'.encode())

    def test_cracking_failures(self):
        long_host = "http://" + "h" * 256 + "/x"
        long_path = self.url + "/" + "p" * 2047
        fitting_path = self.url + "/" + "p" * 2046
        self.server.route("/" + "p" * 2046, Reply(200, b"fits"))
        cases = [
            ("ftp://127.0.0.1/file", {
                "kirrin": re.escape("URL 解析失败（仅支持 http/https 绝对地址）：ftp://127.0.0.1/file"),
                "settings": re.escape("URL 无法解析: ftp://127.0.0.1/file"),
                "upgrade": re.escape("URL 解析失败（ftp://127.0.0.1/file）：") + system_error(0x80072EE6),
            }),
            (long_host, {
                "kirrin": re.escape("URL 解析失败（仅支持 http/https 绝对地址）：" + long_host),
                # Cracked by positions: no limit, so the failure comes from the network.
                "settings": re.escape("发送请求失败（网络不可达）"),
                "upgrade": re.escape(f"URL 解析失败（{long_host}）：") + system_error(0x8007007A),
            }),
            (long_path, {
                "kirrin": re.escape("URL 解析失败（仅支持 http/https 绝对地址）：" + long_path),
                "settings": (404, b'{"detail": "Not Found"}'),
                "upgrade": re.escape(f"URL 解析失败（{long_path}）：") + system_error(0x8007007A),
            }),
            (fitting_path, {client: (200, b"fits") for client in CLIENTS}),
        ]
        for url, expected in cases:
            for client in CLIENTS:
                with self.subTest(client=client, url=url[:40]):
                    self.check(self.request(client, url), expected[client])

    def test_closed_port(self):
        url = f"http://127.0.0.1:{closed_port()}/api/version/latest/kirrin"
        expected = {
            "kirrin": re.escape("发送请求失败（网络不可达或超时）"),
            "settings": re.escape("发送请求失败（网络不可达）"),
            "upgrade": re.escape("发送请求失败：") + system_error(0x80072EFD),
        }
        for client in CLIENTS:
            with self.subTest(client=client):
                self.check(self.request(client, url), expected[client])

    def test_silent_server_is_given_up_within_the_time_out(self):
        self.server.route("/silent", Silent())
        # All three wait at once; each program's own clock decides.
        running = {c: self.session.start(self.probe, self.args(c, self.url + "/silent")) for c in CLIENTS}
        expected = {
            "kirrin": re.escape("接收响应失败（网络不可达或超时）"),
            "settings": re.escape("接收响应失败（超时）"),
            "upgrade": re.escape("接收响应失败：") + ".+",
        }
        for client, p in running.items():
            with self.subTest(client=client):
                self.assertEqual(p.wait(TIMEOUT_S[client] + 30), 0)
                answer = json.loads(p.stdout_bytes)
                self.check(answer, expected[client])
                seconds = answer["elapsed_ms"] / 1000
                self.assertGreaterEqual(seconds, TIMEOUT_S[client] - 0.2, answer)
                self.assertLess(seconds, TIMEOUT_S[client] + MARGIN_S, answer)

    def test_codes_are_worded_from_a_modules_message_table_where_it_has_one(self):
        table = harness.programs_dir() / "message_table.dll"
        r = self.session.run(harness.program("message_probe"), [self.session.win_path(table), "12175", "12157"],
                             timeout=60)
        self.assertEqual(r.returncode, 0, r)
        self.assertEqual(r.stdout_bytes.decode("utf-8").splitlines(), [
            # The module's own text; winhttp.dll under Wine has no table: the bare code.
            "12175 A security error occurred|0x80072F8F",
            "12157 |0x80072F7D",
        ])


if __name__ == "__main__":
    unittest.main(verbosity=2)

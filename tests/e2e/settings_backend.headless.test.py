#!/usr/bin/python3
"""The settings backend under Wine, through settings_commands (the real dispatch,
registry, process, file and HTTP code): autostart against Wine's registry,
check_update against the loopback update server, run_update with and without
upgrade.exe, and the mappings commands on a real directory. The installation
directory's name has blanks and Chinese characters."""

import json
import shutil
import socket
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "fixtures"))
import harness  # noqa: E402
from signing import SigningKey  # noqa: E402
from update_server import LATEST_PATH, Reply, UpdateServer, json_reply  # noqa: E402

RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
REG_SZ = 1
FILE_NOT_FOUND = 2


class SettingsBackend(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = harness.session()
        cls.tmp = Path(tempfile.mkdtemp(prefix="kirrin-settings-"))
        cls.home = cls.tmp / "岚汐 桌宠 Kirrin"
        cls.home.mkdir()
        cls.exe = cls.home / "settings_commands.exe"
        shutil.copy(harness.program("settings_commands"), cls.exe)
        cls.stub = harness.program("settings_upgrade_stub")
        cls.elsewhere = cls.tmp / "elsewhere"
        cls.elsewhere.mkdir()

    @classmethod
    def tearDownClass(cls):
        cls.command("set_autostart", {"enable": False})
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def command(cls, name, arguments=None, *extra, server_url=None, env=None):
        """(exit status, answer text) of one command, run from another directory."""
        args = [name] if arguments is None else [name, json.dumps(arguments, ensure_ascii=False)]
        env = dict(env or {}, **({"KIRRIN_TEST_UPDATE_URL": server_url} if server_url else {})) or None
        r = cls.s.run(cls.exe, args + list(extra), cwd=cls.elsewhere, timeout=60, env=env)
        if r.returncode not in (0, 3):
            # Our program ends with 0, 2 or 3: anything else is Wine's, so Wine is asked why.
            raise AssertionError(f"settings_commands {args} ended with {r.returncode}: {r.stderr}" +
                                 cls.s.wine_said(cls.exe, args + list(extra), cwd=cls.elsewhere, env=env))
        return r.returncode, r.stdout_bytes.decode("utf-8")

    def answer(self, name, arguments=None):
        code, text = self.command(name, arguments)
        self.assertEqual(code, 0, text)
        return text

    def run_value(self):
        return json.loads(self.answer("--run-value"))

    def win(self, path):
        return self.s.win_path(path)

    # -- autostart

    def test_autostart_on_stores_the_quoted_path_as_reg_sz_with_its_nul(self):
        for _ in range(2):  # switching on twice writes the same value twice
            self.assertEqual(self.answer("set_autostart", {"enable": True}),
                             '{"success":true,"message":"已开启开机自启"}')
            value = self.run_value()
            quoted = '"' + self.win(self.home / "kirrin.exe") + '"'
            self.assertEqual(value["type"], REG_SZ)
            self.assertEqual(bytes.fromhex(value["data"]), (quoted + "\0").encode("utf-16-le"))
            self.assertEqual(self.answer("get_autostart"), "true")

    def test_autostart_off_removes_the_value_and_never_fails(self):
        self.answer("set_autostart", {"enable": True})
        for _ in range(2):  # the second time there is nothing to remove
            self.assertEqual(self.answer("set_autostart", {"enable": False}),
                             '{"success":true,"message":"已关闭开机自启"}')
            self.assertEqual(self.run_value(), {"status": FILE_NOT_FOUND})
            self.assertEqual(self.answer("get_autostart"), "false")

    def test_any_value_of_that_name_counts_as_on(self):
        r = self.s.run(r"C:\windows\system32\reg.exe",
                       ["add", RUN_KEY, "/v", "Tovana", "/t", "REG_DWORD", "/d", "7", "/f"], timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        try:
            self.assertEqual(self.run_value()["type"], 4)  # REG_DWORD
            self.assertEqual(self.answer("get_autostart"), "true")
        finally:
            self.answer("set_autostart", {"enable": False})

    def test_bad_arguments_leave_the_registry_alone(self):
        self.answer("set_autostart", {"enable": False})
        for arguments in ({}, {"enable": "true"}, {"enable": 1}):
            with self.subTest(arguments=arguments):
                code, text = self.command("set_autostart", arguments)
                self.assertEqual(code, 3)
                self.assertIn("`enable`", text)
                self.assertIn("`set_autostart`", text)
                self.assertEqual(self.run_value(), {"status": FILE_NOT_FOUND})
        code, text = self.command("Set_Autostart", {"enable": True})
        self.assertEqual((code, text), (3, "command Set_Autostart not found"))
        self.assertEqual(self.run_value(), {"status": FILE_NOT_FOUND})

    # -- check_update

    def check(self, url):
        code, text = self.command("check_update", server_url=url)
        self.assertEqual(code, 0, text)
        return text

    def failed_check(self, current, error):
        return json.dumps({"ok": False, "need_update": False, "current": current, "latest": "", "notes": "",
                           "error": error}, ensure_ascii=False, separators=(",", ":"))

    def test_check_update_over_every_answer_of_the_server(self):
        (self.home / "version").write_bytes(b"1.0.0\r\n")
        rows = [
            ("newer", json_reply({"version": "1.2.0", "notes": "修复若干问题", "setup": None}),
             '{"ok":true,"need_update":true,"current":"1.0.0","latest":"1.2.0","notes":"修复若干问题","error":null}'),
            ("the same, notes null", json_reply({"version": "1.0.0", "notes": None}),
             '{"ok":true,"need_update":false,"current":"1.0.0","latest":"1.0.0","notes":"","error":null}'),
            ("equal in number only", json_reply({"version": "1.0"}),
             '{"ok":true,"need_update":true,"current":"1.0.0","latest":"1.0","notes":"","error":null}'),
            ("404", Reply(404, b"Not Found"), self.failed_check("1.0.0", "服务器尚未发布任何版本")),
            ("500", json_reply({"version": "9.9.9"}, 500), self.failed_check("1.0.0", "服务器返回状态码 500")),
            ("empty version", json_reply({"version": ""}), self.failed_check("1.0.0", "服务器响应缺少版本号")),
            ("number version", json_reply({"version": 120}), self.failed_check("1.0.0", "服务器响应缺少版本号")),
            ("null version", json_reply({"version": None}), self.failed_check("1.0.0", "服务器响应缺少版本号")),
            ("not JSON", json_reply("<html>"),
             self.failed_check("1.0.0", "响应解析失败：expected value at line 1 column 1")),
        ]
        with UpdateServer() as server:
            for name, reply, expected in rows:
                with self.subTest(name):
                    server.route(LATEST_PATH, reply)
                    self.assertEqual(self.check(server.url), expected)
            asked = server.requests_for(LATEST_PATH)
            self.assertEqual(len(asked), len(rows))
            self.assertEqual({(r.method, r.headers.get("user-agent")) for r in asked},
                             {("GET", "kirrin-settings/1.0")})

            (self.home / "version").write_bytes(b" \n")  # blank: unknown
            server.route(LATEST_PATH, json_reply({"version": "1.0.0"}))
            self.assertEqual(json.loads(self.check(server.url))["current"], "0.0.0")
            (self.home / "version").unlink()

    def test_check_update_with_the_server_unreachable(self):
        (self.home / "version").write_text("2.0.0")
        with socket.socket() as probe:  # a port nobody listens on
            probe.bind(("127.0.0.1", 0))
            url = "http://127.0.0.1:%d" % probe.getsockname()[1]
        try:
            answer = json.loads(self.check(url))
        finally:
            (self.home / "version").unlink()
        self.assertEqual(list(answer), ["ok", "need_update", "current", "latest", "notes", "error"])
        self.assertEqual(answer, {"ok": False, "need_update": False, "current": "2.0.0", "latest": "",
                                  "notes": "", "error": "网络不可用：发送请求失败（网络不可达）"})

    # -- run_update

    def report(self):
        path = self.home / "upgrade_report.json"
        # The stub renames the finished report into place.
        harness.wait_until(path.is_file, 20, "upgrade_report.json")
        return json.loads(path.read_text(encoding="utf-8"))

    def test_run_update_without_the_upgrade_program_starts_nothing(self):
        (self.home / "upgrade.exe").unlink(missing_ok=True)
        self.assertEqual(json.loads(self.answer("run_update")),
                         {"success": False, "message": "未找到升级程序：" + self.win(self.home / "upgrade.exe")})
        self.assertFalse((self.home / "upgrade_report.json").exists())

    def test_run_update_starts_the_upgrade_program_in_the_installation_without_a_console_window(self):
        upgrade = self.home / "upgrade.exe"
        shutil.copy(self.stub, upgrade)
        (self.home / "upgrade_report.json").unlink(missing_ok=True)
        try:
            self.assertEqual(self.answer("run_update"), '{"success":true,"message":"已启动升级程序"}')
            report = self.report()
            self.assertEqual(report["cwd"].rstrip("\\"), self.win(self.home))
            self.assertEqual(report["command_line"], '"' + self.win(upgrade) + '"')
            # CREATE_NO_WINDOW: a console of its own, without a window.
            self.assertGreaterEqual(report["console_processes"], 1)
            self.assertFalse(report["console_window"])

            # Asked for no such thing, the program inherits this console-less
            # parent's lack of one: the check above tells the two apart.
            (self.home / "upgrade_report.json").unlink()
            code, text = self.command("--launch", None, self.win(upgrade), "0")
            self.assertEqual((code, text), (0, "started"))
            self.assertEqual(self.report()["console_processes"], 0)
        finally:
            (self.home / "upgrade_report.json").unlink(missing_ok=True)
            upgrade.unlink(missing_ok=True)

    def test_run_update_answers_the_upgrade_programs_refusal(self):
        """The real upgrade program, carrying a key, refuses what the server sends;
        the page gets its line."""
        upgrade = self.home / "upgrade.exe"
        shutil.copy(harness.program("upgrade_under_test"), upgrade)
        (self.home / "version").write_text("1.0.0\n")
        key, other = SigningKey(), SigningKey()
        installer = harness.program("update_recorder").read_bytes()
        refused = "升级失败：安装包签名校验失败：{}（已删除临时文件，未启动安装）"
        cases = [
            ("signed by another key", other.sign(installer), refused.format("签名与发布者公钥不符")),
            ("unsigned", None, refused.format("服务器未提供安装包签名")),
        ]
        try:
            with UpdateServer() as server:
                for why, signature, message in cases:
                    with self.subTest(why):
                        entry = server.installer(9, "kirrin-refused-setup.exe", installer)
                        if signature:
                            entry["signature"] = signature
                        server.publish("1.1.0", setup=entry)
                        code, text = self.command("run_update", server_url=server.url,
                                                  env={"KIRRIN_TEST_UPDATE_PUBLIC_KEY": key.public_text})
                        self.assertEqual((code, json.loads(text)), (0, {"success": False, "message": message}))
                        self.assertEqual(len(server.requests_for("/api/version/download/9")), 1)
                        server.requests.clear()
        finally:
            key.close()
            other.close()
            upgrade.unlink(missing_ok=True)

    def test_a_start_that_fails_names_the_path_and_the_system_error(self):
        upgrade = self.home / "upgrade.exe"
        upgrade.write_bytes(b"not a program")
        try:
            answer = json.loads(self.answer("run_update"))
            self.assertFalse(answer["success"])
            prefix = "启动 " + self.win(upgrade) + " 失败："
            self.assertTrue(answer["message"].startswith(prefix), answer["message"])
            self.assertRegex(answer["message"][len(prefix):], r"(^| \()0x800700[0-9A-F]{2}\)?$")
        finally:
            upgrade.unlink(missing_ok=True)

    # -- mappings

    def test_mappings_round_trip_through_the_file_beside_the_program(self):
        mappings = self.home / "mappings.json"
        mappings.unlink(missing_ok=True)
        self.assertEqual(self.answer("load_mappings"),
                         '{"root_action":"stand","actions":{},"events":{},"rules":[]}')
        self.assertFalse(mappings.exists())

        text = json.dumps({"root_action": "站立", "fps": 24,
                           "actions": {"站立": {"file": "stand", "loop": True, "fps": 30}},
                           "events": {"无聊": {"type": "stand_repeat", "count": 3}},
                           "rules": [{"event": "无聊", "from": "站立", "play": "go_left_or_right"}]},
                          ensure_ascii=False)
        self.assertEqual(self.answer("save_mappings", {"json": text}), "null")
        self.assertEqual(mappings.read_bytes().decode("utf-8"), "\n".join([
            "{",
            '  "root_action": "站立",',
            '  "fps": 24,',
            '  "actions": {',
            '    "站立": {',
            '      "file": "stand",',
            '      "loop": true,',
            '      "fps": 30',
            "    }",
            "  },",
            '  "events": {',
            '    "无聊": {',
            '      "count": 3,',
            '      "type": "stand_repeat"',
            "    }",
            "  },",
            '  "rules": [',
            "    {",
            '      "event": "无聊",',
            '      "edge": "rising",',
            '      "from": "站立",',
            '      "play": "go_left_or_right"',
            "    }",
            "  ]",
            "}"]))
        self.assertEqual(json.loads(self.answer("load_mappings"))["rules"][0]["edge"], "rising")

        # A second save replaces the existing file in one step and leaves nothing beside it.
        self.assertEqual(self.answer("save_mappings", {"json": "{}"}), "null")
        self.assertEqual(mappings.read_bytes(),
                         b'{\n  "root_action": "",\n  "actions": {},\n  "events": {},\n  "rules": []\n}')
        self.assertEqual(sorted(p.name for p in self.home.iterdir() if p.name.startswith("mappings")),
                         ["mappings.json"])

    def test_a_save_that_cannot_replace_the_file_keeps_it_and_leaves_no_temporary_file(self):
        mappings = self.home / "mappings.json"
        mappings.unlink(missing_ok=True)
        (mappings / "inside").mkdir(parents=True)  # a directory in the file's place
        try:
            code, text = self.command("save_mappings", {"json": "{}"})
            self.assertEqual(code, 3)
            self.assertRegex(text, r"^写入失败：.* \(os error \d+\)$")
            self.assertTrue((mappings / "inside").is_dir())
            self.assertEqual(sorted(p.name for p in self.home.iterdir() if p.name.startswith("mappings")),
                             ["mappings.json"])
        finally:
            shutil.rmtree(mappings, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()

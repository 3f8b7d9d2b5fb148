#!/usr/bin/python3
"""upgrade.exe under Wine against the loopback update server: its standard
output and error byte for byte, its exit status, the installer downloaded into
the temporary directory and verified, the programs of the installation it stops
(by name, only those running from its folder), and the installer it starts.

It runs a test copy of upgrade.exe that asks the server named by
KIRRIN_TEST_UPDATE_URL. It holds the display lock although it shows no window:
it stops every process named settings.exe in the prefix, and the settings
tests, which run such processes, hold that lock too."""

import json
import re
import shutil
import sys
import tempfile
import time
import unittest
import uuid
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "fixtures"))
import harness  # noqa: E402
from signing import SigningKey  # noqa: E402
from update_server import Generated, Reply, Trickle, absent, json_reply, LATEST_PATH, UpdateServer  # noqa: E402

ERROR = "[错误] 升级失败：{}\n"
MIB = 2**20
ANSWER_LIMIT = MIB          # common/http.h
INSTALLER_LIMIT = 256 * MIB  # upgrade/upgrade.h
STALL_S = 60


def peak_resident_kib(program):
    """The program's peak resident memory (VmHWM of its host process), read
    until it ends; the last reading before its end is its peak."""
    peak = 0
    while program.running:
        try:
            for line in Path(f"/proc/{program.pid}/status").read_text().splitlines():
                if line.startswith("VmHWM:"):
                    peak = max(peak, int(line.split()[1]))
        except OSError:
            pass
        time.sleep(0.02)
    return peak


class Upgrade(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.session()
        cls.upgrade_exe = harness.program("upgrade_under_test")
        cls.recorder = harness.program("update_recorder")
        cls.testapp = harness.program("testapp")
        cls.installer_bytes = cls.recorder.read_bytes()
        temp = cls.session.run("C:\\windows\\system32\\cmd.exe", ["/c", "echo %TEMP%"], timeout=60)
        cls.temp_win = temp.stdout.strip()
        cls.temp = Path(cls.session.host_path(cls.temp_win))

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="kirrin-upgrade-"))
        self.install = self.root / "Kirrin 安装"
        self.install.mkdir()
        shutil.copy2(self.upgrade_exe, self.install / "upgrade.exe")
        (self.install / "version").write_text("1.0.0\n")
        self.record = self.root / "record.jsonl"
        self.server = UpdateServer()
        self.name = f"kirrin-setup-{uuid.uuid4().hex[:8]}.exe"
        self.started = []

    def tearDown(self):
        for p in self.started:
            p.stop()
        self.server.close()
        (self.temp / self.name).unlink(missing_ok=True)
        shutil.rmtree(self.root, ignore_errors=True)

    # -- helpers

    def upgrade_env(self, public_keys=None):
        """public_keys: the keys this copy carries, as a build would have them
        built in; none, as in a build without a key."""
        env = {"KIRRIN_TEST_UPDATE_URL": self.server.url,
               "KIRRIN_TEST_RECORD": self.session.win_path(self.record)}
        if public_keys is not None:
            env["KIRRIN_TEST_UPDATE_PUBLIC_KEY"] = public_keys
        return env

    def run_upgrade(self, public_keys=None):
        r = self.session.run(self.install / "upgrade.exe", timeout=90, env=self.upgrade_env(public_keys))
        self.assertNotIn(b"\r", r.stdout_bytes + r.stderr_bytes, "output in text mode")
        return r.returncode, r.stdout_bytes.decode("utf-8"), r.stderr_bytes.decode("utf-8")

    def measured_upgrade(self):
        """Runs the upgrade program and reads its memory while it runs: its status,
        output, error, peak resident KiB and seconds taken."""
        started = time.monotonic()
        p = self.session.start(self.install / "upgrade.exe", env=self.upgrade_env())
        self.started.append(p)
        peak = peak_resident_kib(p)
        p.wait(10)
        return (p.returncode, p.stdout_bytes.decode("utf-8"), p.stderr_bytes.decode("utf-8"), peak,
                time.monotonic() - started)

    def head(self, installed="1.0.0"):
        return (f"升级程序目录：{self.session.win_path(self.install)}\n"
                f"当前版本：{installed}\n"
                "正在查询最新版本 ...\n")

    def setup_entry(self, digest=None, name=None):
        return self.server.installer(42, self.name if name is None else name, self.installer_bytes, digest)

    def start_named(self, file_name, directory):
        """A long-running test program whose executable has that name."""
        directory.mkdir(exist_ok=True)
        shutil.copy2(self.testapp, directory / file_name)
        p = self.session.start(directory / file_name, ["--sleep", "120000"])
        self.started.append(p)
        return p

    def running_named(self, *names, elsewhere=()):
        """Starts one program of each name in the installation, and of each name
        of elsewhere in a folder of its own, and waits until Windows lists them."""
        programs = {name: self.start_named(name, self.install) for name in names}
        others = {name: self.start_named(name, self.root / uuid.uuid4().hex[:8]) for name in elsewhere}
        expected = [*names, *elsewhere]
        try:
            harness.wait_until(lambda: all(self.process_names().count(name) >= expected.count(name)
                                           for name in expected), 60, f"processes {expected}")
        except harness.HarnessError:
            for p in [*programs.values(), *others.values()]:  # none left to the next case
                p.stop()
                self.started.remove(p)
            raise
        return programs, others

    def process_names(self):
        return [p["exe"].rsplit("\\", 1)[-1] for p in self.session.probe("processes")]

    def records(self, wait_for=0, timeout=20):
        if wait_for:
            harness.wait_until(lambda: self.record.exists() and
                               len(self.record.read_text().splitlines()) >= wait_for, timeout, "the installer")
        if not self.record.exists():
            return []
        return [json.loads(line) for line in self.record.read_text().splitlines()]

    def downloads(self):
        return [r for r in self.server.requests if r.path.startswith("/api/version/download/")]

    # -- cases

    def test_up_to_date(self):
        self.server.publish("1.0.0", notes="n", setup=self.setup_entry())
        settings = self.running_named("settings.exe")[0]["settings.exe"]
        status, out, err = self.run_upgrade()
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, self.head() + "已是最新版本（1.0.0），无需升级。\n")
        self.assertEqual(self.downloads(), [])
        self.assertTrue(settings.running)
        self.assertEqual(self.records(), [])
        request = self.server.requests[0]
        self.assertEqual((request.path, request.headers.get("user-agent")), (LATEST_PATH, "kirrin-upgrade/1.0"))

    def test_new_version_is_installed(self):
        self.server.publish("1.1.0", notes="修复若干问题", setup=self.setup_entry())
        (self.temp / self.name).write_bytes(b"an older installer of the same name " * 100000)
        # Programs of the same names elsewhere are someone else's and stay.
        programs, others = self.running_named("settings.exe", "SETTINGS.EXE", "my-settings.exe", "tovana.exe",
                                              "kirrin.exe", elsewhere=("settings.exe", "kirrin.exe"))
        started = time.monotonic()
        status, out, err = self.run_upgrade()
        self.assertEqual((status, err), (0, ""), out)

        stopped = re.findall(r"已结束进程 (\S+)（PID \d+）\n", out)
        self.assertEqual(stopped[:2], ["tovana.exe", "kirrin.exe"])
        self.assertEqual(sorted(stopped[2:]), ["SETTINGS.EXE", "settings.exe"])
        out_without_pids = re.sub(r"（PID \d+）", "（PID n）", out)
        self.assertEqual(out_without_pids,
                         self.head() +
                         "发现新版本：1.0.0 -> 1.1.0\n"
                         "更新说明：修复若干问题\n"
                         f"下载安装包 {self.name} ...\n"
                         f"安装包下载完成，SHA-256 校验通过（{len(self.installer_bytes)} 字节）\n" +
                         "".join(f"已结束进程 {name}（PID n）\n" for name in stopped) +
                         "正在启动安装向导，请按提示完成安装 ...\n"
                         "升级程序退出，安装向导将继续完成后续安装。\n")
        self.assertGreaterEqual(time.monotonic() - started, 0.5, "the pause before the installer")

        for name in ("settings.exe", "SETTINGS.EXE", "tovana.exe", "kirrin.exe"):
            harness.wait_until(lambda p=programs[name]: not p.running, 10, f"{name} to end")
        self.assertTrue(programs["my-settings.exe"].running)
        for name, program in others.items():
            self.assertTrue(program.running, f"{name} of another folder")

        [record] = self.records(wait_for=1)
        installer_win = self.temp_win.rstrip("\\") + "\\" + self.name
        self.assertEqual(record["exe"].lower(), installer_win.lower())
        self.assertEqual(record["command_line"], f'"{installer_win}"')
        self.assertEqual(record["cwd"].rstrip("\\"), self.session.win_path(self.install))
        self.assertEqual((self.temp / self.name).read_bytes(), self.installer_bytes)
        self.assertEqual([r.path for r in self.downloads()], ["/api/version/download/42"])

    def test_digest_mismatch(self):
        digest = self.setup_entry()["sha256"]
        for wrong in (digest + " ", "0" * 64, digest[:-1]):
            with self.subTest(sha256=wrong):
                self.record.unlink(missing_ok=True)
                self.server.publish("1.1.0", setup=self.setup_entry(digest=wrong))
                settings = self.running_named("settings.exe")[0]["settings.exe"]
                status, out, err = self.run_upgrade()
                actual = digest.lower()
                self.assertEqual(status, 1)
                self.assertEqual(err, ERROR.format(f"安装包校验失败：期望 {wrong}，实际 {actual}"
                                                   "（已删除临时文件，未启动安装）"))
                self.assertEqual(out, self.head() + "发现新版本：1.0.0 -> 1.1.0\n" + f"下载安装包 {self.name} ...\n")
                self.assertFalse((self.temp / self.name).exists())
                time.sleep(1)  # the installer would have had time to record itself
                self.assertEqual(self.records(), [])
                self.assertTrue(settings.running)

    def test_signed_installers(self):
        key, other = SigningKey(), SigningKey()
        self.addCleanup(key.close)
        self.addCleanup(other.close)
        tampered = self.installer_bytes[:-1] + bytes([self.installer_bytes[-1] ^ 1])
        good = key.sign_entry("1.1.0", self.server.installer(42, self.name, self.installer_bytes))
        started = "正在启动安装向导，请按提示完成安装 ...\n升级程序退出，安装向导将继续完成后续安装。\n"
        refused = "安装包签名校验失败：{}（已删除临时文件，未启动安装）"
        cases = [
            # why, keys built in, installer served (its digest published), signature, refusal or None
            ("signed", key.public_text, self.installer_bytes, good, None),
            ("signed, the next key built in beside", f"{other.public_text},{key.public_text}", self.installer_bytes,
             good, None),
            ("no key built in, unsigned", None, self.installer_bytes, absent, None),
            ("no key built in, signed", None, self.installer_bytes, good, None),
            ("tampered", key.public_text, tampered, good, "签名与发布者公钥不符"),
            ("signed by another key", key.public_text, self.installer_bytes,
             other.sign_entry("1.1.0", self.server.installer(42, self.name, self.installer_bytes)), "签名与发布者公钥不符"),
            ("the installer's bytes signed, not its entry", key.public_text, self.installer_bytes,
             key.sign(self.installer_bytes), "签名与发布者公钥不符"),
            ("unsigned", key.public_text, self.installer_bytes, absent, "服务器未提供安装包签名"),
            ("signature null", key.public_text, self.installer_bytes, None, "服务器未提供安装包签名"),
            ("malformed", key.public_text, self.installer_bytes, "签名", "签名格式无效：base64 文本含非法字符"),
        ]
        for why, keys, installer, signature, refusal in cases:
            with self.subTest(why):
                self.record.unlink(missing_ok=True)
                entry = self.server.installer(42, self.name, installer)
                if signature is not absent:
                    entry["signature"] = signature
                self.server.publish("1.1.0", setup=entry)
                programs = self.running_named("kirrin.exe", "settings.exe")[0]
                try:
                    status, out, err = self.run_upgrade(keys)
                    checked = (self.head() + "发现新版本：1.0.0 -> 1.1.0\n" + f"下载安装包 {self.name} ...\n"
                               f"安装包下载完成，SHA-256 校验通过（{len(installer)} 字节）\n")
                    if refusal is None:
                        self.assertEqual((status, err), (0, ""), out)
                        verified = "安装包签名校验通过\n" if keys else ""
                        self.assertEqual(re.sub(r"（PID \d+）", "（PID n）", out),
                                         checked + verified + "已结束进程 kirrin.exe（PID n）\n"
                                         "已结束进程 settings.exe（PID n）\n" + started)
                        [record] = self.records(wait_for=1)
                        self.assertEqual(record["exe"].lower().rsplit("\\", 1)[-1], self.name.lower())
                        self.assertEqual((self.temp / self.name).read_bytes(), installer)
                    else:
                        self.assertEqual((status, out), (1, checked))
                        self.assertEqual(err, ERROR.format(refused.format(refusal)))
                        self.assertFalse((self.temp / self.name).exists())
                        self.assertTrue(all(p.running for p in programs.values()), "a program was stopped")
                        # Had the installer started, it would still be listed, or have left its record.
                        self.assertNotIn(self.name.lower(), [n.lower() for n in self.process_names()])
                        self.assertEqual(self.records(), [])
                finally:  # a failed case leaves no program to the next
                    for p in programs.values():
                        p.stop()
                        self.started.remove(p)

    def test_no_installer_published_and_notes(self):
        cases = [
            # notes, setup, notes line
            ("说明", None, "更新说明：说明\n"),
            (None, absent, ""),
            (absent, None, ""),
            ("", absent, ""),
        ]
        for notes, setup, line in cases:
            with self.subTest(notes=notes, setup=setup):
                self.server.publish("1.1.0", notes=notes, setup=setup)
                status, out, err = self.run_upgrade()
                self.assertEqual(status, 1)
                self.assertEqual(err, ERROR.format("版本 1.1.0 尚未发布安装包"))
                self.assertEqual(out, self.head() + "发现新版本：1.0.0 -> 1.1.0\n" + line)
        self.assertEqual(self.downloads(), [])

    def test_names_that_are_not_plain_file_names(self):
        for name, quoted in [("", '""'), ("dir/setup.exe", '"dir/setup.exe"'),
                             ("..\\setup.exe", '"..\\\\setup.exe"'), ("C:setup.exe", '"C:setup.exe"'),
                             ("setup.exe:payload", '"setup.exe:payload"'), ("..", '".."'),
                             ('a"b\t/', '"a\\"b\\t/"')]:
            with self.subTest(name=name):
                self.server.publish("1.1.0", setup=self.setup_entry(name=name))
                status, out, err = self.run_upgrade()
                self.assertEqual(status, 1)
                self.assertEqual(err, ERROR.format("响应中的文件名非法：" + quoted))
                self.assertEqual(out, self.head() + "发现新版本：1.0.0 -> 1.1.0\n")
        self.assertEqual(self.downloads(), [])

    def test_server_failures(self):
        cases = [
            ("latest 404", Reply(404, b'{"detail":"Not Found"}'), None, "服务器返回 HTTP 404"),
            ("latest 500", Reply(500, b"oops"), None, "服务器返回 HTTP 500"),
            ("not JSON", json_reply("<html>"), None, "版本响应 JSON 解析失败：expected value at line 1 column 1"),
            ("setup without sha256", json_reply('{"version":"1.1.0","setup":{"id":42,"name":"s.exe"}}'), None,
             "版本响应 JSON 解析失败：missing field `sha256` at line 1 column 51"),
            ("download 404", None, Reply(404, b"gone"), "下载安装包失败：服务器返回 HTTP 404"),
        ]
        for why, latest, download, error in cases:
            with self.subTest(why):
                self.server.routes.clear()
                self.server.publish("1.1.0", setup=self.setup_entry())
                if latest:
                    self.server.route(LATEST_PATH, latest)
                if download:
                    self.server.route("/api/version/download/42", download)
                status, out, err = self.run_upgrade()
                self.assertEqual((status, err), (1, ERROR.format(error)), out)
                self.assertFalse((self.temp / self.name).exists())

    def test_bounds_of_size_and_time(self):
        """Answers and downloads past their limits, and a download that trickles,
        end the upgrade with their own texts, leave no file, stop nothing, and
        never take the program's memory up with the body."""
        runnable = self.installer_bytes  # a program still runs with bytes appended to it
        big = Generated(200 * MIB, prefix=runnable)
        found = "发现新版本：1.0.0 -> 1.1.0\n" + f"下载安装包 {self.name} ...\n"
        cases = [
            # why, latest answer, download, status, output after the head, error, whether it may take long
            ("a version answer without end", Generated(512 * MIB), None, 1, "",
             f"响应数据超过 {ANSWER_LIMIT} 字节的上限", False),
            ("an installer past the size limit", None, Generated(INSTALLER_LIMIT + 1), 1, found,
             f"下载安装包失败：响应数据超过 {INSTALLER_LIMIT} 字节的上限", False),
            ("a 200 MiB installer, streamed", None, big, 0, None, None, False),
            ("a download of a byte every five seconds", None, Trickle(10 * MIB, 5), 1, found,
             f"下载安装包失败：接收数据停滞（{STALL_S} 秒内不足 65536 字节）", True),
        ]
        # What the program takes with an answer of a few hundred bytes.
        self.server.publish("1.0.0")
        *_, baseline, _ = self.measured_upgrade()
        for why, latest, download, status, after_head, error, slow in cases:
            with self.subTest(why):
                self.record.unlink(missing_ok=True)
                self.server.routes.clear()
                setup = self.server.installer(42, self.name, b"")
                if download is not None:
                    setup["sha256"] = download.sha256() if isinstance(download, Generated) else "0" * 64
                    self.server.route("/api/version/download/42", download)
                self.server.publish("1.1.0", setup=setup)
                if latest is not None:
                    self.server.route(LATEST_PATH, latest)
                pet = self.running_named("kirrin.exe")[0]["kirrin.exe"]

                code, out, err, peak, seconds = self.measured_upgrade()
                print(f"{why}: peak {peak} KiB (baseline {baseline} KiB), {seconds:.1f} s", file=sys.stderr)
                self.assertEqual(code, status, err)
                self.assertLess(peak - baseline, 64 * 1024, "the body went into memory")
                if error is None:
                    self.assertIn(f"SHA-256 校验通过（{200 * MIB} 字节）", out)
                    [record] = self.records(wait_for=1)
                    self.assertEqual(record["exe"].lower().rsplit("\\", 1)[-1], self.name.lower())
                else:
                    self.assertEqual(out, self.head() + after_head if after_head else self.head())
                    self.assertEqual(err, ERROR.format(error))
                    self.assertFalse((self.temp / self.name).exists(), "the partial download stayed")
                    self.assertTrue(pet.running, "the pet was stopped")
                    self.assertEqual(self.records(), [])
                if slow:
                    self.assertGreaterEqual(seconds, STALL_S)
                    self.assertLess(seconds, STALL_S + 30)
                # The client went away without reading the endless answer on.
                if isinstance(latest, Generated):
                    self.assertTrue(latest.ended.wait(30))
                    self.assertLess(latest.sent, 64 * MIB)
                pet.stop()
                self.started.remove(pet)

    def test_unreachable_server(self):
        self.server.close()
        status, out, err = self.run_upgrade()
        self.assertEqual(status, 1)
        self.assertRegex(err, r"^\[错误\] 升级失败：发送请求失败：(.+ \()?0x80072EFD\)?\n$")
        self.assertEqual(out, self.head())
        self.server = UpdateServer()

    def test_without_version_file(self):
        (self.install / "version").unlink()
        self.server.publish("0.0.1", setup=None)
        status, out, err = self.run_upgrade()
        self.assertEqual(status, 1)
        self.assertEqual(out, self.head("0.0.0") + "发现新版本：0.0.0 -> 0.0.1\n")

        self.server.publish("0.0.0", setup=None)
        status, out, err = self.run_upgrade()
        self.assertEqual((status, out, err), (0, self.head("0.0.0") + "已是最新版本（0.0.0），无需升级。\n", ""))


if __name__ == "__main__":
    unittest.main(verbosity=2)

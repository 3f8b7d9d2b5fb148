#!/usr/bin/python3
"""The release loop under Wine, against a real nginx on loopback: version A's
setup program installs silently into the default per-user folder, the user runs
the pet and changes its mappings.json, version B's update tree (scripts/release)
is published, A's upgrade program stops the installation's pet and starts B's
installer, whose wizard (its first page naming the update) the test drives
through its Chinese buttons; afterwards the folder holds B with the user's
files, the pet runs again and the Uninstall entry shows B. A silent uninstall
then leaves nothing of ours. Programs of the same names in another folder
survive an upgrade. A table of what a user meets: an update cancelled in its
wizard gives the pet back and is remembered as declined, a higher version
announced for an older signed release is refused, an older release that the
server names as its own is installed. A first install offers to start the pet.

The upgrade program is a test copy that asks the server named by
KIRRIN_TEST_UPDATE_URL; the setup programs are the real ones, made from copies
of dist/kirrin/ that differ in their version file. B is released as a real
release is, signed with Authenticode (a throw-away certificate) as well.

Also: the setup program's version information, its wizard's words (it will close
Kirrin and start it again; the space it needs, which is what the folder then
holds; the finish page naming the runtimes the settings window still needs),
one setup program at a time, and an uninstall that takes the user's own files
and the pet's remembered place along when asked to."""

import datetime
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "fixtures"))
import harness  # noqa: E402
from signing import CodeSigningCertificate, SigningKey  # noqa: E402

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kirrin"
PACKAGE_KEY = r"HKCU\Software\Classes\.kirrin"
PACKAGE_COMMAND_KEY = r"HKCU\Software\Classes\Kirrin.Character\shell\open\command"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
PET_KEY = r"HKCU\Software\Kirrin"
REG = "C:\\windows\\system32\\reg.exe"
WIZARD = "Kirrin 桌宠 安装"
SHORTCUTS = ("Kirrin 桌宠.lnk", "Kirrin 桌宠设置.lnk")
ERROR = "[错误] 升级失败：{}\n"
NEXT, INSTALL, FINISH, CANCEL = "下一步(&N) >", "安装(&I)", "完成(&F)", "取消(&C)"
# A message box's button in the system's language (Wine's is English here).
YES = ("是(&Y)", "&Yes")
NOTES = "修复若干问题"
# What the settings window needs, as the setup program looks for it.
WEBVIEW2_KEY = r"HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
VC_RUNTIME_KEY = r"HKLM\SOFTWARE\Microsoft\VisualStudio\14.0\VC\Runtimes\x64"
NEEDS = "设置程序（settings.exe）还需要以下组件"
WEBVIEW2_LINE = "Microsoft Edge WebView2 运行时：https://go.microsoft.com/fwlink/p/?LinkId=2124703"
VC_RUNTIME_LINE = "Microsoft Visual C++ 2015-2022 运行库（x64）：https://aka.ms/vs/17/release/vc_redist.x64.exe"
CLOSES_AND_RESTARTS = "如果 Kirrin 桌宠或它的设置程序正在运行，安装程序会先关闭它们；桌宠原来在运行的，安装完成后会重新启动。"


def version_information(path):
    """A program's version resource: the fixed file and product versions, and the strings."""
    data = Path(path).read_bytes()
    start = data.find("VS_VERSION_INFO\0".encode("utf-16-le")) - 6
    if start < 0:
        raise AssertionError(f"{path} has no version information")

    def align(at):
        return start + ((at - start + 3) & ~3)

    def block(at):
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        end = data.index(b"\0\0", at + 6)
        while (end - at) % 2:
            end = data.index(b"\0\0", end + 1)
        key = data[at + 6:end].decode("utf-16-le")
        value_at = align(end + 2)
        size = value_length * 2 if kind == 1 else value_length
        value = data[value_at:value_at + size]
        children, child = [], align(value_at + size)
        while child < at + length:
            children.append(block(child))
            child = align(child + children[-1][3])
        return key, value, children, length

    _, fixed, children, _ = block(start)
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    assert signature == 0xFEEF04BD
    strings = {}
    for key, _, tables, _ in children:
        if key == "StringFileInfo":
            for _, _, entries, _ in tables:
                strings.update((name, value.decode("utf-16-le").rstrip("\0")) for name, value, _, _ in entries)

    def four(ms, ls):
        return ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF
    return four(file_ms, file_ls), four(product_ms, product_ls), strings


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def files_of(root):
    return {p.relative_to(root).as_posix(): p.read_bytes() for p in root.rglob("*") if p.is_file()}


class Nginx:
    """nginx serving an update tree on a loopback port, as docs/releasing.md sets it up."""

    def __init__(self, root, work):
        self.port = free_port()
        self.url = f"http://127.0.0.1:{self.port}"
        conf = work / "nginx.conf"
        conf.write_text(f"""
user root;
worker_processes 1;
daemon off;
pid {work}/nginx.pid;
error_log {work}/error.log;
events {{ worker_connections 64; }}
http {{
    access_log {work}/access.log;
    client_body_temp_path {work}/body;
    proxy_temp_path {work}/proxy;
    fastcgi_temp_path {work}/fastcgi;
    uwsgi_temp_path {work}/uwsgi;
    scgi_temp_path {work}/scgi;
    types {{ }}
    default_type application/octet-stream;
    server {{
        listen 127.0.0.1:{self.port};
        root {root};
        location = /api/version/latest/kirrin {{
            default_type application/json;
            add_header Cache-Control "no-cache";
        }}
        location /api/version/download/ {{ }}
        location / {{ return 404; }}
    }}
}}
""")
        self.process = subprocess.Popen(["nginx", "-p", str(work), "-c", str(conf)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        harness.wait_until(self.listening, 30, "nginx to listen")

    def listening(self):
        if self.process.poll() is not None:
            raise harness.HarnessError(f"nginx ended with status {self.process.returncode}")
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", self.port)) == 0

    def close(self):
        self.process.terminate()
        self.process.wait(30)


class Installer(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.session = harness.session()
        cls.work = Path(tempfile.mkdtemp(prefix="kirrin-installer-"))
        cls.upgrade_exe = harness.program("upgrade_under_test")
        cls.testapp = harness.program("testapp")
        with ThreadPoolExecutor(2) as pool:
            a, b = pool.map(cls.make_version, ("1.0.0", "1.1.0"))
        (cls.tree_a, cls.setup_a), (cls.tree_b, cls.setup_b) = a, b
        cls.notes = cls.work / "notes.txt"
        cls.notes.write_text(NOTES + "\n", encoding="utf-8")
        # Signed as a release is, and checked by the upgrade programs, which carry the key;
        # B's programs and its setup program signed with Authenticode as well.
        cls.key = SigningKey()
        cls.certificate = CodeSigningCertificate()
        cls.update_tree = cls.release(
            cls.tree_b, cls.setup_b, "update-server", "--authenticode", str(cls.certificate.pfx),
            "--tree", str(cls.tree_b), "--helper", str(harness.win_build_dir() / "installer" / "setup_helper.exe"),
            env={**os.environ, "KIRRIN_AUTHENTICODE_PASSWORD": cls.certificate.password})
        # A's own release, as it was published before B.
        cls.tree_a_release = cls.release(cls.tree_a, cls.setup_a, "update-a")
        # Whoever controls the server announces a version far above B for B's properly signed entry.
        cls.lying_tree = cls.work / "update-lying"
        shutil.copytree(cls.update_tree, cls.lying_tree)
        latest = cls.lying_tree / "api/version/latest/kirrin"
        lie = json.loads(latest.read_text(encoding="utf-8"))
        lie["version"] = "99.0.0"
        latest.write_text(json.dumps(lie, ensure_ascii=False), encoding="utf-8")
        cls.nginx = None
        local_appdata, appdata = (cls.session.run("C:\\windows\\system32\\cmd.exe", ["/c", f"echo %{name}%"],
                                                  timeout=60).stdout.strip() for name in ("LOCALAPPDATA", "APPDATA"))
        cls.default_folder_win = local_appdata + "\\Programs\\Kirrin"
        cls.start_menu = Path(cls.session.host_path(appdata + "\\Microsoft\\Windows\\Start Menu\\Programs\\Kirrin"))
        cls.library = Path(cls.session.host_path(appdata + "\\Kirrin\\characters"))

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.key.close()
        cls.certificate.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def release(cls, tree, setup, name, *options, env=None):
        out = cls.work / name
        released = subprocess.run(
            [str(harness.source_dir() / "scripts/release"), str(cls.notes), "--setup", str(setup),
             "--version-file", str(tree / "version"), "--out", str(out),
             "--key", str(cls.key.private), "--build-dir", str(cls.work / "no-build"), *options],
            capture_output=True, text=True, env=env)
        if released.returncode != 0:
            raise harness.HarnessError(f"scripts/release failed: {released.stdout}{released.stderr}")
        return out

    @classmethod
    def make_version(cls, version):
        tree = cls.work / f"tree-{version}"
        shutil.copytree(harness.dist_dir(), tree)
        (tree / "version").write_text(version + "\n")
        out = cls.work / f"setup-{version}"
        out.mkdir()
        subprocess.run([str(harness.source_dir() / "scripts/installer"), str(tree), str(out)], check=True,
                       capture_output=True)
        return tree, out / f"kirrin-{version}-setup.exe"

    def setUp(self):
        self.nginx = Nginx(self.update_tree, Path(tempfile.mkdtemp(prefix="nginx-", dir=self.work)))
        self.addCleanup(self.nginx.close)
        self.addCleanup(self.end_wizards)

    def end_wizards(self):
        """A wizard that a failed test left open would hold its setup program's file."""
        for p in self.session.probe("processes"):
            if re.fullmatch(r"kirrin-.*-setup\.exe", p["exe"].lower()):
                try:
                    self.session.kill_windows_process(p["pid"], tree=True)
                except harness.HarnessError:
                    pass  # it ended in the meantime

    # -- helpers

    def reg_values(self, key):
        """The values of a registry key as {name: (type, data)}; None when the key is
        missing. Exported to a file: reg query prints in the console's code page."""
        exported = self.work / "exported.reg"
        exported.unlink(missing_ok=True)
        r = self.session.run("C:\\windows\\system32\\reg.exe",
                             ["export", key, self.session.win_path(exported), "/y"], timeout=60)
        if r.returncode != 0:
            return None
        values = {}
        for line in exported.read_bytes().decode("utf-16").splitlines():
            text = re.fullmatch(r'"((?:[^"\\]|\\.)*)"="((?:[^"\\]|\\.)*)"', line) or \
                re.fullmatch(r'@()="((?:[^"\\]|\\.)*)"', line)  # the default value, named ""
            dword = re.fullmatch(r'"((?:[^"\\]|\\.)*)"=dword:([0-9a-f]{8})', line)
            unescape = lambda t: re.sub(r"\\(.)", r"\1", t)
            if text:
                values[unescape(text[1])] = ("REG_SZ", unescape(text[2]))
            elif dword:
                values[unescape(dword[1])] = ("REG_DWORD", int(dword[2], 16))
        return values

    def install_silently(self, setup, folder_win=None):
        args = ["/S"] + ([f"/D={folder_win}"] if folder_win else [])
        r = self.session.run(setup, args, timeout=120)
        self.assertEqual(r.returncode, 0, r)

    def processes_in(self, folder_win, name):
        """The programs of that name running from the folder, less those another
        of them started: a pet's update check runs for a moment as a kirrin.exe
        of its own (kirrin.exe --latest-version), and is no second pet."""
        prefix = folder_win.lower().rstrip("\\") + "\\"
        found = [p for p in self.session.probe("processes")
                 if p["exe"].lower() == name and p["path"].lower().startswith(prefix) and
                 "\\" not in p["path"][len(prefix):]]
        pids = {p["pid"] for p in found}
        return [p for p in found if p["ppid"] not in pids]

    def page_with(self, button, wizard=WIZARD):
        """The wizard's page once it shows that button (each page adds its own
        words to the caption): the probe's dialog record, with its window."""
        def shown():
            for w in self.session.windows():
                if w["visible"] and w["class"] == "#32770" and w["title"].startswith(wizard):
                    returncode, out, _ = self.session._probe(["dialog", w["title"]])
                    page = json.loads(out) if returncode == 0 else None
                    if page and any(b["text"] == button for b in page["buttons"]):
                        return {**page, "window": w}
            return None
        return harness.wait_until(shown, 90, f"the wizard's {button} button", 0.2)

    def press_when_shown(self, button, wizard=WIZARD, screenshot=None):
        """Presses the wizard's button once its page shows it; what the page showed."""
        page = self.page_with(button, wizard)
        if screenshot:
            self.session.screenshot(screenshot, page["window"]["rect"])
        self.session.press(page["caption"], button)
        return page

    def space_asked(self, folder_page):
        """The space the folder page says the installation needs, in MiB."""
        found = re.search(r"所需空间[:：]\s*([0-9.]+)\s*([KMG])B", folder_page)
        self.assertIsNotNone(found, folder_page)
        return float(found[1]) * {"K": 1 / 1024, "M": 1, "G": 1024}[found[2]]

    def set_runtimes(self, present):
        """The keys by which the setup program finds the settings window's runtimes."""
        if present:
            for key, name, kind, data in ((WEBVIEW2_KEY, "pv", "REG_SZ", "120.0.2210.91"),
                                          (VC_RUNTIME_KEY, "Installed", "REG_DWORD", "1"),
                                          (VC_RUNTIME_KEY, "Major", "REG_DWORD", "14"),
                                          (VC_RUNTIME_KEY, "Minor", "REG_DWORD", "38")):
                r = self.session.run(REG, ["add", key, "/v", name, "/t", kind, "/d", data, "/f"], timeout=60)
                self.assertEqual(r.returncode, 0, r)
        else:
            for key in (WEBVIEW2_KEY, VC_RUNTIME_KEY):
                self.session.run(REG, ["delete", key, "/f"], timeout=60)  # status 1 when there was none

    def folder_size(self, folder):
        return sum(p.stat().st_size for p in folder.rglob("*") if p.is_file())

    def drive_wizard(self, first_page_title=None, finish_screenshot=None):
        """Through the wizard of an update (or a reinstall): the first page names
        the update and says that it closes Kirrin and starts it again, and the
        finish page offers no pet that the installer starts anyway. The text of
        its welcome, folder and finish pages."""
        welcome = self.press_when_shown(NEXT)
        if first_page_title:
            self.assertIn(first_page_title, welcome["statics"])
        self.assertIn(CLOSES_AND_RESTARTS, welcome["text"])
        folder = self.press_when_shown(INSTALL)  # the folder, taken from the installation
        finish = self.press_when_shown(FINISH, screenshot=finish_screenshot)
        self.assertEqual([c for c in finish["checks"] if c["visible"]], [], "the finish page offers to run the pet")
        return welcome["text"], folder["text"], finish["text"]

    def run_upgrade(self, folder, url=None):
        return self.session.run(folder / "upgrade.exe", timeout=120,
                                env={"KIRRIN_TEST_UPDATE_URL": url or self.nginx.url,
                                     "KIRRIN_TEST_UPDATE_PUBLIC_KEY": self.key.public_text})

    def declined(self):
        return (self.reg_values(PET_KEY) or {}).get("DeclinedUpdate")

    def uninstall_at_the_end(self, folder):
        folder_win = self.session.win_path(folder)

        def uninstall():
            if (folder / "Uninstall.exe").exists():
                self.session.run(folder / "Uninstall.exe", ["/S", f"_?={folder_win}"], timeout=120)
        self.addCleanup(uninstall)

    def installed_in(self, setup, name):
        """A silent installation of setup in a folder of its own, with the test's
        upgrade program, removed at the end of the test."""
        folder = self.work / name
        folder_win = self.session.win_path(folder)
        self.install_silently(setup, folder_win)
        self.uninstall_at_the_end(folder)
        shutil.copy2(self.upgrade_exe, folder / "upgrade.exe")
        return folder, folder_win

    def pet_in(self, folder_win):
        return harness.wait_until(lambda: self.processes_in(folder_win, "kirrin.exe"), 60, "the pet")

    def end_pets_in(self, folder_win):
        for p in self.processes_in(folder_win, "kirrin.exe"):
            self.session.kill_windows_process(p["pid"], tree=True)  # its update check too
        harness.wait_until(lambda: not self.processes_in(folder_win, "kirrin.exe"), 30, "the pet to end")

    def uninstall_silently(self, folder):
        # The uninstaller copies itself away and lets its first copy end at once;
        # what it started carries the first one's tag, so the wait is for those.
        uninstaller = self.session.start(folder / "Uninstall.exe", ["/S"])
        uninstaller.wait(60)
        harness.wait_until(lambda: not uninstaller.host_pids(), 120, "the uninstaller to end")

    # -- cases

    def test_install_upgrade_uninstall(self):
        folder_win = self.default_folder_win
        folder = Path(self.session.host_path(folder_win))
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(self.library, ignore_errors=True)
        self.addCleanup(shutil.rmtree, self.library, True)
        self.set_runtimes(False)
        for setup, version, numbers in ((self.setup_a, "1.0.0", (1, 0, 0, 0)), (self.setup_b, "1.1.0", (1, 1, 0, 0))):
            file_version, product_version, strings = version_information(setup)
            self.assertEqual((file_version, product_version), (numbers, numbers))
            self.assertEqual({k: strings.get(k) for k in ("ProductName", "ProductVersion", "FileVersion",
                                                           "FileDescription", "CompanyName")},
                             {"ProductName": "Kirrin 桌宠", "ProductVersion": version, "FileVersion": version,
                              "FileDescription": "Kirrin 桌宠 安装程序", "CompanyName": "Kirrin"})

        self.install_silently(self.setup_a)
        installed = files_of(folder)
        expected = files_of(self.tree_a)
        self.assertEqual(sorted(installed), sorted([*expected, "Uninstall.exe", "mappings.default.json"]))
        for name, data in expected.items():
            self.assertEqual(installed[name], data, name)
        self.assertEqual(installed["mappings.default.json"], expected["mappings.json"])
        self.assertEqual(sorted(p.name for p in self.start_menu.iterdir()), sorted(SHORTCUTS))
        # The shipped character went into the user's library, and .kirrin opens the settings program.
        self.assertEqual(json.loads((self.library / "penguin" / "character.json").read_text("utf-8"))["id"],
                         "penguin")
        self.assertEqual(self.reg_values(PACKAGE_KEY), {"": ("REG_SZ", "Kirrin.Character")})
        self.assertEqual(self.reg_values(PACKAGE_COMMAND_KEY),
                         {"": ("REG_SZ", f'"{folder_win}\\settings.exe" "%1"')})

        entry = self.reg_values(UNINSTALL_KEY)
        quoted = f'"{folder_win}\\Uninstall.exe"'
        installed_on = entry.pop("InstallDate", None)
        today = datetime.date.today()
        self.assertIn(installed_on, [("REG_SZ", (today - datetime.timedelta(days=d)).strftime("%Y%m%d")) for d in (0, 1)])
        # What "Apps" shows is what the folder holds.
        size_kb = (self.folder_size(folder) + 1023) // 1024
        self.assertEqual(entry, {
            "DisplayName": ("REG_SZ", "Kirrin 桌宠"),
            "DisplayVersion": ("REG_SZ", "1.0.0"),
            "Publisher": ("REG_SZ", "Kirrin"),
            "DisplayIcon": ("REG_SZ", f"{folder_win}\\settings.exe,0"),
            "InstallLocation": ("REG_SZ", folder_win),
            "UninstallString": ("REG_SZ", quoted),
            "QuietUninstallString": ("REG_SZ", quoted + " /S"),
            "EstimatedSize": ("REG_DWORD", size_kb),
            "NoModify": ("REG_DWORD", 1),
            "NoRepair": ("REG_DWORD", 1),
            "URLInfoAbout": ("REG_SZ", "https://kirrin.invalid/"),
            "HelpLink": ("REG_SZ", "https://kirrin.invalid/help"),
            "VersionMajor": ("REG_DWORD", 1),
            "VersionMinor": ("REG_DWORD", 0),
        })

        # The user: runs the pet, starts it at log-on, changes its behaviour and adds a clip.
        shutil.copy2(self.upgrade_exe, folder / "upgrade.exe")
        self.session.start(folder / "kirrin.exe")
        harness.wait_until(lambda: self.processes_in(folder_win, "kirrin.exe"), 30, "the pet")
        mappings = json.loads((folder / "mappings.json").read_text(encoding="utf-8"))
        users_mappings = json.dumps(mappings, ensure_ascii=False, indent=4).encode()
        (folder / "mappings.json").write_bytes(users_mappings)
        users_clip = (folder / "assets").iterdir().__next__().read_bytes()
        (folder / "assets" / "mine_hevc.h265").write_bytes(users_clip)
        reg = self.session.run("C:\\windows\\system32\\reg.exe",
                               ["add", RUN_KEY, "/v", "Tovana", "/t", "REG_SZ", "/d",
                                f'"{folder_win}\\kirrin.exe"', "/f"], timeout=60)
        self.assertEqual(reg.returncode, 0, reg)

        r = self.run_upgrade(folder)
        self.assertEqual((r.returncode, r.stderr), (0, ""), r.stdout)
        self.assertIn("发现新版本：1.0.0 -> 1.1.0\n更新说明：修复若干问题\n", r.stdout)
        self.assertIn("SHA-256 校验通过", r.stdout)
        self.assertIn("安装包签名校验通过\n", r.stdout)
        self.assertRegex(r.stdout, r"已结束进程 kirrin\.exe（PID \d+）\n")
        shots = harness.build_dir() / "e2e" / "screenshots"
        shots.mkdir(parents=True, exist_ok=True)
        welcome, folder_page, finish = self.drive_wizard("将 Kirrin 桌宠从 1.0.0 更新到 1.1.0",
                                                         shots / "setup-finish-missing-runtimes.png")
        self.assertIn(CLOSES_AND_RESTARTS, welcome)
        # Neither runtime is there (Wine has no WebView2): the finish page names both and where to get them.
        for words in (NEEDS, WEBVIEW2_LINE, VC_RUNTIME_LINE):
            self.assertIn(words, finish)
        harness.wait_until(lambda: (self.reg_values(UNINSTALL_KEY) or {}).get("DisplayVersion") ==
                           ("REG_SZ", "1.1.0"), 60, "the Uninstall entry to show 1.1.0")
        harness.wait_until(lambda: self.processes_in(folder_win, "kirrin.exe"), 60, "the pet to run again")
        self.assertIsNone(self.declined())
        entry = self.reg_values(UNINSTALL_KEY)
        self.assertEqual((entry["EstimatedSize"], entry["VersionMinor"]),
                         (("REG_DWORD", (self.folder_size(folder) + 1023) // 1024), ("REG_DWORD", 1)))
        # The space the wizard asked for is what its files take: the tree, the
        # second copy of mappings.json and the uninstaller.
        needed = (sum(len(d) for d in files_of(self.tree_b).values()) + len(files_of(self.tree_b)["mappings.json"])
                  + (folder / "Uninstall.exe").stat().st_size)
        self.assertAlmostEqual(self.space_asked(folder_page), needed / 2**20, delta=0.1)
        # The release's programs and its uninstaller are signed; the web-view library is its publisher's.
        for program in sorted(p for p in folder.rglob("*") if p.suffix.lower() in (".exe", ".dll")):
            if program.name != "upgrade.exe":  # the test's copy, put there above
                self.assertEqual(self.certificate.verify(program), program.name != "libwebview.dll", program.name)
        self.assertTrue(self.certificate.verify(self.setup_b))

        installed = files_of(folder)
        expected = files_of(self.tree_b)
        self.assertEqual(sorted(installed),
                         sorted([*expected, "Uninstall.exe", "mappings.default.json", "assets/mine_hevc.h265"]))
        for name, data in expected.items():
            self.assertEqual(installed[name], users_mappings if name == "mappings.json" else data, name)
        self.assertEqual(installed["mappings.default.json"], expected["mappings.json"])
        self.assertEqual(installed["assets/mine_hevc.h265"], users_clip)

        # What the pet remembers stays with the user's files when they are kept.
        reg = self.session.run(REG, ["add", PET_KEY, "/v", "Place", "/t", "REG_SZ", "/d", "100,200", "/f"],
                               timeout=60)
        self.assertEqual(reg.returncode, 0, reg)
        self.uninstall_silently(folder)
        self.assertEqual(self.processes_in(folder_win, "kirrin.exe"), [])
        self.assertEqual(files_of(folder), {"mappings.json": users_mappings, "assets/mine_hevc.h265": users_clip},
                         "only the user's own files stay")
        self.assertFalse(self.start_menu.exists())
        self.assertIsNone(self.reg_values(UNINSTALL_KEY))
        self.assertNotIn("Tovana", self.reg_values(RUN_KEY) or {})
        self.assertIsNone(self.reg_values(PACKAGE_KEY))
        self.assertIsNone(self.reg_values(r"HKCU\Software\Classes\Kirrin.Character"))
        self.assertTrue((self.library / "penguin").is_dir(), "the user's characters stay")
        self.assertEqual(self.reg_values(PET_KEY), {"Place": ("REG_SZ", "100,200")})
        shutil.rmtree(folder)
        self.session.run(REG, ["delete", PET_KEY, "/f"], timeout=60)

    def test_programs_of_the_same_names_elsewhere_survive(self):
        folder = self.work / "KirrinAt"
        folder_win = self.session.win_path(folder)
        self.set_runtimes(True)
        self.addCleanup(self.set_runtimes, False)
        self.install_silently(self.setup_a, folder_win)
        self.addCleanup(lambda: self.session.run(folder / "Uninstall.exe", ["/S", f"_?={folder_win}"], timeout=120))
        shutil.copy2(self.upgrade_exe, folder / "upgrade.exe")
        elsewhere = self.work / "elsewhere"
        elsewhere.mkdir()
        others = []
        for name in ("settings.exe", "kirrin.exe"):
            shutil.copy2(self.testapp, elsewhere / name)
            others.append(self.session.start(elsewhere / name, ["--sleep", "120000"]))
        shutil.copy2(self.testapp, folder / "settings.exe")  # stands in for the installation's settings window
        ours = self.session.start(folder / "settings.exe", ["--sleep", "120000"])
        harness.wait_until(lambda: len(self.processes_in(self.session.win_path(elsewhere), "settings.exe")) == 1 and
                           len(self.processes_in(self.session.win_path(elsewhere), "kirrin.exe")) == 1 and
                           self.processes_in(folder_win, "settings.exe"), 30, "the programs")

        r = self.run_upgrade(folder)
        self.assertEqual((r.returncode, r.stderr), (0, ""), r.stdout)
        self.assertRegex(r.stdout, r"已结束进程 settings\.exe（PID \d+）\n")
        self.assertNotIn("kirrin.exe", r.stdout)
        _, _, finish = self.drive_wizard()
        # Both runtimes are there: the finish page asks for nothing.
        self.assertIn("Kirrin 桌宠 已安装完成。", finish)
        self.assertNotIn(NEEDS, finish)
        harness.wait_until(lambda: (self.reg_values(UNINSTALL_KEY) or {}).get("DisplayVersion") ==
                           ("REG_SZ", "1.1.0"), 60, "the Uninstall entry to show 1.1.0")
        harness.wait_until(lambda: not ours.running, 30, "the installation's settings.exe to end")
        self.assertEqual(files_of(folder)["settings.exe"], files_of(self.tree_b)["settings.exe"])
        # The pet was not running, so the installer did not start it.
        self.assertEqual(self.processes_in(folder_win, "kirrin.exe"), [])
        for other in others:
            self.assertTrue(other.running, other.args)

    def test_updates_as_a_user_meets_them(self):
        b_entry = json.loads((self.update_tree / "api/version/latest/kirrin").read_text(encoding="utf-8"))["setup"]
        cases = [
            # why, installed, the server's tree, the first page's title (None: no wizard), what the user does,
            # the upgrade's status and error, the version afterwards, the declined version afterwards
            ("an update cancelled in its wizard gives the pet back and is remembered",
             self.setup_a, self.update_tree, "将 Kirrin 桌宠从 1.0.0 更新到 1.1.0", CANCEL, 0, None, "1.0.0",
             ("REG_SZ", "1.1.0")),
            ("a higher version announced for an older signed release is refused",
             self.setup_a, self.lying_tree, None, None, 1,
             "安装包签名校验失败：签名与发布者公钥不符（已删除临时文件，未启动安装）", "1.0.0", None),
            ("an older release that the server names as its own is installed",
             self.setup_b, self.tree_a_release, "将 Kirrin 桌宠从 1.1.0 更新到 1.0.0", INSTALL, 0, None, "1.0.0",
             None),
        ]
        for index, (why, setup, tree, title, action, status, error, version, declined) in enumerate(cases):
            with self.subTest(why):
                self.end_wizards()
                folder, folder_win = self.installed_in(setup, f"row-{index}")
                # One pet per session: the next row's pet would only bring this one back.
                self.addCleanup(self.end_pets_in, folder_win)
                self.session.run(REG, ["delete", PET_KEY, "/v", "DeclinedUpdate", "/f"], timeout=60)
                self.session.start(folder / "kirrin.exe")
                [pet] = self.pet_in(folder_win)
                nginx = Nginx(tree, Path(tempfile.mkdtemp(prefix="nginx-", dir=self.work)))
                self.addCleanup(nginx.close)

                r = self.run_upgrade(folder, nginx.url)
                self.assertEqual(r.returncode, status, r)
                self.assertEqual(r.stderr, ERROR.format(error) if error else "")
                if title is None:
                    # Refused before anything was stopped: the same pet runs on.
                    self.assertNotIn("已结束进程", r.stdout)
                    self.assertEqual([p["pid"] for p in self.pet_in(folder_win)], [pet["pid"]])
                    self.assertNotIn(b_entry["name"].lower(), [p["exe"].lower() for p in self.session.probe("processes")])
                else:
                    self.assertRegex(r.stdout, r"已结束进程 kirrin\.exe（PID \d+）\n")
                    welcome = self.page_with(NEXT)
                    self.assertIn(title, welcome["statics"])
                    self.assertEqual([e["text"] for e in welcome["edits"] if e["visible"]], [NOTES])
                    self.assertIn(CLOSES_AND_RESTARTS, welcome["text"])
                    if index == 0:
                        self.look_at_first_page(welcome)
                    if action == CANCEL:
                        self.session.press(welcome["caption"], CANCEL)
                        self.confirm_cancel()
                    else:
                        self.drive_wizard(title)
                    # The pet runs again, from its folder.
                    harness.wait_until(lambda: [p for p in self.processes_in(folder_win, "kirrin.exe")
                                                if p["pid"] != pet["pid"]], 60, "the pet to run again")
                    harness.wait_until(lambda: not [w for w in self.session.windows()
                                                    if w["title"].startswith(WIZARD) and w["visible"]],
                                       60, "the wizard to close")
                self.assertEqual((folder / "version").read_text().strip(), version)
                self.assertEqual(self.declined(), declined)
                nginx.close()
                self.end_pets_in(folder_win)

    def look_at_first_page(self, welcome):
        """Keeps a picture of the update's first page for people to look at."""
        shots = harness.build_dir() / "screenshots"
        shots.mkdir(parents=True, exist_ok=True)
        left, top, right, bottom = welcome["window"]["rect"]
        image = harness.read_image(self.session.screenshot(shots / "update-wizard-first-page.png",
                                                           (left, top, right, bottom)))
        # Something is drawn: the wizard's picture, its white page and dark text.
        self.assertGreater(len(image.colors()), 10)

    def confirm_cancel(self):
        """Answers yes to the wizard's question whether to quit."""
        def question():
            for w in self.session.windows():
                if w["visible"] and w["class"] == "#32770" and w["title"].startswith(WIZARD):
                    returncode, out, _ = self.session._probe(["dialog", w["title"]])
                    page = json.loads(out) if returncode == 0 else None
                    yes = [b["text"] for b in page["buttons"] if b["text"] in YES] if page else []
                    if yes:
                        return page, yes[0]
            return None
        # The box has the wizard's caption; it stands above the wizard, so the probe finds it first.
        page, yes = harness.wait_until(question, 30, "the question whether to quit", 0.2)
        self.assertIn("退出", page["text"])
        self.session.press(page["caption"], yes)

    def test_a_first_install_offers_to_start_the_pet(self):
        folder = self.work / "FirstInstall"
        folder_win = self.session.win_path(folder)
        self.uninstall_at_the_end(folder)
        self.session.start(self.setup_a, [f"/D={folder_win}"])
        welcome = self.press_when_shown(NEXT)
        self.assertIn("欢迎使用 Kirrin 桌宠 安装程序", welcome["statics"])
        self.assertIn(CLOSES_AND_RESTARTS, welcome["text"])
        self.press_when_shown(INSTALL)
        finish = self.page_with(FINISH)
        self.assertEqual([(c["text"], c["checked"]) for c in finish["checks"] if c["visible"]],
                         [("运行 Kirrin 桌宠", True)])
        self.assertEqual(self.processes_in(folder_win, "kirrin.exe"), [], "started before the user chose")
        self.session.press(finish["caption"], FINISH)
        self.pet_in(folder_win)

    def test_one_setup_program_at_a_time(self):
        first = self.session.start(self.setup_a)
        self.addCleanup(first.stop)
        self.press_when_shown("下一步(&N) >")  # on to the folder page, whose caption has words of its own
        second = self.session.start(self.setup_b)
        self.addCleanup(second.stop)
        box = self.session.dialog(WIZARD, timeout=30)
        self.assertEqual(box["text"], "Kirrin 桌宠的安装程序或卸载程序已在运行，请先完成或关闭它。")
        self.session.press(WIZARD, box["buttons"][0]["text"])
        self.assertNotEqual(second.wait(30), 0)
        # Silently the same, without the box; the first wizard is still there.
        quiet = self.session.run(self.setup_b, ["/S"], timeout=60)
        self.assertNotEqual(quiet.returncode, 0)
        self.assertTrue(first.running)
        self.press_when_shown("取消(&C)")
        self.session.press(WIZARD, "Yes")  # the system's box: Wine words it in English
        first.wait(30)

    def test_uninstalling_with_the_users_files_takes_what_the_pet_remembers_too(self):
        folder = self.work / "KirrinGone"
        folder_win = self.session.win_path(folder)
        self.install_silently(self.setup_a, folder_win)
        (folder / "assets" / "mine_hevc.h265").write_bytes(b"the user's clip")
        reg = self.session.run(REG, ["add", PET_KEY, "/v", "Place", "/t", "REG_SZ", "/d", "100,200", "/f"],
                               timeout=60)
        self.assertEqual(reg.returncode, 0, reg)
        uninstaller = self.session.start(folder / "Uninstall.exe")
        self.press_when_shown("卸载(&U)", wizard="Kirrin 桌宠 卸载")

        def question():
            for w in self.session.windows():
                if w["class"] == "#32770" and w["visible"]:
                    returncode, out, _ = self.session._probe(["dialog", w["title"]])
                    if returncode == 0 and json.loads(out)["text"].startswith("是否同时删除您自己的文件和设置？"):
                        return w["title"]
            return None
        # The system's box: Wine words its buttons in English.
        self.session.press(harness.wait_until(question, 60, "the question about the user's files"), "Yes")
        self.press_when_shown("关闭(&L)", wizard="Kirrin 桌宠 卸载")  # NSIS's Chinese close button
        uninstaller.wait(60)
        harness.wait_until(lambda: not uninstaller.host_pids(), 120, "the uninstaller to end")
        self.assertFalse(folder.exists())
        self.assertIsNone(self.reg_values(PET_KEY))


if __name__ == "__main__":
    unittest.main(verbosity=2)

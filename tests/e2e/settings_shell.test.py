#!/usr/bin/python3
"""settings.exe where its window cannot open: Wine has no WebView2 runtime, and a
copy of the program can be left without its web-view library or the Visual C++
runtime. Each time the program says in a message box what is missing and how to
get it, and ends with status 1 once OK is pressed.

Under Wine the system words its messages in English: the tests compare those
causes by structure, everything else exactly."""

import re
import shutil
import tempfile
import unittest
from pathlib import Path

import harness

CAPTION = "Kirrin 桌宠设置"
NO_WEBVIEW2 = ("未找到 Microsoft Edge WebView2 运行时，设置窗口无法显示。\n\n"
               "请从微软官网下载并安装 WebView2 运行时（常青版 Evergreen）：\n"
               "https://developer.microsoft.com/microsoft-edge/webview2/\n"
               "安装后重新打开设置程序。")
NO_LIBRARY = ("找不到网页视图组件 libwebview.dll：\n{path}\n\n"
              "设置窗口需要它才能打开。请重新安装 Kirrin 桌宠，或把 libwebview.dll 放回安装目录。")
NO_VC_RUNTIME = ("无法加载网页视图组件 libwebview.dll：缺少 Microsoft Visual C++ 2015-2022 运行库（x64）的 "
                 "{names}。\n\n请从微软官网下载并安装 Visual C++ 可再发行程序包（x64）：\n"
                 "https://aka.ms/vs/17/release/vc_redist.x64.exe\n安装后重新打开设置程序。")
NOT_A_LIBRARY = "无法加载 {path}：{system} (0x{hresult})\n\n请重新安装 Kirrin 桌宠。"
NOT_STARTED = ("运行设置程序失败：webview_create 未能创建网页视图\n\n已找到的 WebView2 运行时版本：{version}。"
               "如果问题一再出现，请重新安装 WebView2 运行时：\n"
               "https://developer.microsoft.com/microsoft-edge/webview2/")
# Where the runtime's installer registers it for the user.
WEBVIEW2_CLIENT = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"


class SettingsWithoutItsWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = harness.session()
        cls.dist = harness.dist_dir()
        for name in ("settings.exe", "libwebview.dll"):
            if not (cls.dist / name).is_file():
                raise AssertionError(f"{cls.dist / name} is not installed: run scripts/build")

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def home(self, with_library=True, library_bytes=None):
        """A copy of settings.exe in a directory of its own (a blank and Chinese in its name)."""
        root = Path(tempfile.mkdtemp(prefix="kirrin-settings-shell-"))
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        home = root / "岚汐 设置"
        home.mkdir()
        shutil.copy2(self.dist / "settings.exe", home)
        if library_bytes is not None:
            (home / "libwebview.dll").write_bytes(library_bytes)
        elif with_library:
            shutil.copy2(self.dist / "libwebview.dll", home)
        return home

    def message(self, exe, env=None):
        """Starts the program, reads its message box, presses OK: the text and the exit status."""
        program = self.s.start(exe, env=env)
        self.addCleanup(program.stop)
        dialog = self.s.dialog(CAPTION, timeout=30)
        self.assertEqual([b["text"] for b in dialog["buttons"]], ["OK"])
        self.assertTrue(self.s.press(CAPTION, "OK")["closed"])
        return dialog["text"], program.wait(10)

    def test_no_webview2_runtime(self):
        # The installed program, as a user without the runtime would start it.
        text, status = self.message(self.dist / "settings.exe")
        self.assertEqual(text, NO_WEBVIEW2)
        self.assertEqual(status, 1)

    def test_a_registered_runtime_that_does_not_start(self):
        # Registered, but nothing installed: the library cannot make its web view.
        reg = r"C:\windows\system32\reg.exe"
        added = self.s.run(reg, ["add", WEBVIEW2_CLIENT, "/v", "pv", "/t", "REG_SZ", "/d", "120.0.2210.91", "/f"])
        self.assertEqual(added.returncode, 0, added.stderr)
        self.addCleanup(self.s.run, reg, ["delete", WEBVIEW2_CLIENT, "/f"])
        text, status = self.message(self.dist / "settings.exe")
        self.assertEqual(text, NOT_STARTED.format(version="120.0.2210.91"))
        self.assertEqual(status, 1)

    def test_no_web_view_library(self):
        home = self.home(with_library=False)
        text, status = self.message(home / "settings.exe")
        self.assertEqual(text, NO_LIBRARY.format(path=self.s.win_path(home / "libwebview.dll")))
        self.assertEqual(status, 1)

    def test_no_visual_cpp_runtime(self):
        home = self.home()
        # Wine's own copies of the runtime, switched off for this program.
        env = {"WINEDLLOVERRIDES": "msvcp140,vcruntime140,vcruntime140_1=d"}
        text, status = self.message(home / "settings.exe", env=env)
        self.assertEqual(text, NO_VC_RUNTIME.format(names="MSVCP140.dll、VCRUNTIME140.dll、VCRUNTIME140_1.dll"))
        self.assertEqual(status, 1)

    def test_a_library_file_that_is_no_library(self):
        home = self.home(library_bytes=b"not a DLL")
        text, status = self.message(home / "settings.exe")
        path = self.s.win_path(home / "libwebview.dll")
        expected = re.escape(NOT_A_LIBRARY).replace(re.escape("{path}"), re.escape(path)) \
            .replace(re.escape("{system}"), r"[^\n]+").replace(re.escape("{hresult}"), "[0-9A-F]{8}")
        self.assertRegex(text, f"^{expected}$")
        self.assertEqual(status, 1)


if __name__ == "__main__":
    unittest.main()

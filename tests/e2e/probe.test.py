"""The harness and the probe against testapp, whose windows, message boxes, output
and exit status are known in advance."""

import re
import unittest

import harness

WS_POPUP = 0x80000000
WS_VISIBLE = 0x10000000
WS_CLIPSIBLINGS = 0x04000000  # the system adds it to every top-level window
WS_EX_TOPMOST = 0x00000008
WS_EX_TOOLWINDOW = 0x00000080
WS_EX_LAYERED = 0x00080000
WS_EX_NOACTIVATE = 0x08000000
PET_EXSTYLE = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE

BACKGROUND = (0, 0, 0)  # the bare Xvfb root


def premultiplied(rgb, alpha):
    return tuple((c * alpha + 127) // 255 for c in rgb)


class ProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = harness.session()
        cls.testapp = harness.program("testapp")

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def start(self, *args):
        p = self.s.start(self.testapp, args)
        self.addCleanup(p.stop)
        return p

    def windows_pid(self, p):
        out = harness.wait_until(lambda: p.output_so_far()[0], 10, "testapp to print its pid")
        return int(re.match(r"pid (\d+)\n", out).group(1))

    def wait_no_testapp(self):
        # The wine server lets go of a killed process a moment after the host does.
        harness.wait_until(lambda: self.s.probe("pids", "testapp.exe") == [], 5,
                           "no testapp.exe to be left")

    def settled_grab(self, rect):
        """A screenshot of rect once two in a row agree and it is not blank."""
        last = [None]

        def look():
            image = self.s.grab(rect)
            settled = image.data == last[0] and len(image.colors()) > 1
            last[0] = image.data
            return image if settled else None

        return harness.wait_until(look, 5, "the dialog to be drawn")

    def screen_colors(self, rect, expected, timeout=5):
        """The colours inside rect once they are as expected (presenting is asynchronous)."""
        seen = {}

        def look():
            seen.update(colors=self.s.grab(rect).colors())
            return seen["colors"] == expected

        try:
            harness.wait_until(look, timeout, "the screen to show the window")
        except harness.HarnessError:
            pass
        return seen["colors"]

    def test_top_level_windows_read_back_exactly(self):
        cases = [
            # class, title, rect, exstyle, colour, alpha, colour on screen
            ("KirrinProbeLayered", "Kirrin 探针", (300, 200, 510, 410), PET_EXSTYLE,
             (0x20, 0xC0, 0x60), 255, (0x20, 0xC0, 0x60)),
            # Wine draws every alpha above 0 opaque, in its premultiplied colour.
            ("KirrinProbeHalf", "半透明", (600, 240, 700, 300), PET_EXSTYLE,
             (200, 100, 50), 128, premultiplied((200, 100, 50), 128)),
            ("探针窗口", "", (40, 700, 240, 780), 0, (0xE0, 0x40, 0x10), 255, (0xE0, 0x40, 0x10)),
        ]
        for cls, title, rect, exstyle, color, alpha, on_screen in cases:
            with self.subTest(cls=cls):
                p = self.start("--pid", "--class", cls, "--title", title,
                               "--rect", ",".join(map(str, rect)), "--exstyle", f"{exstyle:x}",
                               "--color", "%02X%02X%02X" % color, "--alpha", str(alpha))
                w = self.s.find_window(cls=cls)
                self.assertEqual(w["title"], title)
                self.assertEqual(w["rect"], rect)
                self.assertEqual(w["exstyle"], exstyle)
                self.assertEqual(w["style"], WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS)
                self.assertTrue(w["visible"])
                self.assertEqual(w["pid"], self.windows_pid(p))
                self.assertEqual(w["exe"], self.s.win_path(self.testapp))

                left, top, right, bottom = rect
                area = (right - left) * (bottom - top)
                self.assertEqual(self.screen_colors(rect, {on_screen: area}), {on_screen: area})
                # One pixel around it is bare screen: the crop is where the window is.
                ring = (left - 1, top - 1, right + 1, bottom + 1)
                ring_pixels = (right - left + 2) * (bottom - top + 2) - area
                self.assertEqual(self.s.grab(ring).colors(),
                                 {on_screen: area, BACKGROUND: ring_pixels})

                p.stop()
                self.s.wait_window_gone(w["hwnd"])

    def test_message_box_text_is_read_and_its_buttons_pressed(self):
        caption = "Kirrin 启动失败"
        text = ("加载 mappings.json 失败：\n第 3 行第 14 列：缺少 \"root_action\"\n\n"
                "请确认 mappings.json 位于 kirrin.exe 同级目录或当前工作目录。")
        cases = [
            # buttons, their texts, button to press (None: the default one), exit status
            ("ok", ["OK"], "OK", 10 + 1),
            ("okcancel", ["OK", "Cancel"], None, 10 + 1),
            ("okcancel", ["OK", "Cancel"], "cancel", 10 + 2),
            ("yesno", ["&Yes", "&No"], "No", 10 + 7),
        ]
        for buttons, texts, press, status in cases:
            with self.subTest(buttons=buttons, press=press):
                p = self.start("--message", caption, text, "--buttons", buttons, "--icon", "error")
                dialog = self.s.dialog(caption)
                self.assertEqual(dialog["text"], text)
                self.assertEqual([b["text"] for b in dialog["buttons"]], texts)
                self.assertEqual(self.s.dialog_text(caption), text)
                pressed = self.s.press(caption, press)
                self.assertTrue(pressed["closed"])
                self.assertEqual(p.wait(10), status)
                self.s.wait_window_gone(dialog["hwnd"])

    def test_pressing_a_button_the_dialog_lacks_fails_clearly(self):
        p = self.start("--message", "没有这个按钮", "text", "--buttons", "yesno")
        self.s.dialog("没有这个按钮")
        with self.assertRaisesRegex(harness.HarnessError, r'no button "OK"; it has: "&Yes" "&No"'):
            self.s.press("没有这个按钮", "OK")
        self.assertTrue(p.running)

    def test_chinese_dialog_text_is_drawn_with_glyphs(self):
        # Without a CJK font every character is the same empty box, so two texts of
        # equal length would look alike.
        shots = []
        for text in ("启动失败", "加载文件"):
            p = self.start("--message", "字形", text)
            dialog = self.s.dialog("字形")
            w = self.s.find_window(title="字形", cls="#32770")
            shots.append(self.settled_grab(w["rect"]))
            self.s.press("字形")
            p.wait(10)
            self.s.wait_window_gone(dialog["hwnd"])
        first, second = shots
        self.assertEqual((first.width, first.height), (second.width, second.height))
        self.assertTrue(first.data != second.data, "two different texts look the same")

    def test_a_window_closed_through_the_probe_ends_its_program(self):
        p = self.start("--class", "KirrinProbeClose", "--rect", "10,10,60,60", "--exit", "3")
        w = self.s.find_window(cls="KirrinProbeClose")
        self.s.probe("close", str(w["hwnd"]))
        self.assertEqual(p.wait(10), 3)

    def test_a_windows_process_is_killed_by_its_windows_id(self):
        p = self.start("--pid", "--class", "KirrinProbeKill", "--rect", "10,10,60,60")
        w = self.s.find_window(cls="KirrinProbeKill")
        answer = self.s.kill_windows_process(w["pid"])
        self.assertEqual(answer, {"killed": [w["pid"]], "failed": []})
        p.wait(10)
        self.s.wait_window_gone(w["hwnd"])

    def test_run_captures_output_and_status(self):
        r = self.s.run(self.testapp, ["--print", "第一行", "--print", "second line", "--eprint", "错误",
                                      "--exit", "42"])
        self.assertEqual(r.returncode, 42)
        # The C runtime writes "\r\n"; the harness hands back "\n".
        self.assertEqual(r.stdout_bytes, "第一行\r\nsecond line\r\n".encode())
        self.assertEqual(r.stdout, "第一行\nsecond line\n")
        self.assertEqual(r.stderr, "错误\n")

    def test_run_stops_a_program_that_overstays(self):
        with self.assertRaises(harness.ProgramTimeout):
            self.s.run(self.testapp, ["--print", "waiting", "--sleep", "60000"], timeout=1)
        self.wait_no_testapp()

    def test_stop_ends_what_the_program_started(self):
        # The child is started the way the pet starts the upgrade program
        # (CREATE_NO_WINDOW), which puts it in a session of its own on the host.
        p = self.start("--class", "KirrinProbeParent", "--rect", "10,10,60,60",
                       "--spawn", "--class", "KirrinProbeChild", "--rect", "100,10,150,60")
        parent = self.s.find_window(cls="KirrinProbeParent")
        child = self.s.find_window(cls="KirrinProbeChild")
        printed = re.fullmatch(r"child (\d+)\n", p.output_so_far()[0])
        self.assertEqual(child["pid"], int(printed.group(1)))
        self.assertNotEqual(parent["pid"], child["pid"])
        self.assertIn(p.pid, p.host_pids())
        self.assertGreater(len(p.host_pids()), 1)
        p.stop()
        self.assertEqual(p.host_pids(), [])
        self.s.wait_window_gone(child["hwnd"])
        self.wait_no_testapp()

    def test_xdotool_drives_the_display_the_programs_see(self):
        for x, y in ((321, 234), (5, 1070)):
            self.s.xdotool("mousemove", x, y)
            self.assertEqual(self.s.xdotool("getmouselocation", "--shell").splitlines()[:2],
                             [f"X={x}", f"Y={y}"])
            self.assertEqual(self.s.probe("cursor"), {"x": x, "y": y})

    def test_a_crash_ends_the_program_instead_of_opening_a_dialog(self):
        r = self.s.run(self.testapp, ["crash"], timeout=15)
        # STATUS_ACCESS_VIOLATION (0xC0000005) as the host sees an exit status.
        self.assertEqual(r.returncode, 5)
        self.assertEqual([w for w in self.s.windows() if "winedbg" in w["exe"].lower()], [])


if __name__ == "__main__":
    unittest.main(verbosity=2)

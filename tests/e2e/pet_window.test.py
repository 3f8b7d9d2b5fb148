#!/usr/bin/python3
"""The pet's window as the system sees it: class, title, styles, size and place."""

import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import pet_support as ps  # noqa: E402

WS_POPUP = 0x80000000
WS_VISIBLE = 0x10000000
WS_CLIPSIBLINGS = 0x04000000  # the system adds it to every top-level window
WS_EX_TOPMOST = 0x00000008
WS_EX_TOOLWINDOW = 0x00000080
WS_EX_LAYERED = 0x00080000
WS_EX_NOACTIVATE = 0x08000000


class PetWindow(ps.PetTest):
    def test_window_facts(self):
        home = self.home(ps.idle_mappings(), {"idle": ps.Clip(body=(40, 200, 80))})
        pet = self.start(home)
        w = pet.window
        self.assertEqual((w["class"], w["title"]), ("KirrinWnd", "Kirrin"))
        self.assertEqual(w["style"], WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS)
        # Exactly these: in particular no WS_EX_APPWINDOW, so a tool window gets no taskbar button.
        self.assertEqual(w["exstyle"], WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE)
        self.assertTrue(w["visible"])
        screen = ps.screen(self.s)
        self.assertEqual(w["rect"], ps.expected_rect(screen))
        self.assertEqual(w["rect"], (screen["width"] - 270, screen["height"] - 290,
                                     screen["width"] - 60, screen["height"] - 80))
        # Presenting frames never moves it.
        time.sleep(1)
        self.assertEqual(ps.rect_of(self.s, pet), w["rect"])
        # The pet's process shows no other window.
        visible = [x for x in self.s.windows() if x["pid"] == w["pid"] and x["visible"]]
        self.assertEqual([x["hwnd"] for x in visible], [w["hwnd"]])


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/python3
"""What the pet does with bad input: the three start-up message boxes (exact texts,
OK, exit status 0), where it looks for mappings.json, a root clip that vanishes while
it runs (the pet stands still until it is back), and a clip that breaks while it runs (back to the root action).

Under Wine the system words its messages in English ("File not found."): the tests
compare those causes by structure, everything else exactly."""

import re
import shutil
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import pet_support as ps  # noqa: E402

CAPTION = "Kirrin 启动失败"
GREEN = (40, 200, 80)
RED = (230, 50, 40)
RED_CLIP = ps.Clip(body=RED, frames=24)
SYSTEM_TEXT = "[^\n]+"  # the system's own words for a failure

NO_MAPPINGS = ("加载 mappings.json 失败：\n无法读取 mappings.json：{system} (os error 2)\n\n"
               "请确认 mappings.json 位于 kirrin.exe 同级目录或当前工作目录。")
NO_ROOT = "mappings.json 的 actions 中缺少 root 动作「{root}」。"
NO_CLIP = ("无法打开基准视频文件：\n{path}\n\n"
           "默认读取 assets/ 目录下各动作的拼帧裸流（exe 同级或工作目录，可用 scripts/ 下转换脚本生成），\n"
           "也可命令行指定 root 动作视频路径：kirrin.exe <视频.h265>\n\n"
           "HEVC 解码由 exe 同级的 libde265.dll 提供，请确认其存在。\n\n"
           "错误详情：无法读取 {path}：{system} (os error {code})")


def pattern(template, **values):
    """The template as a regular expression: fixed text exact, {system} the system's words."""
    parts = re.split(r"(\{system\})", template)
    return "".join(SYSTEM_TEXT if part == "{system}" else re.escape(part.format(**values))
                   for part in parts)


class PetFailures(ps.PetTest):
    def failure_box(self, home, args=(), cwd=None):
        """Starts the pet, reads its message box, presses OK; the text and the exit status."""
        program = self.s.start(home / "kirrin.exe", args, cwd=cwd or home)
        self.addCleanup(program.stop)
        dialog = self.s.dialog(CAPTION)
        self.assertEqual([b["text"] for b in dialog["buttons"]], ["OK"])
        self.assertTrue(self.s.press(CAPTION, "OK")["closed"])
        return dialog["text"], program.wait(10)

    def test_start_up_failures_show_their_message_box_and_exit_with_status_0(self):
        missing_arg = "Z:\\nowhere\\片段.h265"
        cases = [
            ("no mappings.json", None, {}, (), pattern(NO_MAPPINGS)),
            ("root action not an action",
             {"root_action": "站立", "actions": {"idle": {"file": "idle", "loop": True}}},
             {"idle": ps.Clip(body=GREEN)}, (), pattern(NO_ROOT, root="站立")),
            # Not next to the executable, so the path stays relative to the working directory.
            ("root clip missing", ps.idle_mappings(), {}, (),
             pattern(NO_CLIP, path="assets\\idle_hevc.h265", code=2)),
            ("command-line clip missing", ps.idle_mappings(), {"idle": ps.Clip(body=GREEN)},
             (missing_arg,), pattern(NO_CLIP, path=missing_arg, code=3)),
        ]
        for name, mappings, clips, args, expected in cases:
            with self.subTest(name):
                text, status = self.failure_box(self.home(mappings, clips), args)
                self.assertRegex(text, f"^{expected}$")
                self.assertEqual(status, 0)

    def test_mappings_json_beside_the_executable_comes_before_the_working_directory(self):
        beside = {"root_action": "甲", "actions": {}}
        working = {"root_action": "乙", "actions": {}}
        cases = [
            ("both", beside, working, "甲"),
            ("working directory only", None, working, "乙"),
        ]
        for name, at_exe, at_cwd, root in cases:
            with self.subTest(name):
                home = self.home(at_exe)
                cwd = self.home(at_cwd)
                text, status = self.failure_box(home, cwd=cwd)
                self.assertEqual(text, NO_ROOT.format(root=root))
                self.assertEqual(status, 0)

    def test_a_root_clip_that_vanishes_while_running_freezes_the_pet_until_it_is_back(self):
        # A sync tool or a copy over the folder: the clip deleted, or assets\ renamed.
        for why in ("the clip deleted", "assets renamed"):
            with self.subTest(why):
                clip = ps.Clip(body=GREEN, frames=24)
                home = self.home(ps.idle_mappings(), {"idle": clip})
                pet = self.start(home)
                ps.wait_showing(self.s, pet, GREEN)
                assets = home / "assets"
                if why == "the clip deleted":
                    (assets / "idle_hevc.h265").unlink()
                else:
                    assets.rename(home / "assets-moved")
                # Past the end of the 1 s clip the pet stands still on its last picture.
                rect = ps.rect_of(self.s, pet)
                harness.wait_until(lambda: self.standing_still(pet, rect, clip), 10, "the pet to stand still")
                self.assertTrue(pet.program.running)

                if why == "assets renamed":
                    (home / "assets-moved").rename(assets)
                    (assets / "idle_hevc.h265").unlink()
                shutil.copyfile(ps.make_clip(RED_CLIP), assets / "idle_hevc.h265")
                ps.wait_showing(self.s, pet, RED, timeout=10)
                self.assertIsNotNone(harness.wait_until(lambda: self.stripe_moves(rect, RED_CLIP), 10,
                                                        "the clip to play again"))
                pet.program.stop()

    def standing_still(self, pet, rect, clip):
        if not pet.program.running:
            raise harness.HarnessError(f"the pet ended with status {pet.program.returncode}: {pet.program.stderr!r}")
        first = ps.stripe_column(self.s.grab(rect), clip)
        time.sleep(0.5)  # a playing 24-frame clip moves its stripe by half its travel in that time
        return first is not None and ps.stripe_column(self.s.grab(rect), clip) == first

    def stripe_moves(self, rect, clip):
        first = ps.stripe_column(self.s.grab(rect), clip)
        time.sleep(0.2)
        second = ps.stripe_column(self.s.grab(rect), clip)
        return first is not None and second is not None and second != first

    def test_a_clip_that_breaks_while_running_falls_back_to_the_root_action(self):
        # After every pass of the root action, "torn" plays: a clip cut off halfway and
        # followed by bytes that are no HEVC.
        # Each part shows for 2 s, long enough for the screenshots of a loaded machine.
        whole = ps.make_clip(ps.Clip(body=RED, frames=96)).read_bytes()
        torn = whole[:len(whole) // 2] + bytes(range(256)) * 8
        mappings = ps.idle_mappings({"torn": {"file": "torn"}},
                                    events={"pass": {"type": "stand_repeat", "count": 1}},
                                    rules=[{"event": "pass", "edge": "rising", "from": "idle",
                                            "play": "torn"}])
        pet = self.start(self.home(mappings, {"idle": ps.Clip(body=GREEN, frames=48), "torn": torn}))
        for color in (RED, GREEN, RED, GREEN):
            ps.wait_showing(self.s, pet, color, timeout=6)
        self.assertTrue(pet.program.running)


if __name__ == "__main__":
    unittest.main(verbosity=2)

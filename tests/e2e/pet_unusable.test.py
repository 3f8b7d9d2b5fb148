#!/usr/bin/python3
"""Clips the pet cannot show (random bytes, empty, 4:4:4, 10 bits, 8192 x 4320) are
unusable clips: as another action's clip they hand on to the next action; a pet
whose root clip is one still answers the control API (pet_frozen.test.py measures
what it costs). A missing or broken libde265.dll is the pet's own start-up message."""

import json
import socket
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import pet_support as ps  # noqa: E402

GREEN = (40, 200, 80)
GOOD = ps.Clip(body=GREEN, frames=24)
BLUE = (40, 90, 230)
BLUE_CLIP = ps.Clip(body=BLUE, frames=24)
PORT = 9999
CAPTION = "Kirrin 启动失败"
NO_DECODER = ("无法打开基准视频文件：\n{path}\n\n"
              "默认读取 assets/ 目录下各动作的拼帧裸流（exe 同级或工作目录，可用 scripts/ 下转换脚本生成），\n"
              "也可命令行指定 root 动作视频路径：kirrin.exe <视频.h265>\n\n"
              "HEVC 解码由 exe 同级的 libde265.dll 提供，请确认其存在。\n\n"
              "错误详情：de265_new_decoder 失败（检查 libde265.dll 是否在 exe 同级目录）")


def ask(path):
    with socket.create_connection(("127.0.0.1", PORT), timeout=60) as conn:
        conn.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n".encode())
        data = b""
        while chunk := conn.recv(65536):
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    return int(head.split()[1]), json.loads(body)


class PetUnusableClips(ps.PetTest):
    def test_unusable_clips_of_other_actions_hand_on_to_the_next_action(self):
        # After every pass of the root action the five play in a row, each handing
        # on to the next; the last hands on to "blue", which hands back to the root.
        kinds = list(ps.unusable_clips().items())
        actions, clips = {"blue": {"file": "blue"}}, {"idle": GOOD, "blue": BLUE_CLIP}
        for i, (kind, data) in enumerate(kinds):
            actions[f"bad{i}"] = {"file": f"bad{i}", "next": f"bad{i + 1}" if i + 1 < len(kinds) else "blue"}
            clips[f"bad{i}"] = data
        mappings = ps.idle_mappings(actions, events={"pass": {"type": "stand_repeat", "count": 1}},
                                    rules=[{"event": "pass", "edge": "rising", "from": "idle", "play": "bad0"}])
        pet = self.start(self.home(mappings, clips))
        for color in (GREEN, BLUE, GREEN, BLUE):
            ps.wait_showing(self.s, pet, color, timeout=10)
        self.assertTrue(pet.program.running)

    def try_ask(self, path):
        try:
            return ask(path)
        except OSError:
            return None

    def test_a_frozen_pet_answers_the_control_api_with_its_root_action(self):
        # Under contention for the port, fail in good time rather than at the file's time-out.
        pet = self.start_with_api(self.home(ps.idle_mappings(), {"idle": b""}), free_within=20, attempts=3)
        self.assertEqual(harness.wait_until(lambda: self.try_ask("/api/status"), 30, "the pet's API"),
                         (200, {"action": "idle", "busy": False}))
        self.assertTrue(pet.program.running)

    def test_a_missing_or_broken_decoder_library_is_the_pets_own_message(self):
        cases = [
            ("missing", None),
            ("not a library", b"MZ this is not a DLL" * 100),
            ("without the decoder's functions", harness.program("probe").read_bytes()),
        ]
        for why, replacement in cases:
            with self.subTest(why):
                home = self.home(ps.idle_mappings(), {"idle": GOOD})
                library = home / "libde265.dll"
                library.unlink()
                if replacement is not None:
                    library.write_bytes(replacement)
                program = self.s.start(home / "kirrin.exe", cwd=home)
                self.addCleanup(program.stop)
                dialog = self.s.dialog(CAPTION)
                clip = self.s.win_path(home / "assets" / "idle_hevc.h265")
                self.assertEqual(dialog["text"], NO_DECODER.format(path=clip))
                self.assertTrue(self.s.press(CAPTION, "OK")["closed"])
                self.assertEqual(program.wait(10), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)

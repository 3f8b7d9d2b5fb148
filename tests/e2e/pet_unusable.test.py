#!/usr/bin/python3
"""Clips the pet cannot show (random bytes, empty, 4:4:4, 10 bits, 8192 x 4320) are
unusable clips: as another action's clip they hand back to the root action; as the
root clip they leave a pet that stands still at next to no cost and plays the
moment the file is good. A missing or broken libde265.dll is the pet's own
start-up message."""

import json
import os
import random
import shutil
import socket
import sys
import time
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
# A frozen pet may use at most this share of one core.
FROZEN_CPU = 0.01
MEASURED_SECONDS = 10


def clips_dir():
    return harness.build_dir() / "clips"  # the make_clips fixture


def bad_clips():
    noise = random.Random(21)
    return {
        "random bytes": bytes(noise.randrange(256) for _ in range(40000)),
        "empty": b"",
        "4:4:4": (clips_dir() / "yuv444.h265").read_bytes(),
        "10 bits": (clips_dir() / "ten_bit.h265").read_bytes(),
        "8192 x 4320": (clips_dir() / "huge.h265").read_bytes(),
    }


def ask(path):
    with socket.create_connection(("127.0.0.1", PORT), timeout=60) as conn:
        conn.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n".encode())
        data = b""
        while chunk := conn.recv(65536):
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    return int(head.split()[1]), json.loads(body)


def cpu_seconds(program):
    """User and system time of the program's host processes so far."""
    ticks = 0
    for pid in program.host_pids():
        try:
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        ticks += int(fields[11]) + int(fields[12])
    return ticks / os.sysconf("SC_CLK_TCK")


class PetUnusableClips(ps.PetTest):
    def test_unusable_clips_of_other_actions_hand_on_to_the_next_action(self):
        # After every pass of the root action the five play in a row, each handing
        # on to the next; the last hands on to "blue", which hands back to the root.
        kinds = list(bad_clips().items())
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

    def test_a_pet_whose_root_clip_is_unusable_stands_still_cheaply_and_plays_once_mended(self):
        good = ps.make_clip(GOOD).read_bytes()
        pets = []
        for kind, data in bad_clips().items():
            home = self.home(ps.idle_mappings(), {"idle": data})
            pets.append((kind, home, self.start(home)))

        # Settled: the first look at each root clip (an 8192 x 4320 picture decoded,
        # then refused, keeps a core busy) is over. CPU time comes in 10 ms ticks, so
        # a window of 2 s with at most a few of them tells the two apart.
        last = {}

        def settled():
            before = [cpu_seconds(pet.program) for _, _, pet in pets]
            time.sleep(2)
            last.update({kind: cpu_seconds(pet.program) - b for (kind, _, pet), b in zip(pets, before)})
            return all(used <= 0.05 for used in last.values())
        try:
            harness.wait_until(settled, 90, "the frozen pets to settle", 0)
        except harness.HarnessError as e:
            self.fail(f"{e}: CPU seconds in the last 2 s: {last}")

        before = {kind: cpu_seconds(pet.program) for kind, _, pet in pets}
        started = time.monotonic()
        time.sleep(MEASURED_SECONDS)  # the measurement window itself
        elapsed = time.monotonic() - started
        for kind, _, pet in pets:
            with self.subTest(kind):
                self.assertTrue(pet.program.running, f"{kind}: the pet ended ({pet.program.returncode})")
                share = (cpu_seconds(pet.program) - before[kind]) / elapsed
                print(f"frozen pet, root clip {kind}: {share:.2%} of a core over {elapsed:.1f} s", flush=True)
                self.assertLess(share, FROZEN_CPU)

        # Frozen pets show nothing, so each mended one is the only picture on their common place.
        for kind, home, pet in pets:
            with self.subTest(kind):
                clip = home / "assets" / "idle_hevc.h265"
                staged = clip.with_suffix(".new")
                staged.write_bytes(good)
                os.replace(staged, clip)
                ps.wait_showing(self.s, pet, GREEN, timeout=10)
                pet.program.stop()

    def test_a_frozen_pet_answers_the_control_api_with_its_root_action(self):
        pet = self.start_with_api(self.home(ps.idle_mappings(), {"idle": b""}))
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

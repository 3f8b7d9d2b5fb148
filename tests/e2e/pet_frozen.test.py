#!/usr/bin/python3
"""A pet whose root clip gives no picture it can show (random bytes, empty, 4:4:4,
10 bits, 8192 x 4320) stands still at next to no cost and plays the moment the
file is good again."""

import os
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import pet_support as ps  # noqa: E402

GREEN = (40, 200, 80)
GOOD = ps.Clip(body=GREEN, frames=24)
# A frozen pet may use at most this share of one core.
FROZEN_CPU = 0.01
MEASURED_SECONDS = 10
cpu_seconds = ps.cpu_seconds


class PetFrozen(ps.PetTest):
    def test_a_pet_whose_root_clip_is_unusable_stands_still_cheaply_and_plays_once_mended(self):
        good = ps.make_clip(GOOD).read_bytes()
        pets = []
        for kind, data in ps.unusable_clips().items():
            home = self.home(ps.idle_mappings(), {"idle": data})
            # Side by side, each with its root clip as its argument: one pet per
            # session runs without one.
            clip = self.s.win_path(home / "assets" / "idle_hevc.h265")
            pets.append((kind, home, self.start(home, [clip])))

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



if __name__ == "__main__":
    unittest.main(verbosity=2)

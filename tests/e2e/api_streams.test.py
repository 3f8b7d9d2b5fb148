#!/usr/bin/python3
"""The event streams' limits with real clients against the pet under Wine: a
reader that stops reading is dropped while the pet keeps animating and the other
streams get every event; 16 streams at once and the 17th refused, its place free
again once one closes."""

import sys
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import api_support as api  # noqa: E402
import harness  # noqa: E402
import pet_support as ps  # noqa: E402

GREEN = (40, 200, 80)
BLUE = (40, 90, 230)
FULL_BODY = '{"ok":false,"error":"事件流已达上限（16 个）"}'.encode()
FULL = (b"HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
        b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(FULL_BODY)) + FULL_BODY


def status(action, busy, automatic, cause=None):
    """An event's data; any cause when none is given."""
    return lambda e: ((e["action"], e["busy"], e["auto"]) == (action, busy, automatic)
                      and (cause is None or e["cause"] == cause))


def states(events):
    return [(e["action"], e["busy"], e["auto"], e["cause"]["type"]) for e in events]


def changes_per_second(s, pet, seconds):
    """How often consecutive screenshots of the pet differ, and how many shots were alike."""
    began = time.monotonic()
    previous = s.grab(ps.rect_of(s, pet)).data
    changes = alike = 0
    while time.monotonic() - began < seconds:
        shot = s.grab(ps.rect_of(s, pet)).data
        changes += shot != previous
        alike += shot == previous
        previous = shot
    return changes / (time.monotonic() - began), alike


class ControlApiStreams(ps.PetTest):
    def test_a_reader_that_stops_reading_is_dropped_while_the_pet_keeps_animating(self):
        # A long action name makes every event long, so the stalled reader's buffers fill soon.
        root = "idle_" + "x" * 1000
        clip = ps.Clip(body=BLUE, frames=72)
        pet = api.start_api_pet(self.s, self.home(
            {"root_action": root, "actions": {root: {"file": "idle", "loop": True}}}, {"idle": clip}), self)
        ps.wait_showing(self.s, pet, BLUE, share=0.5, timeout=10)
        alone, alone_alike = changes_per_second(self.s, pet, 3)

        stalled = api.Events(receive_buffer=1024, read=False)
        self.addCleanup(stalled.close)
        with api.Events() as reading:
            reading.wait_for(lambda e: e["action"] == root, 10, "the first event")
            pairs = 60
            answers = []

            def flood():
                # Each pair ends automatic mode (a refused request) and gives it back: two events.
                for _ in range(pairs):
                    answers.append(api.call("/api/play/nonsense")[0])
                    answers.append(api.call("/api/auto", "POST")[0])

            flooding = threading.Thread(target=flood)
            flooding.start()
            during, during_alike = changes_per_second(self.s, pet, 3)
            flooding.join()
            # Said at once: under a loaded machine's time limit a later failure may cut the report short.
            print(f"screen changes per second: {alone:.1f} alone ({alone_alike} pictures alike), {during:.1f} "
                  f"while flooding with a stalled reader ({during_alike} alike); answers: "
                  f"{sorted(set(answers))}", file=sys.stderr, flush=True)
            self.assertEqual(answers, [409, 200] * pairs)
            # The reading stream got every change, in order.
            reading.wait_for(lambda e: len(reading.events) == 1 + 2 * pairs, 30, "every event")
            self.assertEqual(states(reading.actions()[1:]),
                             [(root, False, False, "request"), (root, False, True, "request")] * pairs)
            self.assertFalse(reading.ended)
        # The stalled one was ended by the pet: reading it now comes to its end.
        self.assertTrue(stalled.drain(30), "the pet kept the stalled stream open")
        # A loop held up by the stalled reader would stand still: no change at all.
        # The rate itself says little: on two loaded cores the flood's own
        # requests slow the screenshots to a third of the rate seen alone.
        self.assertGreater(during, 0)
        self.assertTrue(pet.program.running)

    def test_sixteen_streams_at_once_and_the_seventeenth_is_refused(self):
        pet = api.start_api_pet(self.s, self.home(ps.idle_mappings(), {"idle": ps.Clip(body=GREEN, frames=24)}),
                                self)
        streams = [api.Events() for _ in range(16)]
        try:
            for i, stream in enumerate(streams):
                stream.wait_for(status("idle", False, True, {"type": "start"}), 20, f"stream {i}'s first event")
            self.assertEqual(api.ask(f"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{api.PORT}\r\n\r\n"), FULL)
            self.assertEqual(api.call("/api/status"), (200, {"action": "idle", "busy": False}))
        finally:
            for stream in streams:
                stream.close()

        def a_new_stream():
            candidate = api.Events()
            try:
                candidate.wait_for(lambda e: True, 5, "a first event")
                return candidate
            except AssertionError:
                candidate.close()
                self.assertEqual(candidate.raw, FULL)
                return None

        again = harness.wait_until(a_new_stream, 20, "the closed streams' places to be free", 0.2)
        again.close()
        self.assertTrue(pet.program.running)


if __name__ == "__main__":
    unittest.main(verbosity=2)

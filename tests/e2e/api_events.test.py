#!/usr/bin/python3
"""The control API for integrators, with real clients against the pet under Wine:
the event stream for a sensor-driven action, a control action, a walk and an
action whose clip cannot be opened; a reader that stops reading dropped while
the pet keeps animating and the other streams get every event; 16 streams at
once and the 17th refused; /api/auto bringing walking back after a refused
request."""

import shutil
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
RED = (230, 50, 40)
BLUE = (40, 90, 230)
ORANGE = (230, 150, 40)
IDE_RECT = (100, 100, 500, 400)
IDE_POINT = (300, 250)
AWAY = (800, 250)
EVENTS_HEAD = b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: close"
FULL_BODY = '{"ok":false,"error":"事件流已达上限（16 个）"}'.encode()
FULL = (b"HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
        b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(FULL_BODY)) + FULL_BODY


def status(action, busy, automatic):
    return {"action": action, "busy": busy, "auto": automatic}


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


class ControlApiEvents(ps.PetTest):
    def trae_window(self):
        path = self.tmp / "ide" / "Trae.exe"
        path.parent.mkdir(parents=True, exist_ok=True)
        if not path.exists():
            shutil.copy2(self.testapp, path)
        return self.start_window(IDE_RECT, cls="TraeTestWnd", exe=path)

    def test_events_for_a_sensor_a_broken_clip_a_control_action_and_a_walk(self):
        mappings = ps.idle_mappings(
            {"wave": {"file": "wave"}, "start_work": {"file": "work"},
             "go_right": {"file": "walk", "walk": "right"}, "deep_think": {"file": "missing"}},
            events={"ide": {"type": "trae_mouse_focus"}},
            rules=[{"event": "ide", "edge": "rising", "from": "*", "play": "wave"}])
        pet = api.start_api_pet(self.s, self.home(mappings, {
            "idle": ps.Clip(body=GREEN, frames=48), "wave": ps.Clip(body=RED, frames=24),
            "work": ps.Clip(body=BLUE, frames=24), "walk": ps.Clip(body=ORANGE, frames=36)}), self)
        # Room to walk right.
        left, top, _, _ = pet.window["rect"]
        self.addCleanup(self.s.xdotool, "mouseup", 1)
        gx, gy = ps.BODY_POINT
        self.s.xdotool("mousemove", left + gx, top + gy)
        self.s.xdotool("mousedown", 1)
        self.s.xdotool("mousemove", 900 + gx, top + gy)
        harness.wait_until(lambda: ps.rect_of(self.s, pet)[0] == 900, 5, "the drag")
        self.s.xdotool("mouseup", 1)
        self.s.xdotool("mousemove", *AWAY)

        with api.Events() as events:
            events.wait_for(lambda e: e == status("idle", False, True), 10, "the first event")
            self.assertEqual(events.head(), EVENTS_HEAD)

            self.trae_window()
            self.s.xdotool("mousemove", *IDE_POINT)
            events.wait_for(lambda e: e == status("wave", True, True), 10, "the sensor's wave")
            events.wait_for(lambda e: e == status("idle", False, True), 10, "idle after the wave")
            self.s.xdotool("mousemove", *AWAY)

            # deep_think's clip cannot be opened: the answer names it, the root action plays.
            self.assertEqual(api.call("/api/play/deepthink"), (200, {"ok": True, "action": "deep_think"}))
            events.wait_for(lambda e: e == status("idle", False, False), 10, "the end of automatic mode")

            self.assertEqual(api.call("/api/play/startwork", "POST"), (200, {"ok": True, "action": "start_work"}))
            events.wait_for(lambda e: e == status("start_work", True, False), 10, "start_work")
            events.wait_for(lambda e: e == status("idle", False, False), 10, "idle after start_work")

            before = ps.rect_of(self.s, pet)[0]
            self.assertEqual(api.call("/api/play/goright", "POST"), (200, {"ok": True, "action": "go_right"}))
            events.wait_for(lambda e: e == status("go_right", True, False), 10, "the walk")
            harness.wait_until(lambda: ps.rect_of(self.s, pet)[0] > before, 10, "the window to walk right")
            events.wait_for(lambda e: e == status("idle", False, False), 10, "idle after the walk")

            self.assertEqual(events.actions(), [
                status("idle", False, True), status("wave", True, True), status("idle", False, True),
                status("idle", False, False), status("start_work", True, False), status("idle", False, False),
                status("go_right", True, False), status("idle", False, False)])

    def test_a_reader_that_stops_reading_is_dropped_while_the_pet_keeps_animating(self):
        # A long action name makes every event long, so the stalled reader's buffers fill soon.
        root = "idle_" + "x" * 300
        clip = ps.Clip(body=BLUE, frames=72)
        pet = api.start_api_pet(self.s, self.home(
            {"root_action": root, "actions": {root: {"file": "idle", "loop": True}}}, {"idle": clip}), self)
        ps.wait_showing(self.s, pet, BLUE, share=0.5, timeout=10)
        alone, alone_alike = changes_per_second(self.s, pet, 3)

        stalled = api.Events(receive_buffer=1024, read=False)
        self.addCleanup(stalled.close)
        with api.Events() as reading:
            reading.wait_for(lambda e: e["action"] == root, 10, "the first event")
            pairs = 200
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
            self.assertEqual(answers, [409, 200] * pairs)
            # The reading stream got every change, in order.
            reading.wait_for(lambda e: len(reading.events) == 1 + 2 * pairs, 30, "every event")
            self.assertEqual(reading.actions()[1:], [status(root, False, False), status(root, False, True)] * pairs)
            self.assertFalse(reading.ended)
        # The stalled one was ended by the pet: reading it now comes to its end.
        self.assertTrue(stalled.drain(30), "the pet kept the stalled stream open")
        print(f"screen changes per second: {alone:.1f} alone, {during:.1f} while flooding "
              f"with a stalled reader", file=sys.stderr)
        self.assertEqual(during_alike, 0, "the picture stood still while a reader was stalled")
        self.assertGreater(during, alone * 0.5)
        self.assertTrue(pet.program.running)

    def test_sixteen_streams_at_once_and_the_seventeenth_is_refused(self):
        pet = api.start_api_pet(self.s, self.home(ps.idle_mappings(), {"idle": ps.Clip(body=GREEN, frames=24)}),
                                self)
        streams = [api.Events() for _ in range(16)]
        try:
            for i, stream in enumerate(streams):
                stream.wait_for(lambda e: e == status("idle", False, True), 20, f"stream {i}'s first event")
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

    def test_giving_control_back_brings_walking_back_after_a_refused_request(self):
        mappings = ps.idle_mappings(
            {"go_left": {"file": "walk", "walk": "left"}, "go_right": {"file": "walk", "walk": "right"}},
            events={"bored": {"type": "stand_repeat", "count": 1}},
            rules=[{"event": "bored", "edge": "rising", "from": "idle", "play": "go_left_or_right"}])
        pet = api.start_api_pet(self.s, self.home(mappings, {"idle": ps.Clip(body=GREEN, frames=24),
                                                             "walk": ps.Clip(body=ORANGE, frames=36)}), self)
        walking = lambda e: e["action"] in ("go_left", "go_right")  # noqa: E731
        with api.Events() as events:
            events.wait_for(walking, 15, "the pet's own walk")
            events.wait_for(lambda e: e == status("idle", False, True), 15, "idle after the walk")

            self.assertEqual(api.call("/api/play/nonsense"), (409, {"ok": False, "error": "未知事件：nonsense"}))
            events.wait_for(lambda e: e == status("idle", False, False), 10, "the end of automatic mode")
            # Three passes of idle (a second each) without a walk.
            quiet_from = len(events.events)
            time.sleep(3.5)
            self.assertEqual(events.actions()[quiet_from:], [])

            rect = ps.rect_of(self.s, pet)
            self.assertEqual(api.call("/api/auto"), (405, {"ok": False, "error": "/api/auto 只接受 POST 请求"}))
            self.assertEqual(api.call("/api/auto", "POST"), (200, {"action": "idle", "busy": False}))
            events.wait_for(lambda e: e == status("idle", False, True), 10, "automatic mode back")
            events.wait_for(walking, 15, "walking again")
            harness.wait_until(lambda: ps.rect_of(self.s, pet) != rect, 10, "the window to walk")


if __name__ == "__main__":
    unittest.main(verbosity=2)

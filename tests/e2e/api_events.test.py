#!/usr/bin/python3
"""The control API for integrators, with real clients against the pet under Wine:
the event stream, with each change's cause, for a sensor-driven action, a control
action, a walk and an action whose clip cannot be opened; /api/auto bringing
walking back after a refused request. (The streams' limits: api_streams.test.py;
other clients of the stream: api_clients.test.py.)"""

import shutil
import sys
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
EVENTS_HEAD = (b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
               b"Transfer-Encoding: chunked\r\nConnection: close")
AT_START = {"type": "start"}


def status(action, busy, automatic, cause):
    return {"action": action, "busy": busy, "auto": automatic, "cause": cause}


def by_request(path):
    return {"type": "request", "path": path}


def by_rule(event):
    return {"type": "rule", "event": event}


def clip_end(action):
    return {"type": "clip_end", "action": action}


def same_state(action, busy, automatic):
    return lambda e: (e["action"], e["busy"], e["auto"]) == (action, busy, automatic)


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
        # Room to walk right. Until its first picture the window takes no press.
        ps.wait_showing(self.s, pet, GREEN, timeout=10)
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
            events.wait_for(lambda e: e == status("idle", False, True, AT_START), 10, "the first event")
            self.assertEqual(events.head(), EVENTS_HEAD)

            self.trae_window()
            self.s.xdotool("mousemove", *IDE_POINT)
            events.wait_for(same_state("wave", True, True), 10, "the sensor's wave")
            events.wait_for(same_state("idle", False, True), 10, "idle after the wave")
            self.s.xdotool("mousemove", *AWAY)

            # deep_think's clip cannot be opened: the answer names it, the root action plays.
            self.assertEqual(api.call("/api/play/deepthink"), (200, {"ok": True, "action": "deep_think"}))
            events.wait_for(same_state("idle", False, False), 10, "the end of automatic mode")

            self.assertEqual(api.call("/api/play/startwork", "POST"), (200, {"ok": True, "action": "start_work"}))
            events.wait_for(same_state("start_work", True, False), 10, "start_work")
            events.wait_for(same_state("idle", False, False), 10, "idle after start_work")

            before = ps.rect_of(self.s, pet)[0]
            self.assertEqual(api.call("/api/play/goright", "POST"), (200, {"ok": True, "action": "go_right"}))
            events.wait_for(same_state("go_right", True, False), 10, "the walk")
            harness.wait_until(lambda: ps.rect_of(self.s, pet)[0] > before, 10, "the window to walk right")
            events.wait_for(same_state("idle", False, False), 10, "idle after the walk")

            self.assertEqual(events.actions(), [
                status("idle", False, True, AT_START), status("wave", True, True, by_rule("ide")),
                status("idle", False, True, clip_end("wave")),
                status("idle", False, False, by_request("/api/play/deepthink")),
                status("start_work", True, False, by_request("/api/play/startwork")),
                status("idle", False, False, clip_end("start_work")),
                status("go_right", True, False, by_request("/api/play/goright")),
                status("idle", False, False, clip_end("go_right"))])
            # The standard fields: retry once before the first event, each event a
            # status, numbered one after another from the start of the pet's run.
            self.assertTrue(events.framing_holds)
            self.assertEqual(events.messages[0], {"retry": "1000"})
            self.assertEqual([m["event"] for m in events.messages[1:]], ["status"] * 8)
            self.assertEqual([int(m["id"]) for m in events.messages[1:]], list(range(1, 9)))

    def test_giving_control_back_brings_walking_back_after_a_refused_request(self):
        mappings = ps.idle_mappings(
            {"go_left": {"file": "walk", "walk": "left"}, "go_right": {"file": "walk", "walk": "right"}},
            events={"bored": {"type": "stand_repeat", "count": 1}},
            rules=[{"event": "bored", "edge": "rising", "from": "idle", "play": "go_left_or_right"}])
        pet = api.start_api_pet(self.s, self.home(mappings, {"idle": ps.Clip(body=GREEN, frames=24),
                                                             "walk": ps.Clip(body=ORANGE, frames=36)}), self)
        walking = lambda e: e["action"] in ("go_left", "go_right")  # noqa: E731
        with api.Events() as events:
            _, walk = events.wait_for(walking, 15, "the pet's own walk")
            self.assertEqual(walk["cause"], by_rule("bored"))
            events.wait_for(same_state("idle", False, True), 15, "idle after the walk")

            self.assertEqual(api.call("/api/play/nonsense"), (409, {"ok": False, "error": "未知事件：nonsense"}))
            events.wait_for(lambda e: e == status("idle", False, False, by_request("/api/play/nonsense")), 10,
                            "the end of automatic mode")
            # Three passes of idle (a second each) without a walk.
            quiet_from = len(events.events)
            time.sleep(3.5)
            self.assertEqual(events.actions()[quiet_from:], [])

            rect = ps.rect_of(self.s, pet)
            self.assertEqual(api.call("/api/auto"), (405, {"ok": False, "error": "/api/auto 只接受 POST 请求"}))
            self.assertEqual(api.call("/api/auto", "POST"), (200, {"action": "idle", "busy": False}))
            events.wait_for(lambda e: e == status("idle", False, True, by_request("/api/auto")), 10,
                            "automatic mode back")
            events.wait_for(walking, 15, "walking again")
            harness.wait_until(lambda: ps.rect_of(self.s, pet) != rect, 10, "the window to walk")


if __name__ == "__main__":
    unittest.main(verbosity=2)

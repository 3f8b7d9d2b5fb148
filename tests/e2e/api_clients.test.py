#!/usr/bin/python3
"""The event stream through real clients against the pet under Wine: a standard
EventSource (the npm package "eventsource" of package-lock.json, on Node.js) and a
Python client of the standard library alone. Each waits out a 503 (all sixteen
streams taken) and connects again by itself, then receives every change promptly,
with its type, its id and its cause."""

import json
import queue
import shutil
import subprocess
import sys
import tempfile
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
URL = f"http://127.0.0.1:{api.PORT}/api/events"
STREAMS = 16  # open at once; the next is refused with 503
# A reader that hands an event on only once more bytes come after it would have
# it with the next keep-alive, 3 s later; a client that reads as bytes come has it
# within a frame or two. The margin is for a loaded machine.
PROMPT = 2.5

# Prints one JSON line per connection opened and per event; a 503 ends an
# EventSource for good, so it is made anew a second later.
NODE_CLIENT = r"""
import { EventSource } from "eventsource";

function say(what) {
  console.log(JSON.stringify({ at: Date.now() / 1000, ...what }));
}

function follow(url) {
  const source = new EventSource(url);
  source.onopen = () => say({ open: true });
  source.addEventListener("status", (m) =>
    say({ type: m.type, id: m.lastEventId, data: JSON.parse(m.data) }));
  source.onerror = () => {
    if (source.readyState !== EventSource.CLOSED) return;  // it reconnects by itself
    source.close();
    setTimeout(() => follow(url), 1000);
  };
}

follow(process.argv[2]);
"""

PYTHON_CLIENT = r"""
import json
import sys
import time
import urllib.error
import urllib.request


def say(**what):
    print(json.dumps({"at": time.time(), **what}), flush=True)


def follow(url):
    retry = 1.0
    while True:
        try:
            with urllib.request.urlopen(url, timeout=10) as stream:
                say(open=True)
                fields = {}
                for raw in stream:
                    line = raw.decode("utf-8").rstrip("\r\n")
                    if not line:
                        if "data" in fields:
                            say(type=fields.get("event", "message"), id=fields.get("id"),
                                data=json.loads(fields["data"]))
                        fields = {}
                    elif not line.startswith(":"):
                        name, _, value = line.partition(":")
                        value = value[1:] if value.startswith(" ") else value
                        if name == "retry":
                            retry = int(value) / 1000
                        else:
                            fields[name] = value
        except (urllib.error.URLError, OSError):
            pass  # a 503, or the pet went away: try again
        time.sleep(retry)


follow(sys.argv[1])
"""


class Client:
    """A client program on the host, its lines read on a thread as (time read, JSON)."""

    def __init__(self, command, cwd):
        self.process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(json.loads(line))

    def next(self, condition, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or self.process.poll() is not None:
                raise AssertionError(f"no {what} within {timeout} s; the client said {self.seen}; "
                                     f"stderr: {self.stderr()}")
            try:
                line = self.lines.get(timeout=min(left, 1))
            except queue.Empty:
                continue
            self.seen.append(line)
            if condition(line):
                return line

    def stderr(self):
        if self.process.poll() is None:
            return "(running)"
        return self.process.stderr.read().decode("utf-8", "replace")

    def stop(self):
        self.process.kill()
        self.process.wait(10)


class ControlApiClients(ps.PetTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.work = Path(tempfile.mkdtemp(prefix="kirrin-clients-"))
        modules = harness.source_dir() / "node_modules"
        (cls.work / "node_modules").symlink_to(modules)
        (cls.work / "follow.mjs").write_text(NODE_CLIENT, encoding="utf-8")
        (cls.work / "follow.py").write_text(PYTHON_CLIENT, encoding="utf-8")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)
        super().tearDownClass()

    def client(self, kind):
        if kind == "node":
            if shutil.which("node") is None:
                self.fail("node is not installed (scripts/setup installs it)")
            if not (self.work / "node_modules" / "eventsource").is_dir():
                self.fail("the npm package eventsource is not installed (scripts/setup installs it)")
            command = ["node", "follow.mjs", URL]
        else:
            command = ["/usr/bin/python3", "follow.py", URL]
        c = Client(command, self.work)
        self.addCleanup(c.stop)
        return c

    def follows_the_pet(self, kind):
        mappings = ps.idle_mappings({"start_work": {"file": "work"}})
        api.start_api_pet(self.s, self.home(mappings, {"idle": ps.Clip(body=GREEN, frames=24),
                                                        "work": ps.Clip(body=BLUE, frames=24)}), self)
        api.call("/api/status")  # the first answer of a fresh prefix can be slow
        taken = [api.Events() for _ in range(STREAMS)]
        try:
            for stream in taken:
                stream.wait_for(lambda e: True, 20, "a stream's first event")
            client = self.client(kind)
            # Refused while every place is taken: it must not give up.
            refused_for = time.monotonic() + 3
            while time.monotonic() < refused_for:
                try:
                    line = client.lines.get(timeout=0.2)
                    client.seen.append(line)
                    self.fail(f"the client got in while every stream was taken: {line}")
                except queue.Empty:
                    pass
            taken.pop().close()
            client.next(lambda line: line.get("open"), 20, "a stream once a place was free")
        finally:
            for stream in taken:
                stream.close()

        first = client.next(lambda line: "data" in line, 10, "the first event")
        self.assertEqual((first["type"], first["id"]), ("status", "1"))
        self.assertEqual(first["data"], {"action": "idle", "busy": False, "auto": True, "cause": {"type": "start"}})

        self.assertEqual(api.call("/api/play/startwork", "POST"), (200, {"ok": True, "action": "start_work"}))
        answered = time.time()
        started = client.next(lambda line: "data" in line, 10, "start_work")
        self.assertEqual((started["type"], started["id"]), ("status", "2"))
        self.assertEqual(started["data"], {"action": "start_work", "busy": True, "auto": False,
                                           "cause": {"type": "request", "path": "/api/play/startwork"}})
        print(f"{kind}: start_work's event {1000 * (started['at'] - answered):.0f} ms after its answer",
              file=sys.stderr, flush=True)
        self.assertLess(started["at"] - answered, PROMPT)

        back = client.next(lambda line: "data" in line, 10, "idle after start_work")
        self.assertEqual((back["type"], back["id"]), ("status", "3"))
        self.assertEqual(back["data"], {"action": "idle", "busy": False, "auto": False,
                                        "cause": {"type": "clip_end", "action": "start_work"}})

    def test_a_standard_event_source(self):
        self.follows_the_pet("node")

    def test_a_python_client_of_the_standard_library(self):
        self.follows_the_pet("python")


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""What the control API's end-to-end tests share: a pet that holds 127.0.0.1:9999
itself, plain requests, and an event-stream reader on its own thread.

    pet = api_support.start_api_pet(s, home)       # ps.Pet, once it holds the port
    api_support.call("/api/status")                # (code, body as JSON)
    with api_support.Events() as events:           # GET /api/events, chunked
        events.wait_for(lambda e: e["action"] == "wave", 10)
"""

import json
import socket
import threading
import time
from pathlib import Path

import harness
import pet_support as ps

PORT = 9999
# Generous: a fresh Wine prefix on a loaded 2-core machine was seen to take over
# 15 s to serve one request. These tests check answers, not latency.
ANSWER_TIMEOUT = 60


def listening():
    try:
        socket.create_connection(("127.0.0.1", PORT), timeout=2).close()
        return True
    except OSError:
        return False


def holders_text(pids):
    """Who holds the port: under Wine, a wine server, named by its prefix."""
    out = []
    for pid in sorted(pids):
        try:
            environ = Path(f"/proc/{pid}/environ").read_bytes().split(bytes(1))
            prefix = [v.decode(errors="replace") for v in environ if v.startswith(b"WINEPREFIX=")]
            command = Path(f"/proc/{pid}/cmdline").read_bytes().replace(bytes(1), b" ").decode(errors="replace")
            out.append(f"{pid} {command.strip()} {' '.join(prefix)}".strip())
        except OSError:
            out.append(f"{pid} (gone)")
    return "; ".join(out)


def start_api_pet(s, home, test, budget=110):
    """The pet of home, once it holds the port itself: on a machine shared with other
    test runs, another run's pet may hold the port, or take it between our wait for
    it and our pet's start. Gives up after budget seconds, within the test's time,
    naming who holds the port."""
    deadline = time.monotonic() + budget
    others = set()
    while time.monotonic() < deadline:
        try:
            harness.wait_until(lambda: not listening(), max(1.0, deadline - time.monotonic()),
                               f"port {PORT} to be free")
        except harness.HarnessError:
            others = harness.listener_holders(PORT)
            break
        pet = ps.start_pet(s, home)
        test.addCleanup(pet.program.stop)
        holders = harness.wait_until(lambda: harness.listener_holders(PORT), 60, "the pet's control API")
        mine = {s.info["wineserver"]["pid"]} | set(pet.program.host_pids())
        if holders & mine:
            return pet
        others = holders
        pet.program.stop()
    test.fail(f"port {PORT} stayed another program's for {budget} s, last {holders_text(others)}")


def ask(request, timeout=ANSWER_TIMEOUT):
    """Sends the raw request; everything the pet sends until it closes."""
    with socket.create_connection(("127.0.0.1", PORT), timeout=timeout) as conn:
        conn.sendall(request.encode())
        chunks = []
        while chunk := conn.recv(65536):
            chunks.append(chunk)
        return b"".join(chunks)


def call(path, method="GET"):
    """(status code, body as JSON)"""
    answer = ask(f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n")
    head, _, body = answer.partition(b"\r\n\r\n")
    return int(head.split(b" ")[1]), json.loads(body)


def dechunk(body):
    """The bytes of a chunked body so far, and whether its framing holds; a chunk not
    yet whole is left for later."""
    out, pos = b"", 0
    while True:
        end = body.find(b"\r\n", pos)
        if end < 0:
            return out, True
        try:
            size = int(body[pos:end], 16)
        except ValueError:
            return out, False
        if len(body) < end + 2 + size + 2:
            return out, True
        if body[end + 2 + size:end + 4 + size] != b"\r\n":
            return out, False
        out += body[end + 2:end + 2 + size]
        pos = end + 4 + size


def fields(message):
    """An event stream's message as {field: value}; comment lines are left out."""
    out = {}
    for line in message.decode().split("\n"):
        if line.startswith(":"):
            continue
        name, _, value = line.partition(":")
        out[name] = value[1:] if value.startswith(" ") else value
    return out


class Events:
    """GET /api/events, read on a thread: every event as (time received, JSON), each
    message's fields (messages), and whether the pet ended the stream. receive_buffer
    shrinks what this side's system holds unread; read=False reads nothing after the
    first event (a stalled reader) until drain()."""

    def __init__(self, receive_buffer=0, read=True):
        self.conn = socket.socket()
        if receive_buffer:
            self.conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.conn.settimeout(ANSWER_TIMEOUT)
        self.conn.connect(("127.0.0.1", PORT))
        self.conn.sendall(f"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n".encode())
        self.raw = b""
        self.messages = []
        self.framing_holds = True
        self.taken = 0
        self.events = []
        self.ended = False
        self.changed = threading.Condition()
        self.thread = None
        if read:
            self.thread = threading.Thread(target=self._read, daemon=True)
            self.thread.start()
        else:
            # A stalled reader still takes the head and the first event, so that its
            # stream is open before anything else happens.
            while not self.events:
                chunk = self.conn.recv(1)
                if not chunk:
                    raise AssertionError(f"the stream ended at once: {self.raw!r}")
                self.raw += chunk
                self._parse(time.monotonic())

    def _read(self):
        while True:
            try:
                chunk = self.conn.recv(65536)
            except OSError:
                chunk = b""
            now = time.monotonic()
            with self.changed:
                if not chunk:
                    self.ended = True
                    self.changed.notify_all()
                    return
                self.raw += chunk
                self._parse(now)
                self.changed.notify_all()

    def _parse(self, now):
        body, self.framing_holds = dechunk(self.raw.partition(b"\r\n\r\n")[2])
        messages = body.split(b"\n\n")[:-1]  # the last piece is not whole yet
        for message in messages[len(self.messages):]:
            self.messages.append(fields(message))
            if "data" in self.messages[-1]:
                self.events.append((now, json.loads(self.messages[-1]["data"])))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        try:
            self.conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.conn.close()
        if self.thread:
            self.thread.join(10)

    def head(self):
        with self.changed:
            return self.raw.partition(b"\r\n\r\n")[0]

    def wait_for(self, condition, timeout, what="an event"):
        """The first event (time, JSON) after those already taken that satisfies condition."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for i in range(self.taken, len(self.events)):
                    if condition(self.events[i][1]):
                        self.taken = i + 1
                        return self.events[i]
                self.taken = len(self.events)
                left = deadline - time.monotonic()
                if left <= 0 or self.ended:
                    raise AssertionError(f"no {what} within {timeout} s; events: "
                                         f"{[e for _, e in self.events]}; ended: {self.ended}")
                self.changed.wait(left)

    def actions(self):
        with self.changed:
            return [e for _, e in self.events]

    def drain(self, timeout):
        """A reader that was stalled reads everything now: True when the pet had ended the stream."""
        self.conn.settimeout(timeout)
        try:
            while self.conn.recv(65536):
                pass
            return True
        except ConnectionResetError:
            return True
        except OSError:  # the time-out included: the stream is still open
            return False

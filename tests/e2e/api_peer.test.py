#!/usr/bin/python3
"""Whose programs the pet serves, under Wine: what the peer check's system calls
tell of a real connection and of real processes, local clients (on the host and
Windows programs in the prefix) still served, and every client getting its whole
answer and a clean end however much more than the first read it sent."""

import json
import socket
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import api_support as api  # noqa: E402
import harness  # noqa: E402
import pet_support as ps  # noqa: E402

GREEN = (40, 200, 80)
NO_OWNER = "the system's table names no process for the connection"


def status_answer(action, busy):
    body = json.dumps({"action": action, "busy": busy}, separators=(",", ":")).encode()
    return (b"HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
            b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body)) + body


def exchange(request):
    """Everything the pet sends until it ends the connection, and whether it ended it
    cleanly (rather than by a reset)."""
    with socket.create_connection(("127.0.0.1", api.PORT), timeout=api.ANSWER_TIMEOUT) as conn:
        conn.sendall(request)
        chunks = []
        try:
            while chunk := conn.recv(65536):
                chunks.append(chunk)
        except ConnectionResetError:
            return b"".join(chunks), False
        return b"".join(chunks), True


class ControlApiPeers(ps.PetTest):
    def test_the_lookup_finds_the_connection_and_tells_processes_apart(self):
        done = self.s.run(harness.program("peer_probe"), ["lookup"], timeout=60)
        self.assertEqual(done.returncode, 0, done)
        facts = json.loads(done.stdout_bytes)
        print(f"peer lookup: {facts['lookup_ms']:.1f} ms a connection; owners named: {facts['owners_known']}",
              file=sys.stderr, flush=True)
        own = facts["own"]
        self.assertIsNotNone(own, "the probe's own session and user")
        self.assertRegex(own["user"], r"^S-1-5-21-\d+-\d+-\d+-\d+$")
        ours = {"known": "identity", "session": own["session"], "user": own["user"], "reason": ""}
        self.assertEqual(facts["self"], ours)
        self.assertEqual(facts["child"], ours, "another process of the same user and session")
        self.assertEqual(facts["gone"]["known"], "unknown")
        self.assertRegex(facts["gone"]["reason"], r"^the peer's process cannot be opened: .+\(0x[0-9A-F]{8}\)$")
        if facts["owners_known"]:
            self.assertEqual(facts["peer"], ours)
        else:
            # Wine's server holds every socket: its table has the connection (so the
            # lookup found its row) but names no process for it, and the pet serves
            # everyone rather than pay for lookups that cannot succeed.
            self.assertEqual(facts["peer"], {"known": "unknown", "session": 0, "user": None, "reason": NO_OWNER})

    def test_local_clients_are_served_and_every_answer_ends_cleanly(self):
        api.start_api_pet(self.s, self.home(ps.idle_mappings({"deep_think": {"file": "idle"}}),
                                            {"idle": ps.Clip(body=GREEN, frames=24)}), self)
        api.call("/api/status")  # the first answer of a fresh prefix can be slow
        self.assertEqual(exchange(b"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
                         (status_answer("idle", False), True))
        # A Windows program in the same prefix.
        done = self.s.run(harness.program("peer_probe"), ["ask", str(api.PORT)], timeout=60)
        self.assertEqual(done.returncode, 0, done)
        self.assertEqual(json.loads(done.stdout_bytes)["answer"].encode(), status_answer("idle", False))

        refusal_body = '{"ok":false,"error":"拒绝来自网页的请求"}'.encode()
        refusal = (b"HTTP/1.1 403 Forbidden\r\nContent-Type: application/json; charset=utf-8\r\n"
                   b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(refusal_body)) + refusal_body
        started_body = b'{"ok":true,"action":"deep_think"}'
        started = (b"HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                   b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(started_body)) + started_body
        cases = [
            ("a body after a status request",
             b"GET /api/status HTTP/1.1\r\nContent-Length: 50000\r\n\r\n" + b"b" * 50000, status_answer("idle", False)),
            ("a header longer than the first read",
             b"GET /api/status HTTP/1.1\r\nX-Long: " + b"h" * 6000 + b"\r\n\r\n", refusal),
            ("a body after an action request",
             b"POST /api/play/deepthink HTTP/1.1\r\nContent-Length: 20000\r\n\r\n" + b"b" * 20000, started),
        ]
        for name, request, expected in cases:
            with self.subTest(name):
                for _ in range(5):  # a reset is a race: it may spare one request and not the next
                    self.assertEqual(exchange(request), (expected, True))
                    if expected == started:
                        break


if __name__ == "__main__":
    unittest.main(verbosity=2)

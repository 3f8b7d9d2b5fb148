#!/usr/bin/python3
"""Control API benchmark, driven by bench/api (which builds what it needs first).

1. Host: requests per second and p50/p99 latency of GET /api/status with a new
   connection per request (wrk), for the pet's server (host build, bench/api_server)
   beside nginx serving the same body on another free loopback port, both alone and
   while 1,000 idle connections are held open (each one reopened when the server
   closes it).
2. Host: event latency, from a change of the playing action to its event arriving
   on a GET /api/events stream, beside the reference an integrator had before the
   stream: polling GET /api/status as fast as one client can. The server's loop
   switches actions every 100 ms itself and prints when.
3. Wine: the installed pet (dist/kirrin/kirrin.exe) on 127.0.0.1:9999, without and
   then with 1,000 idle connections: whether it keeps animating (screenshots of its
   window taken while the load runs must differ) and whether it answers every one
   of a series of status requests, plus the same wrk figures.
4. Wine: event latency from the change on screen (a pet whose actions show
   different colours, watched by screenshots) to the event, beside polling.
"""

import argparse
import hashlib
import json
import os
import re
import selectors
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BODY = '{"action":"stand","busy":false}'
PET_PORT = 9999
IDLE = 1000


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            sys.exit(f"api bench: timed out waiting for {what}")
        time.sleep(0.05)


def status_request(port, path="/api/status", timeout=10):
    """One GET on a new connection: (status code, body), or None on failure."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as conn:
            conn.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
            data = b""
            while chunk := conn.recv(65536):
                data += chunk
    except OSError:
        return None
    head, _, body = data.partition(b"\r\n\r\n")
    match = re.match(rb"HTTP/1\.1 (\d{3}) ", head)
    return (int(match.group(1)), body.decode("utf-8", "replace")) if match else None


# ---- load ----------------------------------------------------------------------------

UNITS = {"us": 1e-3, "ms": 1.0, "s": 1e3}


def wrk(port, seconds, connections, threads=2):
    """wrk figures for GET /api/status, a new connection per request."""
    done = subprocess.run(
        ["wrk", f"-t{threads}", f"-c{connections}", f"-d{seconds}s", "--latency", "--timeout", "10s",
         "-H", "Connection: close", f"http://127.0.0.1:{port}/api/status"],
        capture_output=True, text=True, timeout=seconds + 60, check=False)
    out = done.stdout
    if done.returncode != 0:
        sys.exit(f"api bench: wrk failed: {done.stderr or out}")

    def latency(percent):
        m = re.search(rf"^\s+{percent}%\s+([\d.]+)(us|ms|s)\s*$", out, re.M)
        return float(m.group(1)) * UNITS[m.group(2)] if m else float("nan")

    rps = re.search(r"Requests/sec:\s+([\d.]+)", out)
    total = re.search(r"(\d+) requests in", out)
    errors = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return {
        "rps": float(rps.group(1)) if rps else float("nan"),
        "p50": latency(50),
        "p99": latency(99),
        "requests": int(total.group(1)) if total else 0,
        # wrk counts the server's close after each answer as a read error; a
        # connect or timeout error is a request that got no answer.
        "connect_errors": int(errors.group(1)) if errors else 0,
        "timeouts": int(errors.group(4)) if errors else 0,
        "non2xx": int(non2xx.group(1)) if non2xx else 0,
    }


class IdleConnections:
    """Holds n connections that never send anything; every one the server closes
    is opened again at once, so n stay open (or being opened) all the time."""

    def __init__(self, port, n):
        self.port, self.n = port, n
        self.selector = selectors.DefaultSelector()
        self.stopping = threading.Event()
        self.reopened = 0
        self.answered = 0  # bytes an idle connection received: there should be none
        self.failed_opens = 0
        self.thread = threading.Thread(target=self._run, daemon=True)

    def _open(self):
        s = socket.socket()
        s.setblocking(False)
        if s.connect_ex(("127.0.0.1", self.port)) not in (0, 115):  # 115: EINPROGRESS
            self.failed_opens += 1
            s.close()
            return
        self.selector.register(s, selectors.EVENT_READ)

    def __enter__(self):
        for _ in range(self.n):
            self._open()
        self.thread.start()
        return self

    def _run(self):
        while not self.stopping.is_set():
            for key, _ in self.selector.select(timeout=0.1):
                s = key.fileobj
                try:
                    data = s.recv(4096)
                except OSError:
                    data = b""
                if data:
                    self.answered += len(data)
                    continue
                self.selector.unregister(s)
                s.close()
                self.reopened += 1
                self._open()

    def __exit__(self, *exc):
        self.stopping.set()
        self.thread.join()
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()


# ---- servers -------------------------------------------------------------------------

NGINX_CONF = """\
worker_processes auto;
daemon off;
pid {tmp}/nginx.pid;
error_log {tmp}/error.log;
events {{ worker_connections 8192; }}
http {{
    access_log off;
    client_body_temp_path {tmp}/body;
    proxy_temp_path {tmp}/proxy;
    fastcgi_temp_path {tmp}/fastcgi;
    uwsgi_temp_path {tmp}/uwsgi;
    scgi_temp_path {tmp}/scgi;
    keepalive_timeout 0;
    server {{
        listen 127.0.0.1:{port};
        location / {{
            default_type "application/json; charset=utf-8";
            return 200 '{body}';
        }}
    }}
}}
"""


class Server:
    def __init__(self, name, command, port):
        self.name, self.port = name, port
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, start_new_session=True)
        deadline = time.monotonic() + 10
        while not listening(port):
            if self.process.poll() is not None or time.monotonic() > deadline:
                sys.exit(f"api bench: {name} did not start: {self.process.stderr.read().decode()}")
            time.sleep(0.05)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def row(label, figures, extra=""):
    print(f"  {label:<34} {figures['rps']:>10.0f} req/s   p50 {figures['p50']:>7.3f} ms   "
          f"p99 {figures['p99']:>7.3f} ms   ({figures['requests']} requests, "
          f"{figures['connect_errors']} connect errors, {figures['timeouts']} time-outs, "
          f"{figures['non2xx']} non-2xx){extra}")


def host_phase(api_server, seconds, connections):
    tmp = Path(tempfile.mkdtemp(prefix="kirrin-api-bench-"))
    ours_port, nginx_port = free_port(), free_port()
    (tmp / "nginx.conf").write_text(NGINX_CONF.format(tmp=tmp, port=nginx_port, body=BODY))
    servers = [Server("pet's server", [str(api_server), str(ours_port)], ours_port),
               Server("nginx", ["nginx", "-p", str(tmp), "-c", str(tmp / "nginx.conf")], nginx_port)]
    try:
        for s in servers:
            answer = status_request(s.port)
            if answer != (200, BODY):
                sys.exit(f"api bench: {s.name} answered {answer!r}")
        results = {}
        print(f"host, GET /api/status, new connection per request, wrk -t2 -c{connections} "
              f"-d{seconds}s, {os.cpu_count()} cores:")
        for idle in (0, IDLE):
            for s in servers:
                if idle:
                    with IdleConnections(s.port, idle) as held:
                        time.sleep(1)
                        figures = wrk(s.port, seconds, connections)
                    extra = (f"; idle: {held.reopened} reopened, {held.failed_opens} failed opens, "
                             f"{held.answered} bytes answered")
                else:
                    figures = wrk(s.port, seconds, connections)
                    extra = ""
                results[(s.name, idle)] = figures
                row(f"{s.name}" + (f" + {idle} idle" if idle else ""), figures, extra)
        for idle in (0, IDLE):
            ours, theirs = results[("pet's server", idle)], results[("nginx", idle)]
            print(f"  ratio to nginx{' with idle connections' if idle else ''}: "
                  f"{ours['rps'] / theirs['rps']:.2f} x the requests per second, "
                  f"p50 {ours['p50'] / theirs['p50']:.2f} x, p99 {ours['p99'] / theirs['p99']:.2f} x")
    finally:
        for s in servers:
            s.stop()
        shutil.rmtree(tmp, ignore_errors=True)


# ---- event latency ------------------------------------------------------------------

class Watchers:
    """An event stream and a status poller on port, each on its own thread, recording
    (monotonic ns when it arrived, action) of what they saw."""

    def __init__(self, port):
        self.port = port
        self.events, self.polls = [], []
        self.stopping = threading.Event()
        self.stream = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.stream.sendall(f"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        self.threads = [threading.Thread(target=self._read, daemon=True),
                        threading.Thread(target=self._poll, daemon=True)]
        for t in self.threads:
            t.start()

    def _read(self):
        buffered = b""
        while not self.stopping.is_set():
            try:
                chunk = self.stream.recv(65536)
            except OSError:
                return
            if not chunk:
                return
            now = time.monotonic_ns()
            buffered += chunk
            # Each event is a chunk of its own, whose data line holds its JSON.
            *messages, buffered = buffered.split(b"\n\n")
            for message in messages:
                for line in message.split(b"\n"):
                    if line.startswith(b"data: "):
                        self.events.append((now, json.loads(line[6:])["action"]))

    def _poll(self):
        while not self.stopping.is_set():
            answer = status_request(self.port)
            if answer and answer[0] == 200:
                self.polls.append((time.monotonic_ns(), json.loads(answer[1])["action"]))

    def stop(self):
        self.stopping.set()
        self.stream.close()
        for t in self.threads:
            t.join(15)


def lags(changes, seen):
    """For each change (since, at, action), in ns: ms from at to the first of seen that
    shows that action at or after since (before at, when it came before the change
    was noticed on screen: then negative)."""
    out = []
    for since, at, action in changes:
        later = [t for t, a in seen if a == action and t >= since]
        if later:
            out.append((later[0] - at) / 1e6)
    return out


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))] if ordered else float("nan")


def latency_rows(label, changes, watchers):
    event, poll = lags(changes, watchers.events), lags(changes, watchers.polls)
    for name, values in (("event stream", event), ("polling /api/status", poll)):
        print(f"  {label} {name:<22} p50 {percentile(values, 50):7.2f} ms   p99 {percentile(values, 99):7.2f} ms   "
              f"max {max(values, default=float('nan')):7.2f} ms   ({len(values)} of {len(changes)} changes seen)")
    print(f"  {label} ratio event stream to polling: p50 {percentile(event, 50) / percentile(poll, 50):.2f} x, "
          f"p99 {percentile(event, 99) / percentile(poll, 99):.2f} x")


def host_event_latency(api_server, seconds):
    port = free_port()
    process = subprocess.Popen([str(api_server), str(port), "100"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
    switches = []
    reader = threading.Thread(target=lambda: [switches.append((int(line.split()[1]), line.split()[2]))
                                              for line in process.stdout if line.startswith("switch ")],
                              daemon=True)
    reader.start()
    try:
        wait_for(lambda: listening(port), 10, "the pet's server")
        watchers = Watchers(port)
        time.sleep(seconds)
        watchers.stop()
        print(f"host, event latency: the loop switches its action every 100 ms, {seconds} s:")
        latency_rows("", [(at, at, action) for at, action in switches[1:]], watchers)
    finally:
        process.terminate()
        process.wait(10)


def wine_event_latency(s, rounds=8):
    """A pet whose root action shows green and whose deep_think shows red: after each
    request, the first screenshot that shows the new colour is the change on screen."""
    import pet_support as ps
    green, red = (40, 200, 80), (230, 50, 40)
    tmp = Path(tempfile.mkdtemp(prefix="kirrin-api-latency-"))
    try:
        home = ps.pet_home(tmp, {"root_action": "idle", "actions": {
            "idle": {"file": "idle", "loop": True}, "deep_think": {"file": "think"}}},
            {"idle": ps.Clip(body=green, frames=24), "think": ps.Clip(body=red, frames=24)})
        pet = start_listening_pet(s, home / "kirrin.exe", home)
        if pet is None:
            print(f"wine, event latency: port {PET_PORT} stayed taken by another program")
            return
        try:
            window = wait_for_window(s, home)
            watchers = Watchers(PET_PORT)
            changes, grabs = [], []
            for _ in range(rounds):
                since = time.monotonic_ns()
                status_request(PET_PORT, "/api/play/deepthink")
                for action, color in (("deep_think", red), ("idle", green)):
                    # The next change can only be seen after the previous one was.
                    deadline = time.monotonic() + 10
                    while time.monotonic() < deadline:
                        began = time.monotonic_ns()
                        image = s.grab(window["rect"])
                        ended = time.monotonic_ns()
                        grabs.append(ended - began)
                        if ps.body_share(image, color) >= 0.6:
                            changes.append((since, (began + ended) // 2, action))
                            since = began
                            break
            watchers.stop()
            print(f"wine, event latency from the change on screen ({rounds} requests, two changes each; "
                  f"a screenshot every {percentile(grabs, 50) / 1e6:.0f} ms, so each figure is +- half that; "
                  f"negative: before a screenshot showed the change):")
            for name, seen in (("event stream", watchers.events), ("polling /api/status", watchers.polls)):
                values = lags(changes, seen)
                print(f"  {name:<22} p50 {percentile(values, 50):7.1f} ms   from {min(values, default=0):7.1f} "
                      f"to {max(values, default=0):7.1f} ms   ({len(values)} of {len(changes)} changes seen)")
            # Requested changes, timed from the request: a figure that screenshots do not blur.
            requested = [(since, since, action) for since, _, action in changes if action == "deep_think"]
            print(f"  from the request to the change arriving ({len(requested)} requests):")
            latency_rows(" ", requested, watchers)
        finally:
            pet.stop()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def wait_for_window(s, home):
    import pet_support as ps
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        found = ps.pet_windows(s, home)
        if found:
            return found[0]
        time.sleep(0.1)
    sys.exit("api bench: the latency pet showed no window")


# ---- the pet under Wine --------------------------------------------------------------

def wine_phase(seconds, connections, shots_dir, events_only=False):
    bench_build = ROOT / "build" / "bench-api"
    os.environ["KIRRIN_BUILD_DIR"] = str(bench_build)
    sys.path.insert(0, str(ROOT / "tests" / "e2e"))
    import harness  # noqa: E402  (reads KIRRIN_BUILD_DIR)

    exe = harness.dist_dir() / "kirrin.exe"
    if not exe.is_file():
        print(f"wine: {exe} is missing; run scripts/build first")
        return
    session_py = ROOT / "tests" / "e2e" / "session.py"
    subprocess.run(["/usr/bin/python3", str(session_py), "setup"], check=True,
                   env={**os.environ, "KIRRIN_BUILD_DIR": str(bench_build)})
    try:
        s = harness.session()
        if events_only:
            wine_event_latency(s)
            return
        pet = start_listening_pet(s, exe)
        if pet is None:
            print(f"wine: port {PET_PORT} stayed taken by another program; the pet would run without its API")
            return
        try:
            # A control request (refused or not) ends the pet's own reactions, so it
            # stays in its looping root action while it is measured.
            status_request(PET_PORT, "/api/play/hold")
            window = s.find_window(cls="KirrinWnd", timeout=30)
            rect = window["rect"]
            action = status_request(PET_PORT)
            print(f"wine, the pet on 127.0.0.1:{PET_PORT}, window {rect}, status {action}:")
            shots_dir.mkdir(parents=True, exist_ok=True)
            for idle in (0, IDLE):
                label = f"+ {idle} idle" if idle else "alone"
                if idle:
                    with IdleConnections(PET_PORT, idle) as held:
                        time.sleep(3)
                        watched = watch(s, rect, shots_dir / "idle")
                        figures = wrk(PET_PORT, seconds, connections)
                    extra = (f"; idle: {held.reopened} reopened, {held.failed_opens} failed opens, "
                             f"{held.answered} bytes answered")
                else:
                    watched = watch(s, rect, shots_dir / "alone")
                    figures = wrk(PET_PORT, seconds, connections)
                    extra = ""
                animating = "yes" if watched["distinct"] > 1 else "NO"
                every = "yes" if watched["answered"] == watched["sent"] else "NO"
                print(f"  {label}: keeps animating: {animating} ({watched['distinct']} distinct pictures in "
                      f"{watched['shots']} screenshots over {watched['seconds']:.1f} s); answers every "
                      f"request: {every} ({watched['answered']} of {watched['sent']} status requests, "
                      f"slowest {watched['slowest'] * 1000:.0f} ms)")
                row(f"the pet {label}", figures, extra)
            print(f"  screenshots in {shots_dir}")
        finally:
            pet.stop()
        wine_event_latency(s)
    finally:
        subprocess.run(["/usr/bin/python3", str(session_py), "cleanup"], check=False,
                       env={**os.environ, "KIRRIN_BUILD_DIR": str(bench_build)})


def start_listening_pet(s, exe, cwd=None):
    """The pet, once it holds the port itself (another run's pet, from the
    end-to-end tests, may hold it or take it first); None when that never happens."""
    import harness
    for _ in range(3):
        deadline = time.monotonic() + 180
        while listening(PET_PORT):
            if time.monotonic() > deadline:
                return None
            time.sleep(1)
        pet = s.start(exe, cwd=cwd or harness.dist_dir())
        wait_for(lambda: harness.listener_holders(PET_PORT), 60, "the pet's control API")
        if harness.listener_holders(PET_PORT) & ({s.info["wineserver"]["pid"]} | set(pet.host_pids())):
            return pet
        pet.stop()
    return None


def watch(s, rect, prefix, shots=12, interval=0.25):
    """Screenshots of the window while status requests go one after another."""
    stop = threading.Event()
    tally = {"sent": 0, "answered": 0, "slowest": 0.0}

    def ask_forever():
        while not stop.is_set():
            began = time.monotonic()
            answer = status_request(PET_PORT)
            tally["sent"] += 1
            tally["answered"] += answer is not None and answer[0] == 200
            tally["slowest"] = max(tally["slowest"], time.monotonic() - began)

    asker = threading.Thread(target=ask_forever)
    asker.start()
    began = time.monotonic()
    digests = set()
    for i in range(shots):
        path = s.screenshot(f"{prefix}-{i:02}.png", rect)
        digests.add(hashlib.sha256(harness_pixels(path)).hexdigest())
        time.sleep(interval)
    took = time.monotonic() - began
    stop.set()
    asker.join()
    return {"distinct": len(digests), "shots": shots, "seconds": took, **tally}


def harness_pixels(path):
    import harness
    return harness.read_image(path).data


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--api-server", required=True, type=Path)
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--connections", type=int, default=32)
    parser.add_argument("--no-wine", action="store_true", help="only the host figures")
    parser.add_argument("--events-only", action="store_true", help="only the event latency")
    args = parser.parse_args()
    if not args.events_only:
        host_phase(args.api_server, args.seconds, args.connections)
    host_event_latency(args.api_server, args.seconds)
    if not args.no_wine:
        wine_phase(args.seconds, args.connections, ROOT / "build" / "bench-api" / "shots", args.events_only)


if __name__ == "__main__":
    main()

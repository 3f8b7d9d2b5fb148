#!/usr/bin/python3
"""The update settings a build is configured with: programs that would ask a
real update server are not built without the publisher's key, unless
KIRRIN_ALLOW_UNSIGNED_UPDATES says so; loopback addresses and the names
reserved for tests need no key. The rules on their own (cmake -P), and one
real configure of the Windows build that must fail."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(os.environ.get("KIRRIN_SOURCE_DIR") or Path(__file__).resolve().parents[2])
CMAKE = os.environ.get("KIRRIN_CMAKE") or "cmake"
# A P-256 public key, as `openssl pkey -pubout` writes its body (any valid one will do).
KEY = "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAETuO7jraCTikoTh/tdMFm+cx9mdK3y1+4GPzgkJ27Fko7QbNmnDOwwh7l8wJI0tj+/bkIIImU3nMCYoe4SkjyCQ=="
REFUSAL = "KIRRIN_UPDATE_PUBLIC_KEY is empty, but KIRRIN_UPDATE_BASE_URL names a real update server"


def check(url, key="", allow=None):
    options = [f"-DKIRRIN_UPDATE_BASE_URL={url}", f"-DKIRRIN_UPDATE_PUBLIC_KEY={key}"]
    if allow is not None:
        options.append(f"-DKIRRIN_ALLOW_UNSIGNED_UPDATES={allow}")
    return subprocess.run([CMAKE, *options, "-P", str(SOURCE / "cmake/update_settings.cmake")],
                          capture_output=True, text=True)


class UpdateSettings(unittest.TestCase):
    def test_rules(self):
        cases = [
            # url, key, allow, refused (the message that says why), warned
            ("https://updates.example.com", "", None, REFUSAL, False),
            ("https://UPDATES.example.com:8443", "", "OFF", REFUSAL, False),
            ("http://10.0.0.5", "", None, REFUSAL, False),
            ("https://invalid.example.com", "", None, REFUSAL, False),  # .invalid only as the last label
            ("https://127.0.0.1.example.com", "", None, REFUSAL, False),
            ("https://updates.example.com", KEY, None, None, False),
            ("https://updates.example.com", f"{KEY},{KEY}", None, None, False),
            ("https://updates.example.com", "", "ON", None, True),
            ("https://updates.kirrin.invalid", "", None, None, False),  # the default
            ("http://updates.test", "", None, None, False),
            ("http://a.b.TEST.", "", None, None, False),
            ("http://localhost:9000", "", None, None, False),
            ("http://pet.localhost", "", None, None, False),
            ("http://127.0.0.1:8000", "", None, None, False),
            ("http://127.9.9.9", "", None, None, False),
            ("http://[::1]:8000", "", None, None, False),
            ("https://updates.example.com/", KEY, None, "must be http(s)://host[:port]", False),
            ("https://updates.example.com", KEY[1:], None, "is not the base64 DER", False),
            ("https://updates.example.com", f"{KEY},", None, "empty key between its commas", False),
        ]
        for url, key, allow, refused, warned in cases:
            with self.subTest(url=url, key=key[:8], allow=allow):
                r = check(url, key, allow)
                if refused:
                    self.assertNotEqual(r.returncode, 0, r.stderr)
                    self.assertIn(refused, " ".join(r.stderr.split()))
                else:
                    self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual("KIRRIN_ALLOW_UNSIGNED_UPDATES: the programs ask" in r.stderr, warned, r.stderr)

    def test_a_windows_build_for_a_real_server_without_a_key_does_not_configure(self):
        scratch = Path(tempfile.mkdtemp(prefix="configure-", dir=os.environ.get("KIRRIN_SCRATCH_DIR")))
        self.addCleanup(shutil.rmtree, scratch, True)
        r = subprocess.run([CMAKE, "-S", str(SOURCE), "-B", str(scratch / "win"), "-G", "Ninja",
                            f"-DCMAKE_TOOLCHAIN_FILE={SOURCE / 'cmake/mingw-w64-x86_64.cmake'}",
                            "-DCMAKE_BUILD_TYPE=Release", "-DKIRRIN_UPDATE_BASE_URL=https://updates.example.com"],
                           capture_output=True, text=True)
        self.assertNotEqual(r.returncode, 0, r.stdout)
        message = " ".join(r.stderr.split())
        self.assertIn(REFUSAL + " (https://updates.example.com)", message)
        self.assertIn("-DKIRRIN_ALLOW_UNSIGNED_UPDATES=ON", message)
        self.assertFalse((scratch / "win" / "build.ninja").exists(), "a build was generated")


if __name__ == "__main__":
    unittest.main(verbosity=2)

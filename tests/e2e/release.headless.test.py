#!/usr/bin/python3
"""scripts/release with the publisher's key: the signature it publishes passes
the upgrade program's check through real BCrypt under Wine, and it refuses to
publish what the programs of the build would refuse, or a key kept in the tree.
With a code-signing certificate (a throw-away one made by openssl) it signs our
programs and the setup program made from them with Authenticode, which
osslsigncode verifies, and publishes that setup program."""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "fixtures"))
import harness  # noqa: E402
from signing import CodeSigningCertificate, SigningKey  # noqa: E402


class Release(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.session()
        cls.check = harness.program("signature_check")

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="kirrin-release-"))
        self.addCleanup(shutil.rmtree, self.work, True)
        self.key = SigningKey()
        self.addCleanup(self.key.close)
        self.setup = self.work / "kirrin-1.2.0-setup.exe"
        self.setup.write_bytes(self.check.read_bytes())  # a real program stands for the installer
        (self.work / "version").write_text("1.2.0\n")
        (self.work / "notes.txt").write_text("修复若干问题\n", encoding="utf-8")
        self.out = self.work / "update-server"

    def release(self, *options, build_keys=None):
        """build_keys: the public keys the Windows build's cache names; None: no build."""
        build = self.work / "build-win"
        if build_keys is not None:
            build.mkdir(exist_ok=True)
            (build / "CMakeCache.txt").write_text(f"KIRRIN_UPDATE_PUBLIC_KEY:STRING={','.join(build_keys)}\n")
        return subprocess.run([str(harness.source_dir() / "scripts/release"), str(self.work / "notes.txt"),
                               "--setup", str(self.setup), "--version-file", str(self.work / "version"),
                               "--out", str(self.out), "--id", "7", "--build-dir", str(build), *options],
                              capture_output=True, text=True)

    def published(self):
        return json.loads((self.out / "api/version/latest/kirrin").read_text(encoding="utf-8"))

    def verify(self, keys, signature, version="1.2.0"):
        setup = self.published()["setup"]
        r = self.session.run(self.check, [keys, signature, self.session.win_path(self.out / "api/version/download/7"),
                                          version, str(setup["id"]), setup["name"]], timeout=60)
        return r.stdout_bytes.decode("utf-8")

    def test_the_published_signature_passes_the_upgrade_programs_check(self):
        other = SigningKey()
        self.addCleanup(other.close)
        for why, build_keys in [("no build", None), ("the build carries the key", [self.key.public_text]),
                                ("the build carries the next key too", [other.public_text, self.key.public_text])]:
            with self.subTest(why):
                shutil.rmtree(self.out, ignore_errors=True)
                r = self.release("--key", str(self.key.private), build_keys=build_keys)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(f"signed by {self.key.public_text}", r.stdout)
                setup = self.published()["setup"]
                self.assertEqual(sorted(setup), ["id", "name", "sha256", "signature"])
                self.assertEqual(self.verify(self.key.public_text, setup["signature"]), "verified\n")
                self.assertEqual(self.verify(other.public_text, setup["signature"]),
                                 "refused: 签名与发布者公钥不符\n")
                # It signs the version too: the same entry cannot be announced as another one.
                self.assertEqual(self.verify(self.key.public_text, setup["signature"], "99.0.0"),
                                 "refused: 签名与发布者公钥不符\n")

    def test_unsigned_without_a_key(self):
        r = self.release()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("publishing UNSIGNED", r.stderr)
        self.assertIn("UNSIGNED", r.stdout)
        self.assertNotIn("signature", self.published()["setup"])

    def test_refusals_publish_nothing(self):
        other = SigningKey()
        self.addCleanup(other.close)
        in_tree = harness.source_dir() / "build" / f"kirrin-release-test-{self.work.name}.pem"
        in_tree.parent.mkdir(exist_ok=True)
        shutil.copy(self.key.private, in_tree)
        self.addCleanup(in_tree.unlink, True)
        damaged = self.work / "damaged.pem"
        damaged.write_text("-----BEGIN EC PRIVATE KEY-----\nAAAA\n-----END EC PRIVATE KEY-----\n")
        cases = [
            # why, options, build keys, what the message says
            ("the build has a key", (), [self.key.public_text], "sign it with --key"),
            ("another key than the build's", ("--key", str(self.key.private)), [other.public_text],
             "is not among the public keys built into"),
            ("a key in the source tree", ("--key", str(in_tree)), None, "lies in the source tree"),
            ("a damaged key", ("--key", str(damaged)), None, "openssl pkey failed"),
            ("no key file", ("--key", str(self.work / "missing.pem")), None, "does not exist"),
        ]
        for why, options, build_keys, message in cases:
            with self.subTest(why):
                r = self.release(*options, build_keys=build_keys)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(message, r.stderr)
                self.assertFalse(self.out.exists())

    def signed_release(self, *options, password="throw-away", env=None):
        """scripts/release --authenticode over a copy of the installation tree."""
        tree = self.work / "kirrin"
        if not tree.exists():
            shutil.copytree(harness.dist_dir(), tree)
            (tree / "version").write_text("1.2.0\n")
        environment = {k: v for k, v in os.environ.items() if k != "KIRRIN_AUTHENTICODE_PASSWORD"}
        if password is not None:
            environment["KIRRIN_AUTHENTICODE_PASSWORD"] = password
        return tree, subprocess.run(
            [str(harness.source_dir() / "scripts/release"), str(self.work / "notes.txt"), "--setup", str(self.setup),
             "--version-file", str(self.work / "version"), "--out", str(self.out), "--id", "7",
             "--build-dir", str(self.work / "no-build"), "--tree", str(tree),
             "--helper", str(harness.win_build_dir() / "installer" / "setup_helper.exe"), *options],
            capture_output=True, text=True, env={**environment, **(env or {})})

    def test_authenticode_signs_our_programs_and_the_setup_program_made_from_them(self):
        certificate = CodeSigningCertificate()
        self.addCleanup(certificate.close)
        tree, r = self.signed_release("--authenticode", str(certificate.pfx))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for program in sorted(p for p in tree.rglob("*") if p.suffix.lower() in (".exe", ".dll")):
            # The web-view library is its publisher's, shipped as it comes.
            self.assertEqual(certificate.verify(program), program.name != "libwebview.dll", program.name)
        self.assertTrue(certificate.verify(self.setup))
        self.assertFalse(self.other_certificate().verify(self.setup))
        # What is published is the signed setup program, made anew from the signed tree.
        download = (self.out / "api/version/download/7").read_bytes()
        self.assertEqual(download, self.setup.read_bytes())
        self.assertEqual(self.published()["setup"]["sha256"], hashlib.sha256(download).hexdigest())
        zipped = zipfile.ZipFile(self.work / "kirrin-1.2.0-win64.zip").read("kirrin/kirrin.exe")
        self.assertEqual(zipped, (tree / "kirrin.exe").read_bytes())

    def other_certificate(self):
        other = CodeSigningCertificate("/CN=Someone Else")
        self.addCleanup(other.close)
        return other

    def test_authenticode_refusals_publish_nothing(self):
        certificate = CodeSigningCertificate()
        self.addCleanup(certificate.close)
        in_tree = harness.source_dir() / "build" / f"kirrin-release-test-{self.work.name}.pfx"
        in_tree.parent.mkdir(exist_ok=True)
        shutil.copy(certificate.pfx, in_tree)
        self.addCleanup(in_tree.unlink, True)
        cases = [
            # why, PFX file, password, what the message says
            ("a PFX file in the source tree", in_tree, "throw-away", "lies in the source tree"),
            ("no password variable", certificate.pfx, None, "KIRRIN_AUTHENTICODE_PASSWORD"),
            ("a wrong password", certificate.pfx, "wrong", "wrong password"),
            ("no PFX file", self.work / "missing.pfx", "throw-away", "does not exist"),
        ]
        for why, pfx, password, message in cases:
            with self.subTest(why):
                tree, r = self.signed_release("--authenticode", str(pfx), password=password)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(message, r.stderr)
                self.assertFalse(self.out.exists())
                self.assertFalse(certificate.verify(tree / "kirrin.exe"))


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/python3
"""The upgrade program's signature check through real BCrypt under Wine, on
keys and signatures that openssl makes here: signature_check hashes a file and
verifies a signature over the setup entry of that file (version, name, id and
its digest) with the upgrade program's own code."""

import base64
import hashlib
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "fixtures"))
import harness  # noqa: E402
from signing import SigningKey, signed_message  # noqa: E402

MISMATCH = "refused: 签名与发布者公钥不符\n"
VERSION, ID, NAME = "1.2.0", 7, "kirrin-1.2.0-setup.exe"


def flipped(data, index):
    changed = bytearray(data)
    changed[index] ^= 0x01
    return bytes(changed)


class Signature(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.session()
        cls.check = harness.program("signature_check")
        cls.key, cls.other = SigningKey(), SigningKey()
        cls.root = Path(tempfile.mkdtemp(prefix="kirrin-signature-"))
        # A real program's bytes stand for the installer.
        cls.installer = cls.check.read_bytes()
        cls.entry = {"id": ID, "name": NAME, "sha256": hashlib.sha256(cls.installer).hexdigest()}
        cls.der = cls.key.sign_der(signed_message(VERSION, cls.entry))

    @classmethod
    def tearDownClass(cls):
        cls.key.close()
        cls.other.close()
        shutil.rmtree(cls.root, ignore_errors=True)
        cls.session.close()

    def verify(self, keys, signature, data, version=VERSION, id_=ID, name=NAME):
        path = self.root / "setup.exe"
        path.write_bytes(data)
        r = self.session.run(self.check, [keys, signature, self.session.win_path(path), version, str(id_), name],
                             timeout=60)
        self.assertEqual(r.stderr_bytes, b"")
        return r.returncode, r.stdout_bytes.decode("utf-8")

    def test_verdicts(self):
        good = base64.b64encode(self.der).decode()
        key, other = self.key.public_text, self.other.public_text
        changed_installer = flipped(self.installer, len(self.installer) // 2)
        cases = [
            # why, keys, signature, installer, status, output
            ("good", key, good, self.installer, 0, "verified\n"),
            ("the installer's bytes signed, not the entry", key, self.key.sign(self.installer), self.installer, 1,
             MISMATCH),
            ("the next key first", f"{other},{key}", good, self.installer, 0, "verified\n"),
            ("the current key first", f"{key},{other}", good, self.installer, 0, "verified\n"),
            ("one byte of the installer changed", key, good, changed_installer, 1, MISMATCH),
            ("one byte of r changed", key, base64.b64encode(flipped(self.der, 6)).decode(), self.installer, 1,
             MISMATCH),
            ("one byte of s changed", key, base64.b64encode(flipped(self.der, len(self.der) - 1)).decode(),
             self.installer, 1, MISMATCH),
            ("signed by another key", key, self.other.sign_entry(VERSION, self.entry), self.installer, 1, MISMATCH),
            ("another key only", other, good, self.installer, 1, MISMATCH),
            ("no signature", key, "-", self.installer, 1, "refused: 服务器未提供安装包签名\n"),
            ("not base64", key, "MEUCIQ#", self.installer, 1, "refused: 签名格式无效：base64 文本含非法字符\n"),
            ("not DER", key, base64.b64encode(b"\x01" * 70).decode(), self.installer, 1,
             "refused: 签名格式无效：不是 DER 格式的 ECDSA 签名\n"),
            ("no key built in", "", "-", self.installer, 0, "unchecked\n"),
        ]
        for why, keys, signature, data, status, output in cases:
            with self.subTest(why):
                self.assertEqual(self.verify(keys, signature, data), (status, output))

    def test_the_signature_covers_version_name_and_id(self):
        good = base64.b64encode(self.der).decode()
        cases = [
            # why, version, id, name, output
            ("as signed", VERSION, ID, NAME, "verified\n"),
            ("a higher version announced", "99.0.0", ID, NAME, MISMATCH),
            ("another name", VERSION, ID, "kirrin-99.0.0-setup.exe", MISMATCH),
            ("another download", VERSION, ID + 1, NAME, MISMATCH),
        ]
        for why, version, id_, name, output in cases:
            with self.subTest(why):
                self.assertEqual(self.verify(self.key.public_text, good, self.installer, version, id_, name)[1],
                                 output)

    def test_a_key_that_is_no_point_on_the_curve_verifies_nothing(self):
        der = bytearray(base64.b64decode(self.key.public_text))
        der[-1] ^= 0x01  # Y no longer belongs to X
        status, output = self.verify(base64.b64encode(der).decode(), base64.b64encode(self.der).decode(),
                                     self.installer)
        # Windows refuses such a key on import; Wine takes it, and no signature matches it.
        self.assertEqual(status, 1)
        self.assertRegex(output, r"^refused: (BCryptImportKeyPair 失败（0x[0-9a-f]{8}）|签名与发布者公钥不符)\n$")


if __name__ == "__main__":
    unittest.main(verbosity=2)

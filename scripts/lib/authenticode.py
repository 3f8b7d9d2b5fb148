"""Authenticode signatures of our Windows programs, with Debian's osslsigncode:
SHA-256 digests, the publisher's certificate and key from a PKCS#12 file whose
password is in an environment variable (handed to osslsigncode on its standard
input, never on a command line or in a file), and an optional RFC 3161
timestamp server, so that signatures outlive the certificate.

    signer = Signer(pfx, password_variable, timestamp_url)   # checks the password
    signer.sign(path)            # signs in place, then verifies
    signer.verify(path)          # raises SigningError unless the signature holds

scripts/release signs with it; makensis signs the uninstaller through the
command line `python3 authenticode.py sign <file>`, which takes its settings
from the environment that scripts/release passes down (KIRRIN_AUTHENTICODE_*).
"""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

PRODUCT = "Kirrin 桌宠"
SYSTEM_CAS = Path("/etc/ssl/certs/ca-certificates.crt")
ENVIRONMENT = ("KIRRIN_AUTHENTICODE_PFX", "KIRRIN_AUTHENTICODE_PASSWORD_VARIABLE", "KIRRIN_AUTHENTICODE_TIMESTAMP_URL")


class SigningError(Exception):
    pass


def _said(done):
    return (done.stderr or done.stdout or b"").decode(errors="replace").strip().splitlines()[-3:]


class Signer:
    def __init__(self, pfx, password_variable, timestamp_url=None):
        self.pfx = Path(pfx).resolve()
        self.password_variable = password_variable
        self.timestamp_url = timestamp_url or None
        if not self.pfx.is_file():
            raise SigningError(f"{pfx} does not exist")
        if password_variable not in os.environ:
            raise SigningError(f"the environment variable {password_variable} (the PFX file's password) is not set")
        self._scratch = tempfile.TemporaryDirectory(prefix="kirrin-authenticode-")
        # What a signature must chain to: the system's roots, or the PFX's own
        # certificates (a self-signed test certificate; a chain the PFX carries).
        chain = self._openssl("pkcs12", "-in", str(self.pfx), "-nokeys", "-passin", f"env:{password_variable}")
        self.ca_file = Path(self._scratch.name) / "trusted.pem"
        self.ca_file.write_bytes((SYSTEM_CAS.read_bytes() if SYSTEM_CAS.is_file() else b"") + chain)

    def environment(self):
        """What the command line `authenticode.py sign` needs to sign as this signer does."""
        return {"KIRRIN_AUTHENTICODE_PFX": str(self.pfx),
                "KIRRIN_AUTHENTICODE_PASSWORD_VARIABLE": self.password_variable,
                "KIRRIN_AUTHENTICODE_TIMESTAMP_URL": self.timestamp_url or ""}

    def _openssl(self, *args):
        done = subprocess.run(["openssl", *args], capture_output=True)
        if done.returncode != 0:
            raise SigningError(f"openssl {args[0]} could not read {self.pfx} (wrong password?): "
                               + " / ".join(_said(done)))
        return done.stdout

    def sign(self, path):
        path = Path(path)
        signed = path.with_name(path.name + ".signed")
        command = ["osslsigncode", "sign", "-pkcs12", str(self.pfx), "-readpass", "/dev/stdin", "-h", "sha256",
                   "-n", PRODUCT]
        if self.timestamp_url:
            command += ["-ts", self.timestamp_url]
        command += ["-in", str(path), "-out", str(signed)]
        done = subprocess.run(command, input=os.environ[self.password_variable].encode(), capture_output=True)
        if done.returncode != 0:
            signed.unlink(missing_ok=True)
            raise SigningError(f"osslsigncode could not sign {path}: " + " / ".join(_said(done)))
        os.replace(signed, path)
        self.verify(path)

    def verify(self, path):
        command = ["osslsigncode", "verify", "-CAfile", str(self.ca_file)]
        if self.timestamp_url:
            command += ["-TSA-CAfile", str(self.ca_file)]
        done = subprocess.run(command + ["-in", str(path)], capture_output=True)
        if done.returncode != 0:
            raise SigningError(f"the signature of {path} does not verify: " + " / ".join(_said(done)))

    def close(self):
        self._scratch.cleanup()


def main(argv):
    if len(argv) != 3 or argv[1] != "sign":
        print("usage: authenticode.py sign <file>  (settings in " + ", ".join(ENVIRONMENT) + ")", file=sys.stderr)
        return 2
    try:
        signer = Signer(os.environ.get("KIRRIN_AUTHENTICODE_PFX", ""),
                        os.environ.get("KIRRIN_AUTHENTICODE_PASSWORD_VARIABLE", ""),
                        os.environ.get("KIRRIN_AUTHENTICODE_TIMESTAMP_URL"))
        try:
            signer.sign(argv[2])
        finally:
            signer.close()
    except SigningError as e:
        print(f"authenticode: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

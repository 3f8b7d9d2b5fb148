"""The installation directory holds Windows programs that import only system DLLs
(and our own libde265.dll / libwebview.dll), and a decoder DLL that exports only
the library's API."""

import re
import subprocess
import unittest

import harness

OBJDUMP = "x86_64-w64-mingw32-objdump"
OUR_DLLS = {"libde265.dll", "libwebview.dll"}
# DLLs every Windows installation has; the C and C++ runtimes are linked in.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "advapi32.dll", "msvcrt.dll",
    "ole32.dll", "oleaut32.dll", "ws2_32.dll", "winhttp.dll", "bcrypt.dll", "comctl32.dll",
    "shlwapi.dll", "version.dll", "dwmapi.dll", "uxtheme.dll", "crypt32.dll", "iphlpapi.dll",
}


def imports(path):
    text = subprocess.run([OBJDUMP, "-p", str(path)], check=True, capture_output=True, text=True).stdout
    return {name.lower() for name in re.findall(r"DLL Name: (\S+)", text)}


def exports(path):
    text = subprocess.run([OBJDUMP, "-p", str(path)], check=True, capture_output=True, text=True).stdout
    table = text.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) < 2:
        return []
    return re.findall(r"^\s+\[\s*\d+\]\s+(\S+)$", table[1], re.MULTILINE)


class Dist(unittest.TestCase):
    def test_programs_import_only_system_dlls(self):
        binaries = sorted(harness.dist_dir().glob("*.exe")) + sorted(harness.dist_dir().glob("libde265.dll"))
        self.assertTrue(any(b.name == "kirrin.exe" for b in binaries), "kirrin.exe is not installed")
        for binary in binaries:
            with self.subTest(binary=binary.name):
                unexpected = imports(binary) - SYSTEM_DLLS - OUR_DLLS
                self.assertEqual(unexpected, set())

    def test_assets_hold_only_the_clips(self):
        # The sidecars convert-clip writes beside the clips in assets/ are for the
        # authoring tools; nothing but the clips goes into the installation.
        installed = sorted(p.name for p in (harness.dist_dir() / "assets").iterdir())
        sources = sorted(p.name for p in (harness.source_dir() / "assets").glob("*_hevc.h265"))
        self.assertTrue(sources)
        self.assertEqual(installed, sources)

    def test_the_pet_loads_the_decoder_itself(self):
        # Imported, a missing libde265.dll would stop the pet in the system loader,
        # before its own message could name the file.
        self.assertNotIn("libde265.dll", imports(harness.dist_dir() / "kirrin.exe"))

    def test_decoder_exports_only_its_api(self):
        names = exports(harness.dist_dir() / "libde265.dll")
        self.assertGreaterEqual(len([n for n in names if n.startswith("de265_")]), 50)
        self.assertEqual([n for n in names if "pthread" in n], [])
        # Besides the de265_* functions the library exports what it marks as its
        # API (en265 helpers, draw_*, MSE/PSNR), as on Linux; nothing of the
        # runtimes linked into it.
        runtime = re.compile(r"pthread|^sem_|^_ZN?St|^_ZNK?St|__cxa|_Unwind|^__gcc|^__emutls|mingw")
        self.assertEqual([n for n in names if runtime.search(n)], [])


if __name__ == "__main__":
    unittest.main()

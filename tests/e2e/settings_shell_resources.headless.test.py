#!/usr/bin/python3
"""What settings.exe carries in itself, read from the installed file: a windowed
program (no console), the application icon drawn by settings/icons/draw_icon.py,
and the application's configuration in its version resource; beside it the
web-view library of the pinned npm package."""

import struct
import subprocess
import tempfile
import unittest
from pathlib import Path

import harness

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16
IDI_APPLICATION = 32512
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
VFT_APP = 1


class Pe:
    """The parts of a PE32+ file these tests read."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        assert data[pe:pe + 4] == b"PE\0\0", "no PE signature"
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic, = struct.unpack_from("<H", data, optional)
        assert magic == 0x20B, f"not PE32+: {magic:#x}"
        self.subsystem, = struct.unpack_from("<H", data, optional + 68)
        self.resource_rva, _ = struct.unpack_from("<II", data, optional + 112 + 2 * 8)
        self.sections = []
        for i in range(sections):
            at = optional + optional_size + 40 * i
            size, rva, raw_size, raw = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((rva, max(size, raw_size), raw))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"rva {rva:#x} is in no section")

    def resources(self):
        """{(type, id): bytes} of every resource (first language)."""
        base = self.offset(self.resource_rva)

        def entries(directory):
            named, ids = struct.unpack_from("<HH", self.data, base + directory + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
                yield name, target

        found = {}
        for type_id, type_dir in entries(0):
            for res_id, res_dir in entries(type_dir & 0x7FFFFFFF):
                _, language = next(entries(res_dir & 0x7FFFFFFF))
                rva, size = struct.unpack_from("<II", self.data, base + language)
                found[(type_id, res_id)] = self.data[self.offset(rva):self.offset(rva) + size]
        return found


def version_blocks(data, offset=0):
    """One VS_VERSIONINFO block: (key, value, children)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end_of_key = data.index(b"\0\0", offset + 6)
    while (end_of_key - offset - 6) % 2:  # a UTF-16 unit boundary
        end_of_key = data.index(b"\0\0", end_of_key + 1)
    key = data[offset + 6:end_of_key].decode("utf-16-le")
    at = (end_of_key + 2 + 3) & ~3
    if kind == 1:  # text, its length in units including the NUL
        value = data[at:at + 2 * value_length].decode("utf-16-le").rstrip("\0")
        at += 2 * value_length
    else:
        value = data[at:at + value_length]
        at += value_length
    children = []
    at = (at + 3) & ~3
    while at < offset + length:
        child = version_blocks(data, at)
        children.append(child[:3])
        at = (at + child[3] + 3) & ~3
    return key, value, children, length


def strings(version):
    key, _, children, _ = version_blocks(version)
    assert key == "VS_VERSION_INFO", key
    found = {}
    for child_key, _, tables in children:
        if child_key == "StringFileInfo":
            for table_key, _, entries in tables:
                found[table_key] = {name: value for name, value, _ in entries}
    return found


def icon_images(ico):
    """The images of an .ico file in directory order."""
    _, _, count = struct.unpack_from("<HHH", ico, 0)
    images = []
    for i in range(count):
        size, offset = struct.unpack_from("<II", ico, 6 + 16 * i + 8)
        images.append(ico[offset:offset + size])
    return images


class SettingsResources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        exe = harness.dist_dir() / "settings.exe"
        if not exe.is_file():
            raise AssertionError(f"{exe} is not installed: run scripts/build")
        cls.pe = Pe(exe.read_bytes())
        cls.resources = cls.pe.resources()
        cls.icon_file = harness.source_dir() / "settings" / "icons" / "settings.ico"

    def test_is_a_windowed_program(self):
        self.assertEqual(self.pe.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI)

    def test_version_resource_holds_the_application_configuration(self):
        version = self.resources[(RT_VERSION, 1)]
        self.assertEqual(strings(version), {"080404b0": {
            "ProductName": "settings",
            "ProductVersion": "0.1.0",
            "FileVersion": "0.1.0",
            "FileDescription": "岚汐桌宠 Tovana 设置程序",
            "InternalName": "settings",
            "ApplicationId": "com.tovana.settings",
            "OriginalFilename": "settings.exe",
        }})
        _, fixed, _, _ = version_blocks(version)
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", fixed)
        self.assertEqual(signature, 0xFEEF04BD)
        self.assertEqual((file_ms, file_ls, product_ms, product_ls), (0x00000001, 0, 0x00000001, 0))
        file_type, = struct.unpack_from("<I", fixed, 36)
        self.assertEqual(file_type, VFT_APP)

    def test_the_application_icon_is_the_committed_drawing(self):
        group = self.resources[(RT_GROUP_ICON, IDI_APPLICATION)]
        self.assertEqual([t for t, _ in self.resources if t == RT_GROUP_ICON], [RT_GROUP_ICON])
        _, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual(kind, 1)
        entries = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]
        sizes = [width or 256 for width, *_ in entries]
        self.assertEqual(sizes, [16, 20, 24, 32, 40, 48, 64, 256])
        images = [self.resources[(RT_ICON, entry[-1])] for entry in entries]
        self.assertEqual(images, icon_images(self.icon_file.read_bytes()))

    def test_the_committed_icon_is_what_its_script_draws(self):
        with tempfile.TemporaryDirectory() as scratch:
            drawn = Path(scratch) / "settings.ico"
            subprocess.run(["/usr/bin/python3", str(self.icon_file.with_name("draw_icon.py")), str(drawn)],
                           check=True, capture_output=True, timeout=120)
            self.assertEqual(drawn.read_bytes(), self.icon_file.read_bytes())

    def test_the_web_view_library_is_the_pinned_package_s(self):
        package = harness.source_dir() / "node_modules" / "webview-bun" / "build" / "libwebview.dll"
        self.assertEqual((harness.dist_dir() / "libwebview.dll").read_bytes(), package.read_bytes())


if __name__ == "__main__":
    unittest.main()

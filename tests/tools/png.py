"""Writing straight-alpha RGBA PNG files exactly, for test inputs."""

from pathlib import Path
import struct
import zlib


def _chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_png(path: Path, width: int, height: int, rgba: bytes, alpha: bool = True) -> None:
    rows = []
    for y in range(height):
        row = rgba[y * width * 4:(y + 1) * width * 4]
        if not alpha:
            row = bytes(b for i, b in enumerate(row) if i % 4 != 3)
        rows.append(b"\x00" + row)
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header)
                     + _chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + _chunk(b"IEND", b""))

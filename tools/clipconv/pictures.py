"""Straight-alpha RGBA pictures in memory: reading PNG sizes and PAM files,
writing PNG files. Enough for the frames the converter prepares itself."""

from pathlib import Path
import struct
import zlib

from clipconv.errors import ConvertError

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(path: Path) -> tuple[int, int]:
    """Width and height from the PNG header, without decoding the picture."""
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or not head.startswith(PNG_SIGNATURE) or head[12:16] != b"IHDR":
        raise ConvertError(f"cannot read {path}: it is not a PNG file")
    return struct.unpack(">II", head[16:24])


def read_pam(path: Path) -> tuple[int, int, bytes]:
    """An RGB_ALPHA PAM file as dwebp writes it: width, height, RGBA bytes."""
    data = path.read_bytes()
    end = data.find(b"ENDHDR\n")
    if not data.startswith(b"P7\n") or end < 0:
        raise ConvertError(f"cannot read {path}: not a PAM picture")
    fields = dict(line.split(" ", 1) for line in data[3:end].decode("ascii").splitlines() if " " in line)
    width, height = int(fields["WIDTH"]), int(fields["HEIGHT"])
    if fields.get("DEPTH") != "4" or fields.get("MAXVAL") != "255":
        raise ConvertError(f"cannot read {path}: expected 8-bit RGBA")
    pixels = data[end + 7:end + 7 + width * height * 4]
    if len(pixels) != width * height * 4:
        raise ConvertError(f"cannot read {path}: the picture is cut short")
    return width, height, pixels


def _chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_png(path: Path, width: int, height: int, rgba: bytes) -> None:
    stride = width * 4
    rows = b"".join(b"\x00" + rgba[y * stride:(y + 1) * stride] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    path.write_bytes(PNG_SIGNATURE + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(rows, 6))
                     + _chunk(b"IEND", b""))

"""Damaged picture files: a frame that is cut short or corrupt is refused by
name. ffmpeg would drop it and keep the timing by showing the next frame twice,
which nobody notices until the clip plays."""

from concurrent.futures import ThreadPoolExecutor
import os
from pathlib import Path
import struct
import xml.etree.ElementTree as ElementTree
import zlib

from clipconv.errors import ConvertError
from clipconv.pictures import PNG_SIGNATURE

# Samples per pixel of each PNG colour type, and the bit depths it allows.
_CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
_DEPTHS = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}
# Critical chunks: a decoder refuses the picture when one of them is damaged.
_CRITICAL = (b"IHDR", b"PLTE", b"IDAT", b"IEND")
# The seven passes of Adam7 interlacing: first column, first row, column step, row step.
_ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))
_INFLATE_STEP = 1 << 20


class _Damaged(Exception):
    pass


class _CutShort(Exception):
    pass


def _rows(width: int, height: int, bits: int, interlaced: bool) -> list[int]:
    """The length of every scanline in stored order, without its filter byte."""
    passes = _ADAM7 if interlaced else ((0, 0, 1, 1),)
    rows = []
    for x0, y0, dx, dy in passes:
        w = (width - x0 + dx - 1) // dx if width > x0 else 0
        h = (height - y0 + dy - 1) // dy if height > y0 else 0
        if w and h:
            rows += [(w * bits + 7) // 8] * h
    return rows


def _chunks(data: bytes):
    at = len(PNG_SIGNATURE)
    while True:
        if at + 8 > len(data):
            raise _CutShort("it ends before its IEND chunk")
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        end = at + 8 + length + 4
        if end > len(data):
            raise _CutShort(f"its {kind.decode('latin-1')} chunk needs {length} bytes that are not there")
        body = data[at + 8:at + 8 + length]
        crc, = struct.unpack(">I", data[end - 4:end])
        if kind in _CRITICAL and zlib.crc32(kind + body) != crc:
            raise _Damaged(f"the checksum of its {kind.decode('latin-1')} chunk is wrong")
        yield kind, body
        if kind == b"IEND":
            return
        at = end


def _check_scanlines(compressed: bytes, rows: list[int]) -> None:
    """Inflates the picture data and checks that it holds every scanline, each
    with a filter type PNG knows."""
    inflater = zlib.decompressobj()
    pending = compressed
    buffer, at, row = b"", 0, 0
    try:
        while row < len(rows):
            if len(buffer) - at < rows[row] + 1:
                if not pending and not inflater.unconsumed_tail:
                    break
                buffer = buffer[at:] + inflater.decompress(inflater.unconsumed_tail or pending, _INFLATE_STEP)
                at, pending = 0, b""
                continue
            if buffer[at] > 4:
                raise _Damaged(f"scanline {row + 1} has the unknown filter type {buffer[at]}")
            at += rows[row] + 1
            row += 1
        inflater.flush()
    except zlib.error as e:
        raise _Damaged(f"its picture data does not inflate ({e})") from None
    if row < len(rows):
        if inflater.eof:
            raise _Damaged(f"its picture data holds only {row} of its {len(rows)} scanlines")
        raise _CutShort(f"its picture data stops after {row} of its {len(rows)} scanlines")
    if not inflater.eof:
        raise _CutShort("its picture data stops before the end of its compressed stream")


def _check_png(data: bytes) -> None:
    if len(data) < len(PNG_SIGNATURE) and PNG_SIGNATURE.startswith(data):
        raise _CutShort("it is empty" if not data else f"it holds only {len(data)} bytes")
    if not data.startswith(PNG_SIGNATURE):
        raise _Damaged("it does not start like a PNG file")
    header = None
    compressed = []
    for kind, body in _chunks(data):
        if header is None:
            if kind != b"IHDR" or len(body) != 13:
                raise _Damaged("it does not begin with a picture header")
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed.append(body)
    width, height, depth, colour, compression, filtering, interlace = header
    if (not width or not height or depth not in _DEPTHS.get(colour, ()) or compression or filtering
            or interlace > 1):
        raise _Damaged(f"its header is invalid ({width}x{height}, colour type {colour}, depth {depth})")
    if not compressed:
        raise _Damaged("it holds no picture data")
    _check_scanlines(b"".join(compressed), _rows(width, height, depth * _CHANNELS[colour], interlace == 1))


def _check_svg(data: bytes) -> None:
    try:
        ElementTree.fromstring(data)
    except ElementTree.ParseError as e:
        raise _Damaged(f"it is not well-formed SVG ({e})") from None


def check_picture(path: Path) -> None:
    """Refuses a PNG or SVG file that is cut short or damaged, naming it."""
    try:
        data = path.read_bytes()
    except OSError as e:
        raise ConvertError(f"cannot read {path}: {e.strerror}") from None
    try:
        if data.startswith(PNG_SIGNATURE) or path.suffix.lower() in (".png", ".apng"):
            _check_png(data)
        elif path.suffix.lower() == ".svg":
            _check_svg(data)
    except _CutShort as e:
        raise ConvertError(f"{path} is cut short: {e}; export it again") from None
    except _Damaged as e:
        raise ConvertError(f"{path} is damaged: {e}; export it again") from None


def check_pictures(paths: list[Path]) -> None:
    """Every file of a sequence; the first damaged one in order is the one named.
    Inflating releases the interpreter's lock, so the files are read side by side."""
    with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        for _ in pool.map(check_picture, paths):
            pass

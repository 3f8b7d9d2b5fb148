"""Zips a character's folder into a .kirrin package: character.json,
mappings.json, the preview picture character.json names, and assets/*_hevc.h265,
nothing else. The same folder always gives the same bytes (sorted entries,
fixed times and modes). Used by scripts/pack-character (after the checker)
and by the build, which packs the built-in characters.

    pack_character.py DIR OUT
"""

import json
import os
import sys
import zipfile
from pathlib import Path

EPOCH = (1980, 1, 1, 0, 0, 0)  # the earliest time a zip can hold


def entry(name: str, mode: int) -> zipfile.ZipInfo:
    info = zipfile.ZipInfo(name, EPOCH)
    info.create_system = 3  # Unix, so that the modes below are kept
    info.external_attr = mode << 16
    return info


def members(folder: Path) -> list[tuple[str, Path]]:
    character = json.loads((folder / "character.json").read_text(encoding="utf-8"))
    preview = character.get("preview")
    if not isinstance(preview, str) or not (folder / preview).is_file():
        raise SystemExit(f"pack-character: {folder}/character.json names no preview picture in the folder")
    names = ["character.json", "mappings.json", preview]
    for name in names:
        if not (folder / name).is_file():
            raise SystemExit(f"pack-character: {folder}/{name} does not exist")
    clips = sorted(p for p in (folder / "assets").glob("*_hevc.h265") if p.is_file() and not p.is_symlink())
    return [(n, folder / n) for n in names] + [("assets/" + p.name, p) for p in clips]


def pack(folder: Path, out: Path) -> int:
    files = members(folder)
    partial = out.with_name(out.name + ".part")
    out.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(partial, "w") as archive:
        archive.writestr(entry("assets/", 0o40755), b"")
        for name, path in files:
            info = entry(name, 0o100644)
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, path.read_bytes(), compresslevel=9)
    os.replace(partial, out)
    return len(files)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit("usage: pack_character.py DIR OUT")
    count = pack(Path(sys.argv[1]), Path(sys.argv[2]))
    print(f"pack-character: {sys.argv[2]} ({count} files, {Path(sys.argv[2]).stat().st_size} bytes)")

"""What the last run made, kept in the character folder (.build-character.json),
so that a run converts only what changed: each source's content digest (read
again only when a file's size or modification time moved), what was learnt of
each source, and for each clip the digest of everything it was made from and
the size and time of the clip and sidecar it left."""

import hashlib
import json
import os
from pathlib import Path
import subprocess

from clipconv.inputs import SEQUENCE_PATTERN

STATE_FILE = ".build-character.json"
VERSION = 1
_CONVERTER = Path(__file__).resolve().parents[1] / "clipconv"


def digest(*parts: object) -> str:
    return hashlib.sha256(json.dumps(parts, sort_keys=True, default=str).encode()).hexdigest()


def file_mark(path: Path) -> list[int] | None:
    """Size and modification time: what tells that a file was replaced or changed."""
    try:
        st = path.stat()
    except OSError:
        return None
    return [st.st_size, st.st_mtime_ns]


def converter_digest() -> str:
    """The converter's code and ffmpeg's version: either changing may change every clip."""
    code = [(p.name, p.read_bytes().hex()) for p in sorted(_CONVERTER.glob("*.py"))]
    try:
        version = subprocess.run(["ffmpeg", "-hide_banner", "-version"], capture_output=True, text=True,
                                 check=False).stdout.splitlines()[:1]
    except FileNotFoundError:
        version = []
    return digest(code, version)


class State:
    def __init__(self, folder: Path):
        self.path = folder / STATE_FILE
        self.files: dict[str, list] = {}     # path -> [size, mtime_ns, sha256]
        self.surveys: dict[str, dict] = {}   # action -> {"key", "width", "height", "fps", "box"}
        self.clips: dict[str, dict] = {}     # clip name -> {"key", "clip", "sidecar"}
        self.preview: dict = {}
        self.note = ""
        try:
            data = json.loads(self.path.read_text(encoding="utf-8"))
        except FileNotFoundError:
            return
        except (OSError, ValueError) as e:
            self.note = f"{self.path} cannot be read ({e}); converting everything again"
            return
        if not isinstance(data, dict) or data.get("version") != VERSION:
            self.note = f"{self.path} is of another version; converting everything again"
            return
        self.files = data.get("files", {})
        self.surveys = data.get("surveys", {})
        self.clips = data.get("clips", {})
        self.preview = data.get("preview", {})

    def save(self) -> None:
        partial = self.path.with_name(self.path.name + ".partial")
        data = {"version": VERSION, "files": self.files, "surveys": self.surveys, "clips": self.clips,
                "preview": self.preview}
        partial.write_text(json.dumps(data, indent=1, sort_keys=True) + "\n", encoding="utf-8")
        os.replace(partial, self.path)

    def file_digest(self, path: Path, seen: dict[str, list]) -> str:
        """The file's content digest, read again only when its size or time moved.
        seen collects the files of this run, which replace the state's."""
        key = str(path)
        mark = file_mark(path)
        known = self.files.get(key)
        if mark is not None and known and known[:2] == mark:
            seen[key] = known
            return known[2]
        sha = hashlib.sha256()
        with open(path, "rb") as f:
            while chunk := f.read(1 << 20):
                sha.update(chunk)
        seen[key] = [*(mark or [0, 0]), sha.hexdigest()]
        return sha.hexdigest()

    def source_digest(self, source: Path, seen: dict[str, list]) -> str:
        """A file's content, or for a folder of frames (or a pattern, whose folder
        counts) the names and contents of the files in it."""
        pattern = SEQUENCE_PATTERN.search(source.name) is not None
        folder = source.parent if pattern else source
        if not folder.is_dir():
            return digest(self.file_digest(source, seen))
        files = sorted(p for p in folder.iterdir() if p.is_file())
        return digest(source.name if pattern else "", [(p.name, self.file_digest(p, seen)) for p in files])

"""Command line of scripts/build-character."""

import argparse
from pathlib import Path
import subprocess
import sys

from buildcharacter.build import BuildError, build
from buildcharacter.project import ProjectError, load
from buildcharacter.state import STATE_FILE

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "scripts" / "lib"))
import pack_character  # noqa: E402


def _parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(
        prog="scripts/build-character",
        description="Builds a whole character folder from its project file: every action's clip converted "
                    "by convert-clip from its source, all cut from one common box so that the character keeps "
                    "its size from action to action, mappings.json with each action's fps, character.json and "
                    "the preview picture; then runs scripts/check-character on the folder. Only what changed "
                    f"since the last run is converted again (the folder's {STATE_FILE} remembers it).",
        epilog="docs/characters.md describes the project file.")
    p.add_argument("project", metavar="PROJECT", help="the project file (JSON)")
    pack = p.add_mutually_exclusive_group()
    pack.add_argument("--pack", action="store_true",
                      help="also pack the folder into FOLDER/../<folder name>.kirrin, as scripts/pack-character")
    pack.add_argument("--pack-to", metavar="OUT.kirrin", help="also pack the folder into OUT.kirrin")
    p.add_argument("--force", action="store_true", help="convert every clip again, changed or not")
    return p


def check(folder: Path) -> bool:
    return subprocess.run([str(ROOT / "scripts" / "check-character"), str(folder)]).returncode == 0


def main(argv: list[str]) -> int:
    args = _parser().parse_args(argv)
    try:
        project = load(Path(args.project))
        built = build(project, args.force)
    except (ProjectError, BuildError) as e:
        for line in str(e).splitlines():
            print(f"build-character: error: {line}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"build-character: error: {e}", file=sys.stderr)
        return 1
    folder = project.folder
    box = built.box
    print(f"build-character: {folder}: {len(project.actions)} actions, {len(built.converted)} converted, "
          f"{len(built.unchanged)} unchanged; common box {box.box} of {box.canvas_width}x{box.canvas_height}")
    sys.stdout.flush()
    if not check(folder):
        print(f"build-character: error: scripts/check-character found errors in {folder}"
              + ("; not packed" if args.pack or args.pack_to else ""), file=sys.stderr)
        return 1
    if args.pack or args.pack_to:
        out = Path(args.pack_to) if args.pack_to else folder.parent / f"{folder.name}.kirrin"
        count = pack_character.pack(folder, out)
        print(f"build-character: {out} ({count} files, {out.stat().st_size} bytes)")
    return 0

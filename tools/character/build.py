"""Draws a built-in character's frames into its project's sources, builds the
project (scripts/build-character) and draws its contact sheet."""

import argparse
import json
from pathlib import Path
import subprocess
import tempfile

from buildcharacter.cli import main as build_character
from character import body, penguin
from character.catalogue import ACTIONS
from character.frames import write_frames
from character.sheet import contact_sheet

HERE = Path(__file__).resolve().parent
# The creatures the same poses can draw, and the project each is built from.
LOOKS = {"critter": (body, HERE / "default.project.json"), "penguin": (penguin, HERE / "penguin.project.json")}
TITLES = {"critter": "Default character", "penguin": "Pip the penguin"}


def frame_folders(project: Path) -> dict[str, Path]:
    """Where the project reads each action's frames; its actions must be the catalogue's."""
    data = json.loads(project.read_text(encoding="utf-8"))
    sources = project.parent / data.get("sources", ".")
    folders = {name: sources / entry["source"] for name, entry in data["actions"].items()}
    if set(folders) != {plan.name for plan in ACTIONS}:
        raise SystemExit(f"make-character: {project} does not list the actions of tools/character/catalogue.py")
    return folders


def build_sheet(path: Path, look=body, title: str = "Default character") -> None:
    """Writes the sheet as a paletted PNG, which keeps it small enough for the docs."""
    with tempfile.TemporaryDirectory(prefix="make-character-") as tmp:
        full = Path(tmp) / "sheet.png"
        contact_sheet(look, title).write_to_png(str(full))
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                        "-i", str(full), "-filter_complex",
                        "[0:v]split[a][b];[a]palettegen=max_colors=128:stats_mode=full[p];"
                        "[b][p]paletteuse=dither=none",
                        "-frames:v", "1", "-update", "1", str(path)], check=True)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(
        prog="scripts/make-character",
        description="Draws the frames of Kirrin's own default character, the mint critter of tools/character/, "
                    "from code into build/character-frames/, and builds the character from them with "
                    "scripts/build-character and its project tools/character/default.project.json: its clips "
                    "(with their sidecars) in assets/, mappings.json, character.json and preview.png; then its "
                    "contact sheet in docs/characters-contact-sheet.png. Only the clips whose frames changed are "
                    "encoded again. scripts/make-character --penguin does the same for the second built-in "
                    "character, Pip the penguin (tools/character/penguin.project.json, characters/penguin/, "
                    "docs/characters-penguin-sheet.png). The same code always gives the same frames.",
        epilog="This is not the tool for a character of your own: scripts/convert-clip turns your frames or "
               "videos into clips, scripts/build-character builds a whole character from a project file, "
               "scripts/check-character checks the character and scripts/preview-clip shows a clip as the pet "
               "will (docs/characters.md).")
    parser.add_argument("--look", choices=sorted(LOOKS), default="critter",
                        help="which creature to draw (default: critter, the default character)")
    parser.add_argument("--sheet", help="also write the contact sheet PNG here")
    parser.add_argument("--no-clips", action="store_true", help="build nothing: only draw the frames and the sheet")
    parser.add_argument("--force", action="store_true", help="encode every clip again, changed or not")
    args = parser.parse_args(argv)
    look, project = LOOKS[args.look]
    folders = frame_folders(project)
    for plan in ACTIONS:
        write_frames(plan, folders[plan.name], look)
    print(f"make-character: the frames of {len(ACTIONS)} actions in {folders[ACTIONS[0].name].parent.resolve()}")
    if not args.no_clips:
        status = build_character([str(project), *(["--force"] if args.force else [])])
        if status != 0:
            return status
    if args.sheet:
        build_sheet(Path(args.sheet), look, TITLES[args.look])
        print(f"{args.sheet}: contact sheet")
    return 0

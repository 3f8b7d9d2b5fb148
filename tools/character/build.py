"""Regenerates the clips in assets/ and the contact sheet, from nothing but code."""

import argparse
from pathlib import Path
import shutil
import subprocess
import sys
import tempfile

from clipconv.cli import run as convert_clip
from clipconv.errors import ConvertError
from character import body, penguin
from character.catalogue import ACTIONS, FPS, ROOT, ActionSpec, by_name
from character.frames import write_frames
from character.render import render
from character.sheet import contact_sheet

# The creatures the same poses can draw: the default critter and Pip the penguin.
LOOKS = {"critter": body, "penguin": penguin}


def build_clip(plan: ActionSpec, assets: Path, workdir: Path, look=body) -> str:
    frames_dir = workdir / plan.name
    write_frames(plan, frames_dir, look)
    try:
        return convert_clip([str(frames_dir), plan.file, "--out-dir", str(assets),
                             "--size", "192", "--fps", str(FPS)])
    finally:
        shutil.rmtree(frames_dir, ignore_errors=True)


TITLES = {"critter": "Default character", "penguin": "Pip the penguin"}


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
                    "from code, and encodes them into its clips (with their sidecars) in assets/ and its "
                    "contact sheet in docs/characters-contact-sheet.png, replacing what is there. "
                    "scripts/make-character --penguin draws the second built-in character, Pip the penguin, "
                    "instead: its clips and sidecars in characters/penguin/assets/, its preview.png and "
                    "docs/characters-penguin-sheet.png. The same code always gives the same frames.",
        epilog="This is not the tool for a character of your own: scripts/convert-clip turns your frames or "
               "videos into clips, scripts/check-character checks the character and scripts/preview-clip "
               "shows a clip as the pet will (docs/characters.md).")
    parser.add_argument("--assets", default="assets", help="directory for the clips (default: assets)")
    parser.add_argument("--sheet", help="also write the contact sheet PNG here")
    parser.add_argument("--only", action="append", metavar="ACTION",
                        help="only this action of the character (may be repeated)")
    parser.add_argument("--look", choices=sorted(LOOKS), default="critter",
                        help="which creature to draw (default: critter, the default character)")
    parser.add_argument("--preview", help="also write the root action's first frame here (character.json's preview)")
    parser.add_argument("--no-clips", action="store_true", help="encode no clips (only the sheet or preview)")
    args = parser.parse_args(argv)
    look = LOOKS[args.look]
    assets = Path(args.assets)
    assets.mkdir(parents=True, exist_ok=True)
    wanted = [s for s in ACTIONS if (not args.only or s.name in args.only) and not args.no_clips]
    unknown = set(args.only or []) - {s.name for s in ACTIONS}
    if unknown:
        print(f"make-character: error: no action {', '.join(sorted(unknown))}", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="make-character-") as tmp:
        for plan in wanted:
            try:
                print(build_clip(plan, assets, Path(tmp), look))
            except ConvertError as e:
                print(f"make-character: error: {plan.name}: {e}", file=sys.stderr)
                return 1
    if args.sheet:
        build_sheet(Path(args.sheet), look, TITLES[args.look])
        print(f"{args.sheet}: contact sheet")
    if args.preview:
        render(by_name(ROOT).pose(0), look).write_to_png(args.preview)
        print(f"{args.preview}: preview")
    return 0

"""Regenerates the clips in assets/ and the contact sheet, from nothing but code."""

import argparse
from pathlib import Path
import shutil
import subprocess
import sys
import tempfile

from clipconv.cli import run as convert_clip
from clipconv.errors import ConvertError
from character.catalogue import ACTIONS, FPS, ActionSpec
from character.frames import write_frames
from character.sheet import contact_sheet


def build_clip(plan: ActionSpec, assets: Path, workdir: Path) -> str:
    frames_dir = workdir / plan.name
    write_frames(plan, frames_dir)
    try:
        return convert_clip([str(frames_dir), plan.file, "--out-dir", str(assets),
                             "--size", "192", "--fps", str(FPS)])
    finally:
        shutil.rmtree(frames_dir, ignore_errors=True)


def build_sheet(path: Path) -> None:
    """Writes the sheet as a paletted PNG, which keeps it small enough for the docs."""
    with tempfile.TemporaryDirectory(prefix="make-character-") as tmp:
        full = Path(tmp) / "sheet.png"
        contact_sheet().write_to_png(str(full))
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
                    "contact sheet in docs/characters-contact-sheet.png, replacing what is there. The same "
                    "code always gives the same frames.",
        epilog="This is not the tool for a character of your own: scripts/convert-clip turns your frames or "
               "videos into clips, scripts/check-character checks the character and scripts/preview-clip "
               "shows a clip as the pet will (docs/characters.md).")
    parser.add_argument("--assets", default="assets", help="directory for the clips (default: assets)")
    parser.add_argument("--sheet", help="also write the contact sheet PNG here")
    parser.add_argument("--only", action="append", metavar="ACTION",
                        help="only this action of the default character (may be repeated)")
    args = parser.parse_args(argv)
    assets = Path(args.assets)
    assets.mkdir(parents=True, exist_ok=True)
    wanted = [s for s in ACTIONS if not args.only or s.name in args.only]
    unknown = set(args.only or []) - {s.name for s in ACTIONS}
    if unknown:
        print(f"make-character: error: no action {', '.join(sorted(unknown))}", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="make-character-") as tmp:
        for plan in wanted:
            try:
                print(build_clip(plan, assets, Path(tmp)))
            except ConvertError as e:
                print(f"make-character: error: {plan.name}: {e}", file=sys.stderr)
                return 1
    if args.sheet:
        build_sheet(Path(args.sheet))
        print(f"{args.sheet}: contact sheet")
    return 0

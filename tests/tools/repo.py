"""Where things are, for the tool tests; also puts tools/ on the import path."""

from pathlib import Path
import sys

ROOT = Path(__file__).resolve().parents[2]
TOOLS = ROOT / "tools"
ASSETS = ROOT / "assets"
MAPPINGS = ROOT / "mappings.json"
CONVERT_CLIP = ROOT / "scripts" / "convert-clip"

if str(TOOLS) not in sys.path:
    sys.path.insert(0, str(TOOLS))

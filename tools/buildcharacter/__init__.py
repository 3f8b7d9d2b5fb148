"""Builds a whole character folder from a project file (scripts/build-character):
every action's clip through convert-clip, cut from one common box, mappings.json
with each action's frame rate, character.json and the preview, then the checker
and, when asked, the package."""

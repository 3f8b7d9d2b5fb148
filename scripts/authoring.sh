# Sourced (not run) by scripts/check-character and scripts/preview-clip, which
# set root to the project directory. authoring_program NAME prints the path of
# the host program NAME (tools/authoring), building it first when needed.
# KIRRIN_AUTHORING_BIN names a directory that already holds the programs.
authoring_program() {
  if [[ -n "${KIRRIN_AUTHORING_BIN:-}" ]]; then
    echo "$KIRRIN_AUTHORING_BIN/$1"
    return
  fi
  (
    cd "$root"
    if [[ ! -f build/host/CMakeCache.txt ]]; then
      scripts/build-libde265 >&2
      cmake --preset host >/dev/null
    fi
    cmake --build --preset host --target "$1" >/dev/null
  ) || { echo "$(basename "$0"): cannot build $1 (see above)" >&2; exit 1; }
  echo "$root/build/host/tools/authoring/$1"
}

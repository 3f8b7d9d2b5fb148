# Sourced by scripts/build-minizip: archive_uri prints the main Debian archive's
# address as this machine's apt sources give it (the first http(s) URI of an
# enabled entry for the installed release's own suite). Needs die().
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[[ -n $codename ]] || die "cannot tell the Debian release from /etc/os-release"
archive_uri() {
  local deb822=(/etc/apt/sources.list.d/*.sources) one_line=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list)
  local readable=() f uri=
  for f in "${one_line[@]}"; do [[ -r $f ]] && readable+=("$f"); done
  if ((${#deb822[@]})); then
    uri=$(awk -v cn="$codename" '
      function reset() { types = ""; uris = ""; suites = ""; enabled = "yes"; field = "" }
      function take(   n, u, i) {
        if (!done && enabled !~ /^[ \t]*[Nn][Oo][ \t]*$/ &&
            (" " types " ") ~ /[ \t]deb(-src)?[ \t]/ && (" " suites " ") ~ ("[ \t]" cn "[ \t]")) {
          n = split(uris, u)
          for (i = 1; i <= n; i++) if (u[i] ~ /^https?:\/\//) { print u[i]; done = 1; break }
        }
        reset()
      }
      BEGIN { reset() }
      FNR == 1 { take() }
      /^#/ { next }
      /^[ \t]*$/ { take(); next }
      /^[ \t]/ {
        if (field == "types") types = types " " $0
        else if (field == "uris") uris = uris " " $0
        else if (field == "suites") suites = suites " " $0
        next
      }
      {
        field = tolower(substr($0, 1, index($0, ":") - 1)); value = substr($0, index($0, ":") + 1)
        if (field == "types") types = value
        else if (field == "uris") uris = value
        else if (field == "suites") suites = value
        else if (field == "enabled") enabled = value
      }
      END { take() }
    ' "${deb822[@]}")
  fi
  if [[ -z $uri ]] && ((${#readable[@]})); then
    uri=$(awk -v cn="$codename" '
      /^[ \t]*deb(-src)?[ \t]/ {
        line = $0; sub(/#.*/, "", line)
        if (match(line, /\[[^]]*\]/)) line = substr(line, 1, RSTART - 1) " " substr(line, RSTART + RLENGTH)
        n = split(line, f)
        if (n >= 3 && f[2] ~ /^https?:\/\// && f[3] == cn) { print f[2]; exit }
      }
    ' "${readable[@]}")
  fi
  echo "$uri"
}

# Sourced by the build checks' self-tests: the check under test ($1), a
# scratch tree removed on exit, a failure count, and writing files into it.
set -euo pipefail
check="$1"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
failures=0

put() {  # put FILE LINE...: writes the file below the tree
  mkdir -p "$(dirname "$tree/$1")"
  local file="$1"
  shift
  printf '%s\n' "$@" >"$tree/$file"
}

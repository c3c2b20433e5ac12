#!/usr/bin/env bash
# End to end on cards that are file systems of their own (a tmpfs in a
# private mount namespace, where this system lets a user make one), against
# kr7314-service's demo data (about 600 KiB):
# 1. a 256 KiB card: "Cannot create file (N)" for the first file that does
#    not fit, "The card needs 1 MiB more free space", "Update failed",
#    exit 1; the log went up, no file of the list was written, no temporary
#    file is left, the closing request was sent;
# 2. a read-only card: the detail says the card is write-protected;
# 3. a 4 MiB card: the update completes.
# Usage: small_card_test.sh KR7314 KR7314_SERVICE
set -euo pipefail
client="$1"
service="$2"

source "$(dirname "$0")/lib.sh"

if ! unshare -rm true 2>/dev/null; then
  echo "small card test skipped: this system lets no user make a mount namespace (unshare -rm)"
  exit 0
fi
password="small-$RANDOM"
start_demo_service "$service" "$password"

# on_card NAME SIZE OPTIONS: the console client on a fresh tmpfs of SIZE
# mounted with OPTIONS (a log on it, made before a read-only remount).
on_card() {
  local name="$1" size="$2" options="$3" card="$work/$1"
  mkdir -p "$card"
  set +e
  printf '123456789\n%s\n' "$password" | unshare -rm bash -c '
    card="$1"; size="$2"; options="$3"; shift 3
    mount -t tmpfs -o "size=$size" tmpfs "$card" || exit 90
    mkdir "$card/logs" && echo "a log" >"$card/logs/unit.log"
    [ -z "$options" ] || mount -o "remount,$options" "$card" || exit 91
    timeout 120 "$@" --console b --card "$card"; rc=$?
    (cd "$card" && find . -mindepth 1 | sort) >"$card.tree"
    exit $rc' _ "$card" "$size" "$options" "$client" >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.rc"
  set -e
}
requests_of() { requests_log | grep -c "$1" || true; }

# 1. Too small.
before=$(requests_of 'get\.php')
on_card small 256k ""
check "small card: exit 1" test "$(cat "$work/small.rc")" = 1
check "small card: the first file that does not fit" grep -qE '^Cannot create file \([0-9]+\)$' "$work/small.err"
check "small card: what it lacks" grep -qx 'The card needs 1 MiB more free space' "$work/small.err"
check "small card: Update failed" grep -qx 'Update failed' "$work/small.err"
check "small card: the log went up first" grep -qx '1 log file uploaded and removed from the card' "$work/small.out"
check "small card: nothing written, no temporary file (the emptied logs folder went too)" test ! -s "$work/small.tree"
check "small card: only the closing request" test "$(($(requests_of 'get\.php') - before))" = 1

# 2. Write-protected.
on_card locked 4m ro
check "locked card: exit 1" test "$(cat "$work/locked.rc")" = 1
check "locked card: said to be write-protected" \
  grep -q 'the card is write-protected: slide its lock switch to unlock it' "$work/locked.err"
check "locked card: Update failed" grep -qx 'Update failed' "$work/locked.err"

# 3. Room enough.
on_card roomy 4m ""
check "roomy card: exit 0" test "$(cat "$work/roomy.rc")" = 0
check "roomy card: every file" test "$(grep -c ' bytes OK' "$work/roomy.out")" = \
  "$(cd "$work/software" && find . -type f -size +0 | wc -l)"
echo "small card: all checks passed"

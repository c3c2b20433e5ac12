#!/usr/bin/env bash
# End to end: the console client killed with SIGKILL at random moments of
# multi-file downloads against kr7314-service, then one run to the end. The
# card then equals the service's tree, no temporary file is left, every
# listed file was at all times bytes the service once listed, and ver.dat
# and pass.ini were always whole.
# Each round the service lists new bytes for every file, and the kill waits
# for a random number of the round's files to have been served: a run takes
# well under a second here, so a kill at a random time would mostly miss it.
# Usage: killed_download_test.sh KR7314 KR7314_SERVICE
set -euo pipefail
client="$1"
service="$2"

source "$(dirname "$0")/lib.sh"

password="kill-$RANDOM"
data="$work/data"
demo_data "$service" "$data" "$password"
mkdir -p "$work/software/big" "$work/versions"
files=32
serve_version() {  # serve_version TAG: the service's release gets 1 MiB files whose bytes depend on TAG
  python3 - "$1" "$files" "$work/software/big" <<'PY'
import random, sys
tag, count, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
for i in range(1, count + 1):
    with open(f"{folder}/part{i}.bin", "wb") as f:
        f.write(random.Random(f"{tag}-{i}").randbytes(1 << 20))
PY
  cp -r "$work/software/big" "$work/versions/$1"
  publish_tree "$service" "$data" "$work/software"
}
serve_version old
start_service "$service" "$data"
export XDG_DATA_HOME="$work/xdg"
card="$work/card"
reference="$work/reference"
mkdir -p "$card"

printf '123456789\n%s\n' "$password" | timeout 120 "$client" --console b --card "$card" >/dev/null 2>&1
check "first run brought the card up to date" diff -r --exclude=ver.dat --exclude=pass.ini "$work/software" "$card"
# A card that no kill touches tells what ver.dat a whole run writes for each
# version. (After a kill that came between the last file and ver.dat the card
# keeps its older ver.dat until the next run records the list: the round's
# checks accept either.)
cp -r "$card" "$reference"

whole_pass_ini() { python3 - "$1" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
sys.exit(0 if re.fullmatch(rb"serial=123456789\r\r\npass=[A-Za-z0-9+/]+=*\r\r\n", data) else 1)
PY
}
served() { grep -c '"request":"POST /script/get\.php"' "$work/access.log" || true; }  # polled: no converter
hits=0
leftovers=0
for round in 1 2 3 4 5 6; do
  serve_version "round$round"
  timeout 120 "$client" --console b --card "$reference" </dev/null >/dev/null 2>&1 ||
    fail "round $round: the reference run failed"
  cp "$reference/ver.dat" "$work/ver.new"
  cp "$card/ver.dat" "$work/ver.before"

  files_before_kill=$((RANDOM % files))
  until_served=$(($(served) + files_before_kill + 1))
  "$client" --console b --card "$card" </dev/null >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 2000); do  # at most about 10 s
    [ "$(served)" -lt "$until_served" ] && kill -0 "$pid" 2>/dev/null || break
    sleep 0.005
  done
  sleep "0.00$((RANDOM % 10))"
  if kill -9 "$pid" 2>/dev/null; then hits=$((hits + 1)); fi
  wait "$pid" 2>/dev/null || true

  [ -z "$(find "$card" -name '.*.kr7314-*.tmp')" ] || leftovers=$((leftovers + 1))
  check "round $round: pass.ini whole" whole_pass_ini "$card/pass.ini"
  check "round $round: ver.dat its old or its new bytes" \
    eval 'cmp -s "$card/ver.dat" "$work/ver.before" || cmp -s "$card/ver.dat" "$work/ver.new"'
  for f in "$card"/big/part*.bin; do
    name="$(basename "$f")"
    known=no
    for version in "$work"/versions/*; do
      if cmp -s "$f" "$version/$name"; then known=yes; break; fi
    done
    [ "$known" = yes ] || fail "round $round: $name holds bytes the service never listed"
  done
done
echo "$hits of 6 kills hit a running client; $leftovers left a temporary file"
check "at least half the kills hit a running client" test "$hits" -ge 3

timeout 120 "$client" --console b --card "$card" </dev/null >"$work/last.out" 2>"$work/last.err" ||
  fail "the last run failed: $(cat "$work/last.err")"
check "the card equals the service's tree" diff -r --exclude=ver.dat --exclude=pass.ini "$work/software" "$card"
check "no temporary file left" test -z "$(find "$card" -name '.*.kr7314-*.tmp')"
check "pass.ini whole at the end" whole_pass_ini "$card/pass.ini"
check "ver.dat records the last list" cmp "$reference/ver.dat" "$card/ver.dat"
echo "1 passed, 0 failed: killed downloads"

#!/usr/bin/env bash
# End to end: the console client killed with SIGKILL at random moments of a
# multi-file download against kr7314-service, then one run to the end. The
# card then equals the service's tree, no temporary file is left, every
# listed file was at all times its old or its new bytes, and ver.dat and
# pass.ini were always whole.
# Usage: killed_download_test.sh KR7314 KR7314_SERVICE
set -euo pipefail
client="$1"
service="$2"

source "$(dirname "$0")/lib.sh"

password="kill-$RANDOM"
data="$work/data"
"$service" init-demo --data "$data" --password "$password" >/dev/null
mkdir -p "$data/software/big"
make_files() {  # make_files TAG: 32 files of 1 MiB whose bytes depend on TAG
  for i in $(seq 1 32); do
    python3 -c "import sys,random; r=random.Random('$1-$i'); sys.stdout.buffer.write(r.randbytes(1<<20))" \
      >"$data/software/big/part$i.bin"
  done
}
make_files old
start_service "$service" "$data"
export XDG_DATA_HOME="$work/xdg"
card="$work/card"
mkdir -p "$card"

printf '123456789\n%s\n' "$password" | timeout 120 "$client" --console b --card "$card" >/dev/null 2>&1
check "first run brought the card up to date" diff -r --exclude=ver.dat --exclude=pass.ini "$data/software" "$card"
cp -r "$card/big" "$work/old-big"
cp "$card/ver.dat" "$work/ver.old"

make_files new  # the service now lists other bytes for every big file
whole_pass_ini() { python3 - "$1" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
sys.exit(0 if re.fullmatch(rb"serial=123456789\r\r\npass=[A-Za-z0-9+/]+=*\r\r\n", data) else 1)
PY
}
hits=0
leftovers=0
for round in 1 2 3 4 5 6; do
  "$client" --console b --card "$card" </dev/null >/dev/null 2>&1 &
  pid=$!
  sleep "0.$((RANDOM % 5 + 1))"
  if kill -9 "$pid" 2>/dev/null; then hits=$((hits + 1)); fi
  wait "$pid" 2>/dev/null || true
  [ -z "$(find "$card" -name '.*.kr7314-*.tmp')" ] || leftovers=$((leftovers + 1))
  cp "$card/ver.dat" "$work/ver.after$round"
  check "round $round: pass.ini whole" whole_pass_ini "$card/pass.ini"
  for f in "$card"/big/part*.bin; do
    name="$(basename "$f")"
    cmp -s "$f" "$work/old-big/$name" || cmp -s "$f" "$data/software/big/$name" ||
      fail "round $round: $name is neither its old nor its new bytes"
  done
done
check "at least one kill hit a running client ($hits of 6, $leftovers left a temporary file)" test "$hits" -gt 0

timeout 120 "$client" --console b --card "$card" </dev/null >"$work/last.out" 2>"$work/last.err" ||
  fail "the last run failed: $(cat "$work/last.err")"
check "the card equals the service's tree" diff -r --exclude=ver.dat --exclude=pass.ini "$data/software" "$card"
check "no temporary file left" test -z "$(find "$card" -name '.*.kr7314-*.tmp')"
for round in 1 2 3 4 5 6; do
  check "round $round: ver.dat old or new" eval 'cmp -s "$work/ver.after$round" "$work/ver.old" || cmp -s "$work/ver.after$round" "$card/ver.dat"'
done
check "pass.ini whole at the end" whole_pass_ini "$card/pass.ini"
echo "1 passed, 0 failed: killed downloads"

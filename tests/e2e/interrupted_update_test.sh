#!/usr/bin/env bash
# End to end: a run killed after it replaced the card's files and before it
# recorded them leaves the older ver.dat. The next run finds every file
# current and downloads nothing, yet records the list applied in ver.dat,
# says the card is up to date and exits 0; a run after that writes nothing.
# Usage: interrupted_update_test.sh KR7314
set -euo pipefail
client="$1"

source "$(dirname "$0")/lib.sh"

export XDG_DATA_HOME="$work/xdg"
card="$work/card"
mkdir -p "$card/data"
# ver.dat records: path, size (little-endian), tag, manifest flag, MD5.
# manifest.py CARD TAG CONTENTS: the card as a release of those bytes in both
# listed files leaves it, or (CARD "-") only the ver.dat of the service's list.
cat >"$work/manifest.py" <<'PY'
import hashlib, struct, sys
card, tag, contents = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
paths = [(b"hello.txt", "hello.txt"), (b"data\\second.bin", "data/second.bin")]
out = b""
for listed, local in paths:
    if card != "-":
        open(f"{card}/{local}", "wb").write(contents)
    out += listed.ljust(248, b"\0") + struct.pack("<I", len(contents)) + tag * 15 + b"\0" + hashlib.md5(contents).digest()
sys.stdout.buffer.write(out)
PY
python3 "$work/manifest.py" "$card" O "an older release of the file" >"$card/ver.dat"
cp "$card/ver.dat" "$work/ver.old"
python3 "$work/manifest.py" - T "hello from the scripted service
" >"$work/ver.new"

start_held_update "$work/killed.out"
pid=$held_pid
check "the first run downloaded both files and sent its closing request" \
  test "$(grep '^/script/get.php' "$work/scripted.log" | tr '\n' ' ')" = \
  "/script/get.php f=0 /script/get.php f=1 /script/get.php f=-1 "
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
check "it replaced the files" eval 'test "$(cat "$card/hello.txt")" = "hello from the scripted service"'
check "and was killed before it recorded them: ver.dat is the older one" cmp -s "$card/ver.dat" "$work/ver.old"
check "no pass.ini yet" test ! -e "$card/pass.ini"

: >"$work/scripted.log"
printf '123456789\npw\n' | timeout 60 "$client" --console --card "$card" >"$work/next.out" 2>"$work/next.err" ||
  fail "the next run did not exit 0: $(cat "$work/next.err")"
check "the next run downloaded nothing" \
  test "$(grep '^/script/get.php' "$work/scripted.log" | tr '\n' ' ')" = "/script/get.php f=-1 "
check "it says the card is up to date" \
  grep -q "Your software is up to date. No update is required at this time" "$work/next.err"
check "ver.dat records the list applied" cmp "$card/ver.dat" "$work/ver.new"
check "pass.ini saved as after a download" test -s "$card/pass.ini"

# A card that already records the list is not written.
before="$(stat -c '%i %Y' "$card/ver.dat" "$card/pass.ini")"
timeout 60 "$client" --console b --card "$card" </dev/null >"$work/last.out" 2>"$work/last.err" ||
  fail "the last run did not exit 0: $(cat "$work/last.err")"
check "the last run rewrote neither ver.dat nor pass.ini" test "$(stat -c '%i %Y' "$card/ver.dat" "$card/pass.ini")" = "$before"
check "ver.dat still records the list" cmp "$card/ver.dat" "$work/ver.new"
echo "1 passed, 0 failed: interrupted update"

#!/usr/bin/env bash
# End to end: the console client killed (SIGKILL) in the middle of a big file
# from kr7314-service, then a second run. The part the first run left on the
# card is taken up: the second run asks for the rest with a Range, the
# service answers 206 and sends only the rest, and the card's file is the
# service's byte for byte.
# The service is held (SIGSTOP) once the part has grown, so that the kill
# comes while the file is under way however fast the loopback is.
# Usage: resumed_download_test.sh KR7314 KR7314_SERVICE
set -euo pipefail
client="$1"
service="$2"

source "$(dirname "$0")/lib.sh"

password="resume-$RANDOM"
data="$work/data"
demo_data "$service" "$data" "$password"
mkdir -p "$work/software/big"
head -c $((64 << 20)) /dev/urandom >"$work/software/big/huge.bin"
publish_tree "$service" "$data" "$work/software"
start_service "$service" "$data"
export XDG_DATA_HOME="$work/xdg"
card="$work/card"
mkdir -p "$card"

part_bytes() {  # the size of the part of huge.bin on the card, 0 when there is none
  local part
  part="$(find "$card/big" -maxdepth 1 -name '.huge.bin.kr7314-*.tmp' 2>/dev/null | head -n 1)"
  [ -n "$part" ] && stat -c %s "$part" || echo 0
}

printf '123456789\n%s\n' "$password" | "$client" --console b --card "$card" >"$work/first.out" 2>&1 &
pid=$!
for _ in $(seq 2000); do  # at most about 20 s
  [ "$(part_bytes)" -lt $((8 << 20)) ] && kill -0 "$pid" 2>/dev/null || break
  sleep 0.01
done
kill -STOP "$service_pid"
kill -9 "$pid" 2>/dev/null || fail "the first run had ended before the kill: $(cat "$work/first.out")"
wait "$pid" 2>/dev/null || true
kill -CONT "$service_pid"
part="$(part_bytes)"
echo "the first run left $part bytes of $((64 << 20))"
check "the killed run left a part of the big file" test "$part" -ge $((8 << 20))
check "and not the whole file" test "$part" -lt $((64 << 20))
check "the big file is not in place yet" test ! -e "$card/big/huge.bin"
lines_before="$(request_mark)"

# The killed run wrote no pass.ini: the credentials are typed again.
printf '123456789\n%s\n' "$password" | timeout 120 "$client" --console b --card "$card" >"$work/second.out" 2>"$work/second.err" ||
  fail "the second run failed: $(cat "$work/second.err")"
requests_log "$lines_before" >"$work/second.log"
total=$(((64 << 20) + 2))
from=$((part + 2))
check "the second run asked for the rest and got a 206" \
  grep -q "^POST /script/get.php 206 bytes $from-$((total - 1))/$total sent $((total - from))\$" "$work/second.log"
sent_for_huge="$(grep -c "/$total sent" "$work/second.log" || true)"
check "the big file was asked for once" test "$sent_for_huge" -eq 1
check "the card's file is the service's byte for byte" cmp "$work/software/big/huge.bin" "$card/big/huge.bin"
check "the card equals the service's tree" diff -r --exclude=ver.dat --exclude=pass.ini "$work/software" "$card"
check "no temporary file left" test -z "$(find "$card" -name '.*.kr7314-*.tmp')"
echo "1 passed, 0 failed: resumed download"

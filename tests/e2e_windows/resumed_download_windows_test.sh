#!/usr/bin/env bash
# End to end under wine: "kr7314.exe --console" killed (SIGKILL) in the
# middle of a big file from kr7314-service, then a second run, which takes up
# the part the first left: it asks for the rest with a Range, the service
# answers 206 with only the rest, and the card's file is the service's byte
# for byte. The service is held (SIGSTOP) once the part has grown, so that
# the kill comes while the file is under way.
# Usage: resumed_download_windows_test.sh KR7314_EXE KR7314_SERVICE
set -euo pipefail
client="$1"
service="$2"

source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/wine_lib.sh"
start_wineserver

password="resume-$RANDOM"
data="$work/data"
demo_data "$service" "$data" "$password"
mkdir -p "$work/software/big"
size=$((32 << 20))
head -c "$size" /dev/urandom >"$work/software/big/huge.bin"
publish_tree "$service" "$data" "$work/software"
start_service "$service" "$data"
card="$work/card"
mkdir -p "$card"

part_bytes() {  # the size of the part of huge.bin on the card, 0 when there is none
  local part
  part="$(find "$card/big" -maxdepth 1 -name '.huge.bin.kr7314-*.tmp' 2>/dev/null | head -n 1)"
  [ -n "$part" ] && stat -c %s "$part" || echo 0
}

printf '123456789\n%s\n' "$password" |
  "$wine64_bin" "$client" --console b --card "$(windows_path "$card")" >"$work/first.out" 2>&1 &
pid=$!
for _ in $(seq 3000); do  # at most about 30 s: wine starts slowly
  [ "$(part_bytes)" -lt $((4 << 20)) ] && kill -0 "$pid" 2>/dev/null || break
  sleep 0.01
done
kill -STOP "$service_pid"
kill -9 "$pid" 2>/dev/null || fail "the first run had ended before the kill: $(cat "$work/first.out")"
wait "$pid" 2>/dev/null || true
kill -CONT "$service_pid"
part="$(part_bytes)"
echo "the first run left $part bytes of $size"
check "the killed run left a part of the big file" test "$part" -ge $((4 << 20))
check "and not the whole file" test "$part" -lt "$size"
lines_before="$(request_mark)"

printf '123456789\n%s\n' "$password" |
  timeout 120 "$wine64_bin" "$client" --console b --card "$(windows_path "$card")" \
    >"$work/second.out" 2>"$work/second.err" || fail "the second run failed: $(cat "$work/second.err")"
requests_log "$lines_before" >"$work/second.log"
total=$((size + 2))
from=$((part + 2))
check "the second run asked for the rest and got a 206" \
  grep -q "^POST /script/get.php 206 bytes $from-$((total - 1))/$total sent $((total - from))\$" "$work/second.log"
check "the card's file is the service's byte for byte" cmp "$work/software/big/huge.bin" "$card/big/huge.bin"
check "no temporary file left" test -z "$(find "$card" -name '.*.kr7314-*.tmp')"
echo "1 passed, 0 failed: resumed download under wine"

#!/usr/bin/env bash
# End to end under wine, a service and a card that are not what they should be:
# 1. A listed path that is not UTF-8 ("\xff.bin", "sub\xff\a.bin") is refused
#    as its entry's "Cannot create file (2)", then the closing request and
#    "Update failed", exit 1: no crash, nothing written for it.
# 2. A link to a folder outside the card inside logs, and a stale temporary
#    file in a linked folder: wine shows a Unix link to a folder as a reparse
#    point, as Windows shows a junction, and the client neither uploads,
#    deletes nor cleans up through it.
# Usage: hostile_card_windows_test.sh KR7314_EXE KR7314_SERVICE
set -euo pipefail
client="$1"
service="$2"

source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/wine_lib.sh"
start_wineserver

run_client() {  # run_client NAME CARD [args...]: the console client with the demo credentials
  local name="$1" card="$2"; shift 2
  set +e
  printf '123456789\n%s\n' "${password:-any}" |
    timeout 120 "$wine64_bin" "$client" --console --card "$(windows_path "$card")" "$@" \
      >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.rc"
  set -e
  sed -i 's/\r$//' "$work/$name.out" "$work/$name.err"
}

# 1. Paths that are not text.
for mode in odd-name odd-folder; do
  start_scripted "$mode"
  card="$work/card-$mode"
  mkdir -p "$card"
  run_client "$mode" "$card" b
  check "$mode: exit 1" test "$(cat "$work/$mode.rc")" = 1
  check "$mode: the second entry cannot be created" grep -q '^Cannot create file (2)$' "$work/$mode.err"
  check "$mode: Update failed" grep -q '^Update failed$' "$work/$mode.err"
  check "$mode: the detail names the path as not UTF-8" grep -q 'a name that is not UTF-8 text' "$work/$mode.err"
  check "$mode: no crash" bash -c "! grep -qi 'terminate\|exception\|backtrace' '$work/$mode.err'"
  check "$mode: the closing request was sent" grep -q '^/script/get.php f=-1$' "$work/scripted.log"
  check "$mode: the odd file was never asked for" bash -c "! grep -q '^/script/get.php f=1$' '$work/scripted.log'"
  check "$mode: only the first file reached the card" test "$(cd "$card" && find . -mindepth 1 | sort | tr '\n' ' ')" = "./hello.txt "
  stop_service
done

# 2. Links on the card.
password="links-$RANDOM"
start_demo_service "$service" "$password"
card="$work/card"
outside="$work/outside"
mkdir -p "$card/logs" "$outside/logs" "$outside/work"
echo "the unit's own log" >"$card/logs/real.log"
echo "not the unit's" >"$outside/logs/inner.log"
ln -s "$outside/logs" "$card/logs/linked"
stale=".a.bin.kr7314-999999-1-2.tmp"
echo "half" >"$outside/work/$stale"
ln -s "$outside/work" "$card/work"
echo "half" >"$card/$stale"  # a stale file on the card itself goes
run_client links "$card" b
check "links: exit 0" test "$(cat "$work/links.rc")" = 0
check "links: one log uploaded" grep -q '^1 log file uploaded and removed from the card$' "$work/links.out"
check "links: the card's log left the card" test ! -e "$card/logs/real.log"
check "links: the service has the card's log" test -n "$(find "$work/data" -name real.log)"
check "links: the linked log was not uploaded" test -z "$(find "$work/data" -name inner.log)"
check "links: the linked folder's log is still there" test -f "$outside/logs/inner.log"
check "links: the link stays" test -L "$card/logs/linked"
check "links: the temporary file behind a link stays" test -f "$outside/work/$stale"
check "links: the card's own stale file went" test ! -e "$card/$stale"
echo "hostile card under wine: all checks passed"

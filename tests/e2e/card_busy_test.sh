#!/usr/bin/env bash
# End to end: one run per card. While a run is held at the service (its
# closing request unanswered), a second start on the same card exits 2 with
# "This card is being updated by another kr7314" and touches nothing; a
# check, which writes nothing, still runs. Once the first run is killed the
# system has dropped its lock: the next run updates the card and leaves no
# lock file behind. With a display the window is tried too.
# Usage: card_busy_test.sh KR7314
set -euo pipefail
client="$1"

source "$(dirname "$0")/lib.sh"

export XDG_DATA_HOME="$work/xdg"
card="$work/card"
mkdir -p "$card"
: >"$card/ver.dat"
card_state() { (cd "$card" && find . -exec stat -c '%n %s %Y %i' {} + | sort); }

start_held_update "$work/first.out"
pid=$held_pid
check "the first run is held at its closing request" grep -q '^/script/get.php f=-1$' "$work/scripted.log"
check "it holds the card's lock" test -f "$card/kr7314.lock"
card_state >"$work/card.before"
requests_before="$(wc -l <"$work/scripted.log")"

rc=0
printf '123456789\npw\n' | timeout 30 "$client" --console b --card "$card" >"$work/second.out" 2>"$work/second.err" || rc=$?
check "a second start exits 2" test "$rc" = 2
check "and says why" grep -qx "This card is being updated by another kr7314" "$work/second.err"
rc=0
printf '123456789\npw\n' | LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 LANGUAGE=ja timeout 30 "$client" --console --card "$card" \
  >"$work/second-ja.out" 2>"$work/second-ja.err" || rc=$?
check "in Japanese too" test "$rc" = 2
check "with the Japanese text" grep -qx "このカードは別の kr7314 が更新しています" "$work/second-ja.err"
card_state >"$work/card.after"
check "the refused starts left the card as it was" cmp "$work/card.before" "$work/card.after"
check "and sent no request" test "$(wc -l <"$work/scripted.log")" = "$requests_before"

rc=0
printf '123456789\npw\n' | timeout 30 "$client" --console --check --card "$card" >"$work/check.out" 2>"$work/check.err" || rc=$?
check "a check is not refused" test "$rc" != 2
check "a check does not say the card is busy" eval '! grep -q "being updated by another" "$work/check.err"'

# The window says it in a box (which closes by itself here) and ends with 2.
if [ -n "${DISPLAY:-}" ]; then
  rc=0
  timeout 60 "$client" b --message-timeout 2 --card "$card" >"$work/window.out" 2>"$work/window.err" || rc=$?
  check "a window start on the card ends with 2" test "$rc" = 2
  card_state >"$work/card.after"
  check "and leaves the card as it was" cmp "$work/card.before" "$work/card.after"
fi

kill -9 "$pid"
wait "$pid" 2>/dev/null || true
: >"$work/scripted.log"
printf '123456789\npw\n' | timeout 60 "$client" --console b --card "$card" >"$work/next.out" 2>"$work/next.err" ||
  fail "the run after the killed one did not exit 0: $(cat "$work/next.err")"
check "the run after the killed one recorded the card" test -s "$card/ver.dat"
check "and left no lock file" test ! -e "$card/kr7314.lock"
echo "1 passed, 0 failed: card busy"

#!/usr/bin/env bash
# End to end in a real window: "kr7314 b" updates a card against kr7314-service
# and the process ends by itself with its window closed, exit status 0; against
# a service that is not there, its message closes by itself after
# --message-timeout and the process ends with exit status 1, without a click.
# "kr7314 --wifi --card DIR" shows the WiFi settings window and saves the file.
# Needs a display.
# Usage: window_batch_test.sh KR7314 KR7314_SERVICE
set -euo pipefail
client="$1"
service="$2"
[ -n "${DISPLAY:-}" ] || { echo "no display: run under xvfb-run" >&2; exit 1; }

source "$(dirname "$0")/lib.sh"
password="win-$RANDOM"
start_demo_service "$service" "$password"
export XDG_DATA_HOME="$work/xdg"
export XDG_STATE_HOME="$work/state"
card="$work/card"
mkdir -p "$card"

# The window takes its credentials from pass.ini: a first console run stores them.
printf '123456789\n%s\n' "$password" | "$client" --console b --card "$card" >/dev/null 2>&1
rm -f "$card/readme.txt" "$card/ORV.bin"

start=$(date +%s)
set +e
timeout 60 "$client" b --card "$card" >"$work/window.out" 2>"$work/window.err"
rc=$?
set -e
check "the window closed by itself (exit $rc)" test "$rc" = 0
check "within a few seconds" test $(( $(date +%s) - start )) -lt 30
check "it ran in a window, not the terminal" test ! -s "$work/window.out"
check "readme.txt downloaded again" cmp "$work/software/readme.txt" "$card/readme.txt"
check "ORV.bin downloaded again" cmp "$work/software/ORV.bin" "$card/ORV.bin"
check "batch request sent" grep -q "POST /script/update.php" <(requests_log)
check "the window's run is in the history" test "$(wc -l <"$XDG_STATE_HOME/kr7314/history.log")" = 2

# The service goes away; its address now refuses every connection.
stop_service
start=$(date +%s)
set +e
timeout 60 "$client" b --card "$card" --message-timeout 1 >"$work/dead.out" 2>"$work/dead.err"
rc=$?
set -e
check "a failed batch run ends with exit status 1 (exit $rc)" test "$rc" = 1
check "its message closed by itself" test $(( $(date +%s) - start )) -lt 30
check "it ran in a window, not the terminal" test ! -s "$work/dead.out"
check "a run that did not reach the service is not in the history" \
  test "$(wc -l <"$XDG_STATE_HOME/kr7314/history.log")" = 2

# kr7314 --wifi --card DIR: the WiFi settings dialog alone, in a window; Enter
# presses its default button, Save, and the program ends with 0.
wifi_card="$work/wifi-card"
mkdir -p "$wifi_card/wifi"
timeout 60 "$client" --wifi --card "$wifi_card" >"$work/wifi.out" 2>"$work/wifi.err" &
wifi_pid=$!
window=""
for _ in $(seq 100); do
  window="$(xdotool search --onlyvisible --name '^WiFi settings$' 2>/dev/null | head -1 || true)"
  [ -n "$window" ] && break
  sleep 0.2
done
check "--wifi shows the WiFi settings window" test -n "$window"
sleep 0.5
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key --clearmodifiers Return
set +e
wait "$wifi_pid"
rc=$?
set -e
check "--wifi saved and exited 0 (exit $rc)" test "$rc" = 0
check "the settings file was written" test "$(stat -c %s "$wifi_card/wifi/wifisettings.dat")" = 284
check "it ran in a window, not the terminal" test ! -s "$work/wifi.out"
echo "3 passed, 0 failed: window batch runs and --wifi"

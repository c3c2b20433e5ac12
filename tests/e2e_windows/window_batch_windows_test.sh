#!/usr/bin/env bash
# End to end in a real window under wine: "kr7314.exe b" updates a card
# against kr7314-service and ends by itself with its window closed, exit
# status 0; against a service that is not there, its message closes by itself
# after --message-timeout and the process ends with exit status 1, without a
# click. Needs a display (the wine server must have been started on it).
# Usage: window_batch_windows_test.sh KR7314_EXE KR7314_SERVICE
set -euo pipefail
client="$1"
service="$2"
[ -n "${DISPLAY:-}" ] || { echo "no display: run under Xvfb" >&2; exit 1; }

source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/wine_lib.sh"
start_wineserver

password="win-$RANDOM"
start_demo_service "$service" "$password"
card="$work/card"
mkdir -p "$card"
card_w="$(windows_path "$card")"

# The window takes its credentials from pass.ini: a first console run stores them.
printf '123456789\n%s\n' "$password" |
  timeout 120 "$wine64_bin" "$client" --console b --card "$card_w" >/dev/null 2>&1
check "the console run stored pass.ini" test -s "$card/pass.ini"
rm -f "$card/readme.txt" "$card/ORV.bin"

start=$(date +%s)
set +e
timeout 120 "$wine64_bin" "$client" b --card "$card_w" >"$work/window.out" 2>"$work/window.err"
rc=$?
set -e
check "the window closed by itself (exit $rc)" test "$rc" = 0
check "within a reasonable time" test $(( $(date +%s) - start )) -lt 60
check "it ran in a window, not the terminal" test ! -s "$work/window.out"
check "readme.txt downloaded again" cmp "$work/software/readme.txt" "$card/readme.txt"
check "ORV.bin downloaded again" cmp "$work/software/ORV.bin" "$card/ORV.bin"
check "batch request sent" grep -q "POST /script/update.php" <(requests_log)

# The service goes away; its address now refuses every connection.
stop_service
start=$(date +%s)
set +e
timeout 120 "$wine64_bin" "$client" b --card "$card_w" --message-timeout 1 >"$work/dead.out" 2>"$work/dead.err"
rc=$?
set -e
check "a failed batch run ends with exit status 1 (exit $rc)" test "$rc" = 1
check "its message closed by itself" test $(( $(date +%s) - start )) -lt 60
check "it ran in a window, not the terminal" test ! -s "$work/dead.out"
echo "2 passed, 0 failed: Windows window batch runs"

#!/usr/bin/env bash
# End to end in a real window: "kr7314 b" updates a card against kr7314-service
# and the process ends by itself with its window closed. Needs a display.
# Usage: window_batch_test.sh KR7314 KR7314_SERVICE
set -euo pipefail
client="$1"
service="$2"
[ -n "${DISPLAY:-}" ] || { echo "no display: run under xvfb-run" >&2; exit 1; }

work="$(mktemp -d)"
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
check() { local what="$1"; shift; "$@" || fail "$what"; echo "ok: $what"; }

password="win-$RANDOM"
"$service" init-demo --data "$work/data" --password "$password" >/dev/null
"$service" --data "$work/data" --listen 127.0.0.1:0 >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
for _ in $(seq 100); do grep -q 'listening on' "$work/service.out" 2>/dev/null && break; sleep 0.05; done
export KR7314_SERVICE_URL="$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/service.out")"
export XDG_DATA_HOME="$work/xdg"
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
check "readme.txt downloaded again" cmp "$work/data/software/readme.txt" "$card/readme.txt"
check "ORV.bin downloaded again" cmp "$work/data/software/ORV.bin" "$card/ORV.bin"
check "batch request sent" grep -q "POST /script/update.php" "$work/service.err"
echo "1 passed, 0 failed: window batch run"

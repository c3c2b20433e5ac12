#!/usr/bin/env bash
# End to end: an update through a proxy set with a user name and password,
# the proxy asking for Digest authentication (so the client must answer the
# scheme the proxy names, not send Basic blindly). The
# proxy passes the conversation on and cuts every file download, so the run
# reaches the service (and is recorded) and ends on a transfer failure whose
# detail names the proxy. Neither the proxy's password nor the unit's appears
# in anything the client prints or records.
# Usage: proxy_password_test.sh KR7314 KR7314_SERVICE
set -euo pipefail
client="$1"
service="$2"

source "$(dirname "$0")/lib.sh"

unit_password="unit-pw-$RANDOM"
start_demo_service "$service" "$unit_password"
export XDG_DATA_HOME="$work/xdg"
mkdir -p "$XDG_DATA_HOME"
card="$work/card"
mkdir -p "$card"

python3 "$(dirname "$0")/forward_proxy.py" "$work/proxy.port" "$work/proxy.log" /script/get.php ask-digest &
proxy_pid=$!
stop_proxy() { kill "$proxy_pid" 2>/dev/null || true; wait "$proxy_pid" 2>/dev/null || true; }
trap 'stop_proxy; e2e_cleanup' EXIT
for _ in $(seq 100); do [ -s "$work/proxy.port" ] && break; sleep 0.05; done
[ -s "$work/proxy.port" ] || fail "proxy did not start"
proxy_port="$(cat "$work/proxy.port")"

unset https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
set +e
printf '123456789\n%s\n' "$unit_password" |
  http_proxy="http://user:secret@127.0.0.1:$proxy_port" timeout 120 "$client" --console --card "$card" \
    >"$work/run.out" 2>"$work/run.err"
echo $? >"$work/run.rc"
set -e

check "the run fails" test "$(cat "$work/run.rc")" = 1
check "the conversation went through the proxy with its credentials" \
  grep -qx "POST /script/update.php authorized" "$work/proxy.log"
check "a file download was cut by the proxy" grep -q "^POST /script/get.php " "$work/proxy.log"
check "the detail names the proxy without its user information" \
  grep -qF "through proxy http://127.0.0.1:$proxy_port" "$work/run.err"
history="$XDG_STATE_HOME/kr7314/history.log"
check "the run is in the history" grep -q "failed" "$history"
absent() { local word="$1"; shift; ! grep -rqF -- "$word" "$@"; }
for word in secret "$unit_password"; do
  check "no '$word' in the output" absent "$word" "$work/run.out" "$work/run.err"
  check "no '$word' in the history, the client's data or the card" absent "$word" "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$card"
done
echo "proxy password test passed"

#!/usr/bin/env bash
# End to end: an update through tinyproxy asking for Basic authentication.
# With the proxy's user name and password in the proxy setting the update
# completes through it (the client answers the proxy's 407 with them), and the
# password is in nothing the client prints or records. Without them, at a
# terminal the run asks for them (the password unechoed): a wrong one is asked
# again, the right one completes the update, three wrong ones end the run
# saying the proxy asks for a user name and password, as a run without a
# terminal does at once.
# Usage: tinyproxy_auth_test.sh KR7314 KR7314_SERVICE
set -euo pipefail
client="$1"
service="$2"

source "$(dirname "$0")/lib.sh"

tinyproxy_bin="$(command -v tinyproxy || true)"
[ -n "$tinyproxy_bin" ] || tinyproxy_bin=/usr/bin/tinyproxy
[ -x "$tinyproxy_bin" ] || fail "tinyproxy is not installed (scripts/install-deps)"

unit_password="unit-pw-$RANDOM"
proxy_password="proxy-pw-$RANDOM"
start_demo_service "$service" "$unit_password"
export XDG_DATA_HOME="$work/xdg"
mkdir -p "$XDG_DATA_HOME"

proxy_port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cat >"$work/tinyproxy.conf" <<CONF
Port $proxy_port
Listen 127.0.0.1
Timeout 60
MaxClients 20
LogFile "$work/tinyproxy.log"
LogLevel Info
PidFile "$work/tinyproxy.pid"
BasicAuth workshop $proxy_password
CONF
if [ "$(id -u)" -eq 0 ]; then printf 'User nobody\nGroup nogroup\n' >>"$work/tinyproxy.conf"; chmod 777 "$work"; fi
"$tinyproxy_bin" -d -c "$work/tinyproxy.conf" >"$work/tinyproxy.out" 2>&1 &
proxy_pid=$!
stop_proxy() { kill "$proxy_pid" 2>/dev/null || true; wait "$proxy_pid" 2>/dev/null || true; }
trap 'stop_proxy; e2e_cleanup' EXIT
for _ in $(seq 100); do
  python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $proxy_port), 0.2)" 2>/dev/null && break
  sleep 0.05
done
python3 -c "import socket; socket.create_connection(('127.0.0.1', $proxy_port), 0.2)" 2>/dev/null ||
  fail "tinyproxy did not start: $(cat "$work/tinyproxy.out")"

unset https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
run_client() {  # run_client NAME PROXY_URL
  mkdir -p "$work/$1.card"
  set +e
  printf '123456789\n%s\n' "$unit_password" |
    http_proxy="$2" timeout 120 "$client" --console --card "$work/$1.card" >"$work/$1.out" 2>"$work/$1.err"
  echo $? >"$work/$1.rc"
  set -e
}

run_client good "http://workshop:$proxy_password@127.0.0.1:$proxy_port"
check "with the proxy's credentials the run exits 0" test "$(cat "$work/good.rc")" = 0
check "it says Update complete" grep -q "^Update complete$" "$work/good.err"
check "every file byte for byte" diff -r --exclude=ver.dat --exclude=pass.ini "$work/software" "$work/good.card"
check "the conversation went through the proxy" grep -q "update.php" "$work/tinyproxy.log"

run_client none "http://127.0.0.1:$proxy_port"
check "without credentials the run fails" test "$(cat "$work/none.rc")" = 1
check "the failure says the proxy asks for a password" \
  grep -qF "The proxy http://127.0.0.1:$proxy_port asks for a user name and password" "$work/none.err"
check "nothing written without credentials" test -z "$(find "$work/none.card" -type f ! -name pass.ini)"

# At a terminal: the proxy's user name and password asked for, the request sent again with them.
proxy="http://127.0.0.1:$proxy_port"
drive() {  # drive NAME [pty_drive steps]: the client on a pseudo-terminal, no proxy credentials set
  local name="$1"; shift
  mkdir -p "$work/$name.card"
  set +e
  http_proxy="$proxy" python3 "$(dirname "$0")/pty_drive.py" "$work/$name.tty" \
    --expect "Serial number: " --send 123456789 --expect "Password: " --send "$unit_password" "$@" \
    -- "$client" --console --card "$work/$name.card"
  echo $? >"$work/$name.rc"
  set -e
}
answer() {  # answer PASSWORD: the steps of one question for the proxy's credentials
  printf '%s\0' --expect "Proxy: $proxy" --expect "User name" --send workshop --expect "Password: " --send "$1" \
    --expect "(y) / Cancel (n)? " --send y
}
mapfile -d '' -t wrong_then_right < <(answer "wrong-$RANDOM"; answer "$proxy_password")
drive asked "${wrong_then_right[@]}"
check "asked at the terminal, the run exits 0" test "$(cat "$work/asked.rc")" = 0
check "a wrong password is asked again" grep -q "Proxy user name and password (try 2 of 3)" "$work/asked.tty"
check "the user name is offered again" grep -q "User name \[workshop\]: " "$work/asked.tty"
check "the update completes" grep -q "^Update complete" "$work/asked.tty"
check "every file byte for byte after asking" \
  diff -r --exclude=ver.dat --exclude=pass.ini "$work/software" "$work/asked.card"

mapfile -d '' -t three_wrong < <(answer wrong-1; answer wrong-2; answer wrong-3)
drive refused "${three_wrong[@]}" --expect "asks for a user name and password"
check "after three wrong ones the run fails" test "$(cat "$work/refused.rc")" = 1
check "it was asked three times" test "$(grep -c "^Proxy: $proxy" "$work/refused.tty")" = 3
check "the failure names the proxy" grep -qF "The proxy $proxy asks for a user name and password" "$work/refused.tty"
check "nothing written after three wrong ones" test -z "$(find "$work/refused.card" -type f ! -name pass.ini)"

absent() { local word="$1"; shift; ! grep -rqF -- "$word" "$@"; }
for word in "$proxy_password" "$unit_password"; do
  check "no '$word' in the output" absent "$word" "$work"/good.out "$work"/good.err "$work"/none.out "$work"/none.err \
    "$work/asked.tty" "$work/refused.tty"
  check "no '$word' in the history or the client's data" absent "$word" "$XDG_STATE_HOME" "$XDG_DATA_HOME"
done
check "no proxy password on the cards" absent "$proxy_password" "$work/good.card" "$work/none.card" "$work/asked.card"
echo "tinyproxy authentication test passed"

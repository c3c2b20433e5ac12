#!/usr/bin/env bash
# End to end: the file list signed by the service. A relay in front of the
# genuine signing service rewrites the list (one file's size and digest
# changed, a file added) and serves the files it named itself. A client built
# with the service's key refuses that answer and writes nothing; straight to
# the service it completes. A client built without a key takes the rewritten
# list, as any client did before the key.
# With KR7314_E2E_WINDOWS=1 the clients are Windows builds run under wine
# (wine's WinHTTP gives them the relay from http_proxy as the default proxy).
# Usage: signed_list_test.sh KR7314 KR7314_SIGNED KR7314_SERVICE SERVICE_KEY_PEM
set -euo pipefail
plain_client="$1"
signed_client="$2"
service="$3"
key="$4"

source "$(dirname "$0")/lib.sh"
runner=()
card_arg() { echo "$1"; }
if [ -n "${KR7314_E2E_WINDOWS:-}" ]; then
  source "$(dirname "$0")/../e2e_windows/wine_lib.sh"
  start_wineserver
  runner=("$wine64_bin")
  card_arg() { windows_path "$1"; }
fi

password="signed-pw-$RANDOM"
start_demo_service "$service" "$password" --service-key "$key"
export XDG_DATA_HOME="$work/xdg"

python3 "$(dirname "$0")/forward_proxy.py" "$work/proxy.port" "$work/proxy.log" /none rewrite-list &
proxy_pid=$!
stop_proxy() { kill "$proxy_pid" 2>/dev/null || true; wait "$proxy_pid" 2>/dev/null || true; }
trap 'stop_proxy; e2e_cleanup' EXIT
for _ in $(seq 100); do [ -s "$work/proxy.port" ] && break; sleep 0.05; done
[ -s "$work/proxy.port" ] || fail "proxy did not start"
relay="http://127.0.0.1:$(cat "$work/proxy.port")"
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

# run NAME CLIENT [VAR=VALUE...]: a console update of a fresh card NAME.
run() {
  local name="$1" client="$2"; shift 2
  mkdir -p "$work/$name"
  set +e
  printf '123456789\n%s\n' "$password" |
    env "$@" timeout 120 "${runner[@]}" "$client" --console --card "$(card_arg "$work/$name")" >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.rc"
  set -e
}
files_on() { (cd "$1" && find . -type f | sort); }
relay_requests() { grep -c "^POST /script/update.php " "$work/proxy.log" || true; }

# 1. The signed client through the relay: refused, the card untouched.
run relayed "$signed_client" http_proxy="$relay" LANG=C.UTF-8 LC_ALL=C.UTF-8 LANGUAGE=
check "the update went through the relay" test "$(relay_requests)" -ge 1
check "the relayed run fails" test "$(cat "$work/relayed.rc")" = 1
check "message 42" grep -q "Invalid Response from server" "$work/relayed.err"
check "the detail says the answer is not signed" \
  grep -qF "the service's answer is not signed with its key" "$work/relayed.err"
check "nothing written on the card" test -z "$(files_on "$work/relayed")"
check "no file was asked for" test "$(grep -c "^POST /script/get.php " "$work/proxy.log" || true)" = 0
run relayed_ja "$signed_client" http_proxy="$relay" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 LANGUAGE=ja
check "the Japanese run fails" test "$(cat "$work/relayed_ja.rc")" = 1
check "the detail in Japanese" grep -qF "サービスの応答はサービスの鍵で署名されていません" "$work/relayed_ja.err"
check "nothing written on that card either" test -z "$(files_on "$work/relayed_ja")"

# 2. The same client straight to the signing service: it completes.
run direct "$signed_client"
check "the direct run exits 0" test "$(cat "$work/direct.rc")" = 0
check "it says Update complete" grep -q $'^Update complete\r\\?$' "$work/direct.err"
check "the card holds the service's files byte for byte" \
  diff -r --exclude=ver.dat --exclude=pass.ini "$work/software" "$work/direct"

# 3. A client without the key through the relay: it takes the rewritten list.
run unkeyed "$plain_client" http_proxy="$relay"
check "the unkeyed run exits 0" test "$(cat "$work/unkeyed.rc")" = 0
check "the relay planted its file" grep -q "planted by the relay" "$work/unkeyed/autorun/payload.sh"
check "the relay replaced a file" test "$(grep -rlx "replaced by the relay" "$work/unkeyed" | wc -l)" = 1
echo "signed list test passed"

#!/usr/bin/env bash
# End to end over TLS: nginx in front of kr7314-service on 127.0.0.1, with
# certificates of a throwaway authority this test makes and, in a private
# mount namespace, adds to the system's trusted roots. The console client at
# https://localhost:PORT:
#   - refuses a certificate of an authority it does not trust, one for
#     another host name, an expired one, and a service offering only TLS 1.0:
#     exit status 1, no request reaches the service, the card is untouched,
#     and the failure names the problem (in Japanese for a Japanese user);
#   - completes the update with the trusted authority's certificate, which,
#     like a maker's private CA, names no revocation list and no OCSP
#     responder; and with one whose revocation list and OCSP responder
#     cannot be reached.
# Needs root (a mount namespace) and nginx; skipped without the namespace.
# With "wine", KR7314 is kr7314.exe, run under wine in the namespace.
# Usage: tls_channel_test.sh KR7314 KR7314_SERVICE [wine]
set -euo pipefail
client="$1"
service="$2"
host="${3:-linux}"

# The whole test runs in its own mount namespace: what it trusts there is
# seen by no other program of the machine.
if [ -z "${KR7314_TLS_TEST_NAMESPACE:-}" ]; then
  if [ "$(id -u)" != 0 ] || ! unshare -m --propagation private true 2>/dev/null; then
    echo "tls channel test skipped: this machine cannot make a mount namespace"
    exit 0
  fi
  exec env KR7314_TLS_TEST_NAMESPACE=1 unshare -m --propagation private bash "$0" "$@"
fi

source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/pki.sh"
client_command=("$client")
card_argument() { echo "$1"; }
if [ "$host" = wine ]; then
  source "$(dirname "$0")/../e2e_windows/wine_lib.sh"
  client_command=("$wine64_bin" "$client")
  card_argument() { windows_path "$1"; }
fi

nginx_pid=""
cleanup() {
  [ "$host" != wine ] || [ ! -d "$work/wineprefix" ] || WINEPREFIX="$work/wineprefix" "$wineserver_bin" -k 2>/dev/null || true
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  e2e_cleanup
}
trap cleanup EXIT
trap 'exit 143' TERM INT
command -v nginx >/dev/null || fail "nginx is missing: run scripts/install-deps"

# --- The authorities and certificates. "trusted" is added to the system's
# roots below, "stranger" is not.
pki="$work/pki"
make_authority "$pki/trusted"
make_authority "$pki/stranger"
issue_server "$pki/trusted" good localhost
issue_server "$pki/stranger" unknown localhost
issue_server "$pki/trusted" other other.example
issue_server "$pki/trusted" expired localhost 20200101000000Z 20200201000000Z
issue_server "$pki/trusted" old localhost
# Names a revocation list and an OCSP responder where nothing answers.
printf 'crlDistributionPoints = URI:http://127.0.0.1:9/trusted.crl\nauthorityInfoAccess = OCSP;URI:http://127.0.0.1:9/ocsp\n' \
  >"$work/offline.ext"
issue_server "$pki/trusted" offline localhost "" "" "$work/offline.ext"
for name in good unknown other expired old offline; do
  [ -s "$pki"/*/"$name.pem" ] || fail "no certificate $name"
done
revocation_info() { openssl x509 -in "$1" -noout -ext crlDistributionPoints,authorityInfoAccess 2>/dev/null; }
check "the trusted certificate and its authority name no revocation list or OCSP responder" \
  eval '[ -z "$(revocation_info "$pki/trusted/good.pem")" ] && [ -z "$(revocation_info "$pki/trusted/ca.pem")" ]'
check "the offline certificate names both" \
  eval 'revocation_info "$pki/trusted/offline.pem" | grep -q "CRL Distribution" &&
        revocation_info "$pki/trusted/offline.pem" | grep -q "OCSP - URI"'

# The system's roots with the trusted authority added, in this namespace only.
bundle=/etc/ssl/certs/ca-certificates.crt
[ -f "$bundle" ] || fail "no $bundle (package ca-certificates)"
cat "$bundle" "$pki/trusted/ca.pem" >"$work/roots.crt"
mount --bind "$work/roots.crt" "$bundle"
check "the authority is among the system's roots here" grep -qF "$(sed -n 2p "$pki/trusted/ca.pem")" "$bundle"

if [ "$host" = wine ]; then
  # Wine builds its root store from the system's roots: its server, and so
  # every program of a copy of the prepared prefix, starts in this namespace.
  [ -f "$WINEPREFIX/system.reg" ] || fail "no wine prefix at $WINEPREFIX (scripts/test-windows makes it)"
  cp -a "$WINEPREFIX" "$work/wineprefix"
  export WINEPREFIX="$work/wineprefix"
  start_wineserver
fi

# --- The service, and nginx in front of it: one TLS port per certificate.
password="tls-$RANDOM"
start_demo_service "$service" "$password"
service_port="${KR7314_SERVICE_URL##*:}"
service_port="${service_port%%/*}"
unset KR7314_SERVICE_URL
free_ports() {
  python3 - "$1" <<'PY'
import socket, sys
held = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in held:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in held))
PY
}
read -r -a ports <<<"$(free_ports 6)"
declare -A port_of
mkdir -p "$work/nginx"
servers=""
i=0
for name in good unknown other expired old offline; do
  port_of[$name]=${ports[$i]}
  i=$((i + 1))
  dir="$pki/trusted"
  [ "$name" = unknown ] && dir="$pki/stranger"
  tls="ssl_protocols TLSv1.2 TLSv1.3;"
  # OpenSSL 3 offers TLS 1.0 only at security level 0.
  [ "$name" = old ] && tls='ssl_protocols TLSv1; ssl_ciphers "DEFAULT:@SECLEVEL=0";'
  servers+="  server {
    listen 127.0.0.1:${port_of[$name]} ssl;
    ssl_certificate $dir/$name.pem;
    ssl_certificate_key $dir/$name.key;
    $tls
    location / { proxy_pass http://127.0.0.1:$service_port; proxy_buffering off; }
  }
"
done
cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log $work/nginx/access.log;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
$servers}
EOF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
for name in good unknown other expired old offline; do
  for _ in $(seq 100); do
    [ -n "$(ss -Htln "( sport = :${port_of[$name]} )")" ] && break
    kill -0 "$nginx_pid" 2>/dev/null || fail "nginx did not start: $(cat "$work/nginx/error.log")"
    sleep 0.05
  done
done
check "nginx offers TLS 1.0 on the old port" \
  eval 'openssl s_client -connect "127.0.0.1:${port_of[old]}" -tls1 -cipher DEFAULT@SECLEVEL=0 </dev/null 2>/dev/null |
        grep -q "Protocol *: TLSv1$"'

# --- The runs.
export XDG_DATA_HOME="$work/xdg"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
# run NAME CERTIFICATE [VAR=VALUE...]: a console batch update of card NAME
# (made with one file of its own) against the port of CERTIFICATE; its exit
# status in $work/NAME.rc, both streams in $work/NAME.out.
run() {
  local name="$1" certificate="$2"; shift 2
  mkdir -p "$work/$name"
  printf 'kept' >"$work/$name/notes.txt"
  listing "$work/$name" >"$work/$name.before"
  request_mark >"$work/$name.mark"
  set +e
  printf '123456789\n%s\n' "$password" |
    env LANG=C.UTF-8 LC_ALL=C.UTF-8 LANGUAGE= "$@" KR7314_SERVICE_URL="https://localhost:${port_of[$certificate]}" \
      timeout 120 "${client_command[@]}" --console b --card "$(card_argument "$work/$name")" >"$work/$name.out" 2>&1
  echo $? >"$work/$name.rc"
  set -e
  sed -i 's/\r$//' "$work/$name.out"
  sleep 0.2  # the service logs after answering
}
# What the card holds (its own folder's time changes with the client's lock).
listing() { (cd "$1" && find . -mindepth 1 -printf '%p %s %T@\n' | sort); }
requests_since() { requests_log "$(cat "$work/$1.mark")" | grep -c '^POST ' || true; }
refused() {  # refused NAME CAUSE
  [ "$(cat "$work/$1.rc")" != 0 ] || fail "$1: the update ran: $(cat "$work/$1.out")"
  check "$1: refused (exit status $(cat "$work/$1.rc"))" test "$(cat "$work/$1.rc")" = 1
  check "$1: no request reached the service" test "$(requests_since "$1")" = 0
  check "$1: the card is untouched" cmp -s "$work/$1.before" <(listing "$work/$1")
  grep -qF "$2" "$work/$1.out" || fail "$1: \"$2\" not said: $(cat "$work/$1.out")"
  echo "ok: $1: says \"$2\""
  check "$1: and not that the service did not answer" eval "! grep -qE 'did not answer|応答しませんでした' '$work/$1.out'"
}
completed() {
  [ "$(cat "$work/$1.rc")" = 0 ] || fail "$1: the run exited $(cat "$work/$1.rc"): $(cat "$work/$1.out")"
  echo "ok: $1: the update completed"
  check "$1: the card holds the service's files" \
    diff -r --exclude=ver.dat --exclude=pass.ini --exclude=notes.txt "$work/software" "$work/$1"
}

# Case, certificate, and what the failure says (empty: the update completes).
cases=(
  "unknown-authority unknown the service's certificate is issued by an authority this computer does not trust"
  "wrong-name other the service's certificate is for another host name"
  "expired expired the service's certificate has expired"
  "tls-1.0-only old the service offers only an old TLS version"
  "trusted-without-revocation-information good"
  "revocation-unreachable offline"
)
for entry in "${cases[@]}"; do
  read -r name certificate cause <<<"$entry"
  run "$name" "$certificate"
  if [ -n "$cause" ]; then refused "$name" "$cause"; else completed "$name"; fi
done
run japanese expired LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 LANGUAGE=ja
refused japanese "サービスの証明書は有効期限が切れています"
echo "tls channel test passed"

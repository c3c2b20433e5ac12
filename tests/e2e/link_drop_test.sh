#!/usr/bin/env bash
# End to end over a link that drops: kr7314-service in one network namespace,
# the console client in another, joined by a shaped veth pair (netns_link.sh).
#   a. An 8 s drop in the middle of a big file: the run completes, the card is
#      the service's tree, and the service sent at most the update's bytes
#      plus 1 MiB (the rest of the file came as a range, not again whole).
#   b. The same behind nginx stripping Range: the run completes, the file is
#      sent whole a second time.
#   c. A link that never comes back: after 4 tries, within the stall bound,
#      "Download cannot be completed (1)", the closing request attempted,
#      "Update failed", exit 1, the part kept on the card; with the link back
#      the next run asks for the rest only.
# Needs root (network namespaces) and nginx; skipped without namespaces.
# With "wine", KR7314 is kr7314.exe, run under wine.
# Usage: link_drop_test.sh KR7314 KR7314_SERVICE [wine]
set -euo pipefail
client="$1"
service="$2"
host="${3:-linux}"

source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/netns_link.sh"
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
  stop_service
  link_teardown
  e2e_cleanup
}
trap cleanup EXIT
trap 'exit 143' TERM INT

if [ "$(id -u)" != 0 ] || ! link_setup; then
  echo "link drop test skipped: this machine cannot make network namespaces"
  exit 0
fi
command -v nginx >/dev/null || fail "nginx is missing: run scripts/install-deps"
if [ "$host" = wine ]; then
  # Wine's sockets are made by its server, so the server must run in the
  # client's namespace: one of the test's own, on a copy of the prepared prefix.
  [ -f "$WINEPREFIX/system.reg" ] || fail "no wine prefix at $WINEPREFIX (scripts/test-windows makes it)"
  cp -a "$WINEPREFIX" "$work/wineprefix"
  export WINEPREFIX="$work/wineprefix"
  in_client_ns "$wine64_bin" cmd /c exit </dev/null >/dev/null 2>&1 || true
fi

stall=2          # KR7314_STALL_SECONDS for every run
drop_seconds=8
tries=4
pauses=7         # 1 + 2 + 4 s between the tries
password="drop-$RANDOM"
data="$work/data"
demo_data "$service" "$data" "$password"
mkdir -p "$work/software/big"
big_bytes=$((96 << 20))
head -c "$big_bytes" /dev/urandom >"$work/software/big/image.bin"
publish_tree "$service" "$data" "$work/software"
big_total=$((big_bytes + 2))  # a file answer is "BF" and the file
# Every file of the tree is downloaded to an empty card: the update's bytes.
update_bytes=$(find "$work/software" -type f -printf '%s\n' | awk '{s += $1 + 2} END {print s}')

in_service_ns "$service" --data "$data" --listen 0.0.0.0:0 --access-log "$work/access.log" \
  >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
for _ in $(seq 100); do grep -q 'listening on' "$work/service.out" 2>/dev/null && break; sleep 0.05; done
port="$(sed -n 's/.*listening on http:[^ ]*:\([0-9]*\).*/\1/p' "$work/service.out")"
[ -n "$port" ] || fail "service did not start: $(cat "$work/service.err")"
direct_url="http://$link_service_ip:$port"

# nginx before the service, in its namespace: the request's Range never
# reaches it, nor does nginx cut the answer itself.
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  log_format range '\$request_method \$uri \$status range="\$http_range"';
  access_log $work/nginx/access.log range;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  server {
    listen $link_service_ip:8080;
    max_ranges 0;
    location / {
      proxy_pass http://127.0.0.1:$port;
      proxy_set_header Range "";
      proxy_set_header If-Range "";
      proxy_buffering off;
    }
  }
}
EOF
in_service_ns nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
proxy_url="http://$link_service_ip:8080"
for _ in $(seq 100); do
  [ -n "$(in_service_ns ss -Htln "( sport = :8080 )")" ] && break
  kill -0 "$nginx_pid" 2>/dev/null || fail "nginx did not start: $(cat "$work/nginx/error.log")"
  sleep 0.05
done

export XDG_DATA_HOME="$work/xdg"
# run_client URL CARD OUTPUT: a batch run in the client's namespace, in the
# background ($client_pid), its output (both streams) in OUTPUT.
run_client() {
  printf '123456789\n%s\n' "$password" |
    in_client_ns env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
      KR7314_SERVICE_URL="$1" KR7314_STALL_SECONDS="$stall" \
      timeout 90 "${client_command[@]}" --console b --card "$(card_argument "$2")" >"$3" 2>&1 &
  client_pid=$!
}
# wait_client: the run's exit status in $rc.
wait_client() { rc=0; wait "$client_pid" || rc=$?; }
# The big file's temporary copy on CARD has at least BYTES (at most ~20 s).
wait_for_part() {
  for _ in $(seq 400); do
    [ -n "$(find "$1/big" -name '.*.kr7314-*.tmp' -size +"$2"c 2>/dev/null)" ] && return 0
    kill -0 "$client_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
part_of() { find "$1/big" -name '.*.kr7314-*.tmp' -printf '%s\n' 2>/dev/null | head -n 1; }
# Service log lines of file answers since line FROM.
answers_since() { requests_log "$1" | grep '^POST /script/get\.php .* bytes ' || true; }
sent_since() { answers_since "$1" | awk '{s += $NF} END {print s + 0}'; }
same_tree() { diff -r --exclude=ver.dat --exclude=pass.ini "$work/software" "$1"; }
no_part_left() { test -z "$(find "$1" -name '.*.kr7314-*.tmp')"; }
# TCP connections the client's namespace has opened so far.
opens() { in_client_ns awk '/^Tcp:/ {if (!h) {for (i = 1; i <= NF; i++) if ($i == "ActiveOpens") c = i; h = 1} else print $c}' \
  /proc/net/snmp; }

# --- a. an 8 s drop in the middle, against a service that answers ranges
card="$work/card-a"
mkdir -p "$card"
mark=$(request_mark)
run_client "$direct_url" "$card" "$work/a.out"
wait_for_part "$card" $((big_bytes * 2 / 5)) || fail "a: the big file did not start: $(cat "$work/a.out")"
link_drop
sleep "$drop_seconds"
link_restore
wait_client
[ "$rc" = 0 ] || fail "a: the run exited $rc: $(tail -n 5 "$work/a.out")"
echo "ok: a: the run over a dropping link completed"
check "a: the card is the service's tree" same_tree "$card"
check "a: no temporary file left" no_part_left "$card"
link_quiet "$port" || fail "a: answers still open on the service"
answers_since "$mark"
sent=$(sent_since "$mark")
echo "a: the service sent $sent bytes for an update of $update_bytes"
check "a: at most the update's bytes plus 1 MiB sent" test "$sent" -le $((update_bytes + (1 << 20)))
check "a: the rest of the big file came as a range" \
  eval 'answers_since "$mark" | grep -Eq " 206 bytes [1-9][0-9]*-$((big_total - 1))/$big_total "'

# --- b. the same behind a proxy that strips Range
card="$work/card-b"
mkdir -p "$card"
mark=$(request_mark)
run_client "$proxy_url" "$card" "$work/b.out"
wait_for_part "$card" $((big_bytes * 2 / 5)) || fail "b: the big file did not start: $(cat "$work/b.out")"
link_drop
sleep "$drop_seconds"
link_restore
wait_client
[ "$rc" = 0 ] || fail "b: the run exited $rc: $(tail -n 5 "$work/b.out")"
echo "ok: b: the run through a proxy without ranges completed"
check "b: the card is the service's tree" same_tree "$card"
check "b: no temporary file left" no_part_left "$card"
link_quiet "$port" || fail "b: answers still open on the service"
answers_since "$mark"
check "b: the client asked the proxy for the rest" grep -Eq '^POST /script/get\.php 200 range="bytes=[1-9]' "$work/nginx/access.log"
check "b: no range reached the service" eval '! answers_since "$mark" | grep -q " 206 "'
check "b: the big file was started again and sent whole" \
  eval '[ "$(answers_since "$mark" | grep -c " 200 bytes 0-$((big_total - 1))/$big_total ")" -ge 2 ] &&
        answers_since "$mark" | grep -q " 200 bytes 0-$((big_total - 1))/$big_total sent $big_total$"'

# --- c. a link that never comes back, then a run once it is back
card="$work/card-c"
mkdir -p "$card"
run_client "$direct_url" "$card" "$work/c.out"
wait_for_part "$card" $((big_bytes * 2 / 5)) || fail "c: the big file did not start: $(cat "$work/c.out")"
link_drop
dropped_at=$EPOCHREALTIME
opens_at_drop=$(opens)
# Until the run ends: when the failure is shown, and every new connection.
said_at=""
: >"$work/c.opens"
while kill -0 "$client_pid" 2>/dev/null; do
  now=$EPOCHREALTIME
  echo "$now $(opens 2>/dev/null || echo -1)" >>"$work/c.opens"
  if [ -z "$said_at" ] && grep -q 'Download cannot be completed (1)' "$work/c.out"; then said_at=$now; fi
  sleep 0.05
done
wait_client
ended_at=$EPOCHREALTIME
cat "$work/c.out"
[ -n "$said_at" ] || fail "c: no \"Download cannot be completed (1)\" while the run went on (exit $rc)"
to_failure=$(echo "$said_at - $dropped_at" | bc -l)
echo "c: the failure came $(printf %.1f "$to_failure") s after the drop; the run ended after $(printf %.1f "$(echo "$ended_at - $dropped_at" | bc -l)") s"
# Each try waits at most the stall limit (the first one also for the transfer
# rate to fall, which libcurl averages over up to 5 s), then the pauses.
check "c: the failure within the stall bound" \
  test "$(echo "$to_failure <= $tries * $stall + $pauses + 5 + 2" | bc -l)" = 1
check "c: and not before the pauses between the tries" test "$(echo "$to_failure >= $pauses" | bc -l)" = 1
# The last retry connects well before the failure is shown, the closing
# request just after it.
before=$(awk -v t="$said_at" '$1 < t - 0.5 && $2 >= 0 {n = $2} END {print n}' "$work/c.opens")
last=$(awk '$2 >= 0 {n = $2} END {print n}' "$work/c.opens")
check "c: 4 tries in all (3 new connections after the drop)" test "$((before - opens_at_drop))" = $((tries - 1))
check "c: the closing request was attempted" test "$last" -gt "$before"
check "c: \"Update failed\" after the download's failure" \
  eval 'sed -n "/Download cannot be completed (1)/,\$p" "$work/c.out" | grep -q "Update failed"'
check "c: exit status 1" test "$rc" = 1
kept=$(part_of "$card")
check "c: the part is kept on the card" test "${kept:-0}" -ge $((big_bytes * 2 / 5))
echo "c: kept $kept of $big_bytes bytes"

link_restore
link_quiet "$port" || fail "c: answers still open on the service"
mark=$(request_mark)
run_client "$direct_url" "$card" "$work/c2.out"
wait_client
[ "$rc" = 0 ] || fail "c: the run after the link came back exited $rc: $(tail -n 5 "$work/c2.out")"
answers_since "$mark"
check "c: the next run completed it" same_tree "$card"
check "c: no temporary file left" no_part_left "$card"
check "c: the next run asked for the rest of the big file" \
  eval 'answers_since "$mark" | grep -Eq " 206 bytes [1-9][0-9]*-$((big_total - 1))/$big_total "'
big_sent=$(answers_since "$mark" | grep " bytes [0-9]*-$((big_total - 1))/$big_total " | awk '{s += $NF} END {print s + 0}')
check "c: only the rest was sent" test "$big_sent" -le $((big_total - kept + (1 << 20)))
echo "1 passed, 0 failed: link drops"

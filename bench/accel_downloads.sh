#!/usr/bin/env bash
# Benchmark: many slow downloads at once through nginx, with the file bodies
# sent by the service itself and with them handed to nginx
# (--accel-redirect). DOWNLOADS units (default 100) each log in and fetch one
# file of FILE_MIB MiB (default 8) at RATE (default 1m, bytes a second as
# nginx's limit_rate takes it: a workshop link); meanwhile one more unit logs in LOGINS times (default 20),
# one after the other. Plain HTTP to nginx on 127.0.0.1: the TLS cost is
# nginx's either way. Reported: the wall time, the logins' times, the CPU
# time the service spent and the file bytes it wrote itself. Target: every
# download arrives whole, no login during them takes more than 1 s, and with
# --accel-redirect the service writes no file byte itself.
source "$(dirname "$0")/lib.sh"

downloads=${DOWNLOADS:-100}
file_mib=${FILE_MIB:-8}
rate=${RATE:-1m}
logins=${LOGINS:-20}
command -v nginx >/dev/null || die "nginx is missing: run scripts/install-deps"

make_work 1
data="$work/data"
"$service" init-demo --data "$data" --password "$password" >/dev/null
# The demo release and one big file more, as the release the units get.
"$service" release export 1 "$work/tree" --data "$data" >/dev/null || die "cannot export the demo release"
head -c $((file_mib << 20)) /dev/urandom >"$work/tree/big.bin"
"$service" release publish "$work/tree" --activate --data "$data" >/dev/null || die "cannot publish the release"
answer_bytes=$(((file_mib << 20) + 2))

read -r service_port nginx_port <<<"$(python3 -c '
import socket
held = [socket.socket() for _ in range(2)]
for s in held: s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in held))')"
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  upstream kr7314_service { server 127.0.0.1:$service_port; }
  server {
    listen 127.0.0.1:$nginx_port;
    client_max_body_size 0;
    limit_rate $rate;
    location / {
      proxy_pass http://kr7314_service;
      proxy_set_header X-Forwarded-For \$remote_addr;
      proxy_read_timeout 300s;
    }
    location /kr7314-accel/ { internal; alias $data/accel/; default_type application/octet-stream; }
  }
}
EOF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
trap 'kill "$nginx_pid" 2>/dev/null || true; bench_cleanup' EXIT
url="http://127.0.0.1:$nginx_port"

login() {  # login COOKIES: one login; prints its seconds
  curl -s -m 30 -c "$1" -o "$1.list" -w '%{time_total}\n' \
    --data-binary "serial=$serial&pwd=$password&clientversion=306" "$url/script/update.php"
}

# run_mode NAME [SERVICE OPTIONS...]: sets $wall, $login_max, $file_bytes.
run_mode() {
  local name="$1"; shift
  stop_service
  rm -rf "$data/accel"
  # Every unit here is the demo account, behind the one nginx: its
  # connections are not one caller's, and each unit keeps its session.
  "$service" --data "$data" --listen "127.0.0.1:$service_port" --access-log "$work/$name.access.log" \
    --trusted-proxy 127.0.0.1 --sessions-per-unit $((downloads + logins + 2)) "$@" \
    >"$work/$name.out" 2>"$work/$name.err" &
  service_pid=$!
  for _ in $(seq 200); do grep -q 'listening on' "$work/$name.out" 2>/dev/null && break; sleep 0.05; done
  grep -q 'listening on' "$work/$name.out" || die "service did not start: $(cat "$work/$name.err")"
  login "$work/warm" >/dev/null
  [ "$(head -c 1 "$work/warm.list")" = L ] || die "no file list through nginx"
  local index
  index=$(python3 -c 'import sys
d = open(sys.argv[1], "rb").read()
n = int.from_bytes(d[2:4], "big")
names = [d[4 + 284 * i:4 + 284 * i + 248].split(b"\0")[0] for i in range(n)]
print(names.index(b"big.bin"))' "$work/warm.list")
  # The first request makes the copy for nginx: not timed.
  curl -s -m 120 -b "$work/warm" -o /dev/null --data-binary "f=$index" "$url/script/get.php"

  local start=$EPOCHREALTIME i pids=()
  for i in $(seq "$downloads"); do
    (login "$work/unit$i" >/dev/null &&
      curl -s -m 600 -b "$work/unit$i" -o /dev/null -w '%{size_download} %{time_total}\n' \
        --data-binary "f=$index" "$url/script/get.php" >"$work/$name.$i.got") &
    pids+=($!)
  done
  sleep 1
  : >"$work/$name.logins"
  for i in $(seq "$logins"); do login "$work/probe" >>"$work/$name.logins"; done
  for pid in "${pids[@]}"; do wait "$pid" || true; done
  wall=$(echo "$EPOCHREALTIME - $start" | bc -l)
  local ticks cpu
  ticks=$(awk '{print $14 + $15}' "/proc/$service_pid/stat")
  cpu=$(echo "$ticks / $(getconf CLK_TCK)" | bc -l)
  stop_service
  file_bytes=$(python3 -c 'import json, sys
print(sum(e.get("bytes_out", 0) for e in map(json.loads, open(sys.argv[1])) if e["request"] == "POST /script/get.php"))' \
    "$work/$name.access.log")
  local whole
  whole=$(cat "$work/$name".*.got | awk -v n="$answer_bytes" '$1 == n' | wc -l)
  [ "$whole" = "$downloads" ] || die "$name: $whole of $downloads downloads arrived whole"
  one=$(cat "$work/$name".*.got | awk '{print $2}' | sort -g | head -n 1)
  login_max=$(sort -g "$work/$name.logins" | tail -n 1)
  login_p95=$(sort -g "$work/$name.logins" | awk '{a[NR] = $1} END {print a[int(NR * 0.95 + 0.5)]}')
  echo "$name: $downloads downloads of $file_mib MiB at $rate/s in $(fmt "$wall") s (fastest one $(fmt "$one") s);" \
    "logins meanwhile: p95 $(fmt "$login_p95") s, max $(fmt "$login_max") s;" \
    "service CPU $(fmt "$cpu") s, file bytes it wrote $file_bytes"
  le "$login_max" 1 || logins_ok=no
}

logins_ok=yes

run_mode streamed
run_mode accel --accel-redirect /kr7314-accel/
accel_lines=$(grep -c '"verdict":"accel"' "$work/accel.access.log" || true)
ok=no
[ "$logins_ok" = yes ] && [ "$file_bytes" = 0 ] && [ "$accel_lines" -gt "$downloads" ] && ok=yes
verdict "downloads through nginx" "$ok" \
  "logins within 1 s: $logins_ok; with --accel-redirect $accel_lines answers handed to nginx, $file_bytes file bytes sent by the service"
[ "$ok" = yes ]

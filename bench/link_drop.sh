#!/usr/bin/env bash
# Benchmark: what one 8 s drop of the link costs. kr7314-service and the
# console client run in two network namespaces joined by a veth pair shaped
# to 40 MB/s (tests/e2e/netns_link.sh, as in the link-drop test); the
# client's first run downloads one big file to an empty card, once as it is
# and once with the link made useless for 8 s when 40 % of the file is on
# the card. The run with the drop must take no longer than the run without
# it plus 8 s plus 10 %. Wall times, medians of 3, the two kinds alternating.
# Needs root.
source "$(dirname "$0")/lib.sh"
source "$bench_root/tests/e2e/netns_link.sh"
trap 'link_teardown; bench_cleanup' EXIT

big_mib=${BIG_MIB:-384}
reps=${REPS:-3}
stall=${STALL:-2}  # KR7314_STALL_SECONDS: how soon a stalled transfer is given up
drop_seconds=8

[ "$(id -u)" = 0 ] || die "needs root for its network namespaces"
link_setup || die "cannot make network namespaces"
make_work $(((big_mib >> 10) * 2 + 1))
data="$work/data"
write_config "$data" '[]'
big_bytes=$((big_mib << 20))
echo "making one file of $big_mib MiB ..."
mkdir -p "$work/software/big"
head -c "$big_bytes" /dev/urandom >"$work/software/big/image.bin"

in_service_ns "$service" --data "$data" --listen 0.0.0.0:0 --access-log "$work/access.log" \
  >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
for _ in $(seq 200); do grep -q 'listening on' "$work/service.out" 2>/dev/null && break; sleep 0.05; done
port="$(sed -n 's/.*listening on http:[^ ]*:\([0-9]*\).*/\1/p' "$work/service.out")"
[ -n "$port" ] || die "service did not start: $(cat "$work/service.err")"
url="http://$link_service_ip:$port"
# The service hashes its tree at the first update request: not timed.
in_client_ns curl -s -m 300 -o "$work/login.bin" -d "serial=$serial&pwd=$password&clientversion=306" \
  "$url/script/update.php" || die "service did not answer the update request"
[ "$(head -c 1 "$work/login.bin")" = L ] || die "service did not answer with a file list"

# one_run NAME DROP(yes/no): sets $client_seconds, and $sent_extra (bytes the
# service sent beyond the answer's size).
one_run() {
  local name="$1" drop="$2" card="$work/card" start rc=0 mark
  rm -rf "$card"
  mkdir -p "$card"
  link_quiet "$port" || die "answers of the previous run still open"
  mark=$(log_lines)
  start=$EPOCHREALTIME
  credentials | in_client_ns env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy \
    -u ALL_PROXY KR7314_SERVICE_URL="$url" KR7314_STALL_SECONDS="$stall" XDG_DATA_HOME="$work/xdg" \
    XDG_STATE_HOME="$work/state" timeout "${CLIENT_TIMEOUT:-300}" "$client" --console b --card "$card" \
    >"$work/$name.out" 2>&1 &
  local pid=$!
  if [ "$drop" = yes ]; then
    local i
    for i in $(seq 600); do
      [ -n "$(find "$card/big" -name '.*.kr7314-*.tmp' -size +$((big_bytes * 2 / 5))c 2>/dev/null)" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    [ "$i" -lt 600 ] && kill -0 "$pid" 2>/dev/null || { link_restore; die "run $name: the file did not start"; }
    link_drop
    sleep "$drop_seconds"
    link_restore
  fi
  wait "$pid" || rc=$?
  client_seconds=$(echo "$EPOCHREALTIME - $start" | bc -l)
  [ "$rc" = 0 ] || die "client run $name exited $rc: $(tail -n 3 "$work/$name.out")"
  cmp -s "$card/big/image.bin" "$work/software/big/image.bin" || die "run $name: the card's copy differs"
  link_quiet "$port" || die "answers of run $name still open"
  sent_extra=$(($(tail -n +"$((mark + 1))" "$work/access.log" |
    python3 "$bench_root/tests/e2e/access_lines.py" | grep '^POST /script/get\.php .* bytes ' |
    awk '{s += $NF} END {print s + 0}') - big_bytes - 2))
}

one_run warm no
plain_times=() drop_times=()
for rep in $(seq "$reps"); do
  one_run "plain$rep" no; plain_times+=("$client_seconds")
  one_run "drop$rep" yes; drop_times+=("$client_seconds")
  echo "rep $rep: without a drop $(fmt "${plain_times[-1]}") s, with an 8 s drop $(fmt "${drop_times[-1]}") s" \
    "($sent_extra bytes sent twice)"
done

p=$(median "${plain_times[@]}")
d=$(median "${drop_times[@]}")
limit=$(echo "$p + $drop_seconds + 0.1 * $p" | bc -l)
echo "file: $big_mib MiB over a link shaped to $LINK_RATE; stall limit $stall s"
echo "without a drop (median of $reps): $(fmt "$p") s"
echo "with one $drop_seconds s drop (median of $reps): $(fmt "$d") s; cost of the drop $(fmt "$(echo "$d - $p" | bc -l)") s"
le "$d" "$limit" && ok=yes || ok=no
verdict "link drop" "$ok" "with a drop $(fmt "$d") s <= without $(fmt "$p") s + $drop_seconds s + 10 % = $(fmt "$limit") s"
[ "$ok" = yes ]

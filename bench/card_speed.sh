#!/usr/bin/env bash
# Benchmark: does the network wait for the card? On a write-through card as
# slow as the link, an update should cost the slower of the two, not their
# sum. Set-up, all on 127.0.0.1 in the run's own folder:
# - the card: a FUSE pass-through (slow_card.py, Debian's python3-fuse) whose
#   writes return only when a card of CARD MB/s would have taken the bytes,
#   and whose flush and fsync wait likewise; mounted here, unmounted at exit;
# - the link: a relay (paced_relay.py) in front of kr7314-service that sends
#   the service's bytes on at LINK MB/s; the clients reach the service through
#   it (KR7314_SERVICE_URL);
# - the data: FILES files of FILE_MIB MiB.
# Each repetition times, back to back: the Linux client onto a folder of
# $TMPDIR through the relay (the network alone), `cp` of the same files onto
# the card and a sync (the card alone), the Linux client onto the card, and
# the same two runs of the Windows client under wine (private prefix). It
# prints the medians and client / max(network alone, card alone) for each
# client. MB is 10^6 bytes.
#
# Usage: bench/card_speed.sh [--card MB/s] [--link MB/s] [--files N]
#          [--file-mib N] [--reps N] [--matrix] [--smoke] [--no-windows]
#          [--card-buffer KiB]
#   --matrix  card = link, card twice as fast as the link, link twice as fast
#             as the card (the slower of the two at the given speed)
#   --smoke   4 files of 1 MiB, one repetition: checks the set-up, not speed
#   --card-buffer  the card's buffer (default 0): with 0 every write also
#             pays the FUSE round trip (~0.2 ms), as a card pays per command,
#             so small writes cost more; with 32 only the bytes count
# The Windows client comes from $WIN_BUILD_DIR (default build-windows/); the
# part is skipped with a line saying so when it is not built. The target is
# client / max(network, card) <= LIMIT (default 1.10); the exit status is 0
# when every ratio meets it, 1 otherwise, 2 on a setup error.
source "$(dirname "$0")/lib.sh"

card_speed=20 link_speed=20 files=40 file_mib=5 reps=3 matrix=no windows=yes card_buffer=0
limit=${LIMIT:-1.10}
while [ $# -gt 0 ]; do
  case "$1" in
    --card) card_speed="$2"; shift ;;
    --link) link_speed="$2"; shift ;;
    --card-buffer) card_buffer="$2"; shift ;;
    --files) files="$2"; shift ;;
    --file-mib) file_mib="$2"; shift ;;
    --reps) reps="$2"; shift ;;
    --matrix) matrix=yes ;;
    --smoke) files=4 file_mib=1 reps=1 ;;
    --no-windows) windows=no ;;
    *) die "unknown option $1 (see the top of $0)" ;;
  esac
  shift
done

fuse_python=/usr/bin/python3
if ! "$fuse_python" -c 'import fuse' 2>/dev/null || ! command -v fusermount >/dev/null; then
  echo "installing python3-fuse (the card's FUSE pass-through) ..." >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y python3-fuse >&2 || die "cannot install python3-fuse"
fi
[ -e /dev/fuse ] || die "no /dev/fuse"

win_build="${WIN_BUILD_DIR:-$bench_root/build-windows}"
win_client="$win_build/app/kr7314.exe"
if [ "$windows" = yes ] && [ ! -f "$win_client" ]; then
  echo "Windows part skipped: no Windows build at $win_client (scripts/build-windows)"
  windows=no
fi

make_work $(( (files * file_mib * 3) / 1024 + 1 ))
data="$work/data"
mount_point="$work/card"
backing="$work/card-backing"
card_pid="" relay_pid=""

unmount_card() {
  if [ -n "$card_pid" ]; then
    timeout 30 fusermount -u "$mount_point" 2>/dev/null || timeout 30 fusermount -uz "$mount_point" 2>/dev/null || true
    local _
    for _ in $(seq 100); do kill -0 "$card_pid" 2>/dev/null || break; sleep 0.05; done
    kill "$card_pid" 2>/dev/null || true
    wait "$card_pid" 2>/dev/null || true
    card_pid=""
  fi
}
stop_relay() {
  if [ -n "$relay_pid" ]; then kill "$relay_pid" 2>/dev/null || true; wait "$relay_pid" 2>/dev/null || true; fi
  relay_pid=""
}
# Only the bench's own prefix: ending a shared one's server breaks others' runs.
stop_wine() {
  if [ "$windows" = yes ] && [ -z "${KR7314_WINEPREFIX:-}" ]; then timeout 30 "$wineserver_bin" -k 2>/dev/null || true; fi
}
card_cleanup() { unmount_card; stop_relay; stop_wine; bench_cleanup; }
trap card_cleanup EXIT

# mount_card MB/s
mount_card() {
  unmount_card
  rm -rf "$backing"
  mkdir -p "$backing" "$mount_point"
  "$fuse_python" "$bench_root/bench/slow_card.py" "$backing" "$mount_point" "$1" "$card_buffer" -f \
    >"$work/card.log" 2>&1 &
  card_pid=$!
  local _
  for _ in $(seq 100); do mountpoint -q "$mount_point" && return 0; sleep 0.05; done
  die "the card did not mount: $(cat "$work/card.log")"
}
clear_card() { timeout 120 find "$mount_point" -mindepth 1 -delete || die "cannot empty the card"; }

# start_relay MB/s: sets $relay_url
start_relay() {
  stop_relay
  rm -f "$work/relay.port"
  local target="${url#http://}"
  python3 "$bench_root/bench/paced_relay.py" "$work/relay.port" "${target%:*}" "${target##*:}" "$1" \
    >"$work/relay.log" 2>&1 &
  relay_pid=$!
  local _
  for _ in $(seq 100); do [ -s "$work/relay.port" ] && break; sleep 0.05; done
  [ -s "$work/relay.port" ] || die "the relay did not start: $(cat "$work/relay.log")"
  relay_url="http://127.0.0.1:$(cat "$work/relay.port")"
}

if [ "$windows" = yes ]; then
  source "$bench_root/scripts/windows-env"
  export WINEPREFIX="${KR7314_WINEPREFIX:-$win_build/wineprefix}"
  start_wineserver
fi

write_config "$data" '[]'
echo "making $files files of $file_mib MiB ..."
python3 - "$work/software" "$files" "$((file_mib << 20))" <<'PY'
import os, sys
root, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(os.path.join(root, "parts"), exist_ok=True)
for i in range(count):
    with open(os.path.join(root, "parts", f"part{i:03d}.bin"), "wb") as f:
        f.write(os.urandom(size))
PY
start_service "$data"

# linux_run CARD NAME: the Linux client's first run on an empty CARD via the relay.
linux_run() {
  local card="$1" name="$2"
  url="$relay_url" run_client "$card" "$name" < <(credentials)
  grep -q "^Update complete$" "$work/$name.err" || die "run $name did not complete"
  [ "$(grep -c ' bytes OK' "$work/$name.out")" = "$files" ] || die "run $name did not download every file"
  cmp -s "$work/software/parts/part000.bin" "$card/parts/part000.bin" || die "run $name: the card's copy differs"
}
windows_run() {
  local card="$1" name="$2" start rc=0
  start=$EPOCHREALTIME
  credentials | KR7314_SERVICE_URL="$relay_url" timeout "${CLIENT_TIMEOUT:-900}" "$wine64_bin" "$win_client" \
    --console --card "Z:${card//\//\\}" >"$work/$name.out" 2>"$work/$name.err" || rc=$?
  client_seconds=$(echo "$EPOCHREALTIME - $start" | bc -l)
  sed -i 's/\r$//' "$work/$name.out" "$work/$name.err"
  [ "$rc" = 0 ] || die "run $name exited $rc: $(tail -n 3 "$work/$name.err")"
  grep -q "^Update complete$" "$work/$name.err" || die "run $name did not complete"
  [ "$(grep -c ' bytes OK' "$work/$name.out")" = "$files" ] || die "run $name did not download every file"
  cmp -s "$work/software/parts/part000.bin" "$card/parts/part000.bin" || die "run $name: the card's copy differs"
}
fast_folder() { rm -rf "$work/fast"; mkdir -p "$work/fast"; }
card_alone() {
  clear_card
  local start=$EPOCHREALTIME
  timeout "${CLIENT_TIMEOUT:-900}" cp -r "$work/software/." "$mount_point/" || die "cp onto the card failed"
  timeout 120 sync -f "$mount_point" || die "sync of the card failed"
  cp_seconds=$(echo "$EPOCHREALTIME - $start" | bc -l)
}

all_ok=yes
# measure CARD_MB/s LINK_MB/s
measure() {
  local card_mbs="$1" link_mbs="$2"
  mount_card "$card_mbs"
  start_relay "$link_mbs"
  echo "== card $card_mbs MB/s (buffer $card_buffer KiB), link $link_mbs MB/s, $files x $file_mib MiB, $reps repetition(s)"
  # Warm the service's files in the page cache and wine's start once; not timed.
  fast_folder; linux_run "$work/fast" warm
  if [ "$windows" = yes ]; then fast_folder; windows_run "$work/fast" warm-win; fi
  local net=() card=() lin=() wnet=() win=() rep
  for rep in $(seq "$reps"); do
    fast_folder; linux_run "$work/fast" "net$rep"; net+=("$client_seconds")
    card_alone; card+=("$cp_seconds")
    clear_card; linux_run "$mount_point" "lin$rep"; lin+=("$client_seconds")
    local line="rep $rep: network alone $(fmt "${net[-1]}") s, card alone $(fmt "${card[-1]}") s, Linux client onto the card $(fmt "${lin[-1]}") s"
    if [ "$windows" = yes ]; then
      fast_folder; windows_run "$work/fast" "wnet$rep"; wnet+=("$client_seconds")
      clear_card; windows_run "$mount_point" "win$rep"; win+=("$client_seconds")
      line+="; Windows: onto a fast folder $(fmt "${wnet[-1]}") s, onto the card $(fmt "${win[-1]}") s"
    fi
    echo "$line"
  done
  clear_card
  local n c l slower r
  n=$(median "${net[@]}"); c=$(median "${card[@]}"); l=$(median "${lin[@]}")
  if le "$n" "$c"; then slower=$c; else slower=$n; fi
  r=$(ratio "$l" "$slower")
  echo "medians: network alone $(fmt "$n") s, card alone $(fmt "$c") s, Linux client onto the card $(fmt "$l") s"
  le "$r" "$limit" && ok=yes || { ok=no; all_ok=no; }
  verdict "card $card_mbs link $link_mbs Linux" "$ok" "client / max(network, card) = $r (limit $limit)"
  if [ "$windows" = yes ]; then
    local wn w
    wn=$(median "${wnet[@]}"); w=$(median "${win[@]}")
    r=$(ratio "$w" "$slower")
    echo "medians: Windows client onto a fast folder $(fmt "$wn") s, onto the card $(fmt "$w") s" \
      "(onto the card / its own network alone: $(ratio "$w" "$wn"))"
    le "$r" "$limit" && ok=yes || { ok=no; all_ok=no; }
    verdict "card $card_mbs link $link_mbs Windows" "$ok" "client / max(network, card) = $r (limit $limit)"
  fi
}

if [ "$matrix" = yes ]; then
  measure "$card_speed" "$link_speed"
  measure "$(echo "$card_speed * 2" | bc -l)" "$link_speed"
  measure "$card_speed" "$(echo "$link_speed * 2" | bc -l)"
else
  measure "$card_speed" "$link_speed"
fi
[ "$all_ok" = yes ]

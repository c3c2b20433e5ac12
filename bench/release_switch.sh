#!/usr/bin/env bash
# A release published and activated while UNITS console clients download the
# one before it, then a rollback.
#   1. Release 1 (FILES files of FILE_KIB KiB and a manifest file) is active;
#      UNITS clients (one account and one card folder each, batch mode) start
#      an update through a relay paced to LINK_RATE MB/s for all of them, so
#      that every one is still downloading when
#   2. release 2 (every file changed, one added, one gone) is published and
#      activated. Every unit must finish with release 1, byte for byte, and a
#      ver.dat of release 1's list.
#   3. The next login gets release 2's list; a unit updated now gets release 2.
#   4. release activate 1: the next logins get release 1's list again, byte for
#      byte the answer they got before, and a unit on release 2 goes back.
# Knobs: UNITS (20), FILES (8), FILE_KIB (2048), LINK_RATE (MB/s, 80);
# BENCH_DATABASE as in lib.sh.
source "$(dirname "$0")/lib.sh"

units="${UNITS:-20}"
files="${FILES:-8}"
file_kib="${FILE_KIB:-2048}"
link_rate="${LINK_RATE:-80}"
make_work 1
data="$work/data"
serial=500000000  # unit 0's: the one start_service logs in with

# The accounts: one per unit, serials 5000000NN, all with $password.
mkdir -p "$data/logs"
python3 - "$data/config.json" "$units" "$password" <<'PY'
import json, sys
path, units, password = sys.argv[1], int(sys.argv[2]), sys.argv[3]
accounts = [{"serial": f"5{i:08d}", "password": password, "state": "registered"} for i in range(units)]
json.dump({"accounts": accounts, "manifest_patterns": ["*.cfg"], "registrations": []}, open(path, "w"), indent=2)
PY
"$service" import-config --data "$data" "${store_args[@]}" >/dev/null
unit_serial() { printf '5%08d' "$1"; }

make_tree() {  # make_tree DIR TAG [SKIP]: FILES files whose bytes depend on TAG, file SKIP left out
  python3 - "$1" "$2" "$files" "$((file_kib * 1024))" "${3:-}" <<'PY'
import os, random, sys
root, tag, count, size, skip = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
os.makedirs(os.path.join(root, "parts"), exist_ok=True)
os.makedirs(os.path.join(root, "config"), exist_ok=True)
for i in range(count):
    if skip and i == int(skip):
        continue
    with open(os.path.join(root, "parts", f"part{i:03d}.bin"), "wb") as f:
        f.write(random.Random(f"{tag}-{i}").randbytes(size))
with open(os.path.join(root, "config", "unit.cfg"), "w") as f:
    f.write(f"release = {tag}\n" * 64)
PY
}
make_tree "$work/one" one
make_tree "$work/two" two 0
printf 'new in two\n' >"$work/two/parts/added.txt"

start_service "$data" "$work/one"
login_list() {  # login_list FILE: the update answer of a fresh login
  curl -s -m 30 -o "$1" -d "serial=$(unit_serial 0)&pwd=$password&clientversion=306" "$url/script/update.php" ||
    die "no answer to a login"
}
login_list "$work/list-one.bin"
[ "$(head -c 1 "$work/list-one.bin")" = L ] || die "release 1 gives no list"

relay_pid=""
stop_relay() { if [ -n "$relay_pid" ]; then kill "$relay_pid" 2>/dev/null || true; wait "$relay_pid" 2>/dev/null || true; relay_pid=""; fi; }
trap 'stop_relay; bench_cleanup' EXIT
rm -f "$work/relay.port"
target="${url#http://}"
python3 "$bench_root/bench/paced_relay.py" "$work/relay.port" "${target%:*}" "${target##*:}" "$link_rate" \
  >"$work/relay.log" 2>&1 &
relay_pid=$!
for _ in $(seq 100); do [ -s "$work/relay.port" ] && break; sleep 0.05; done
[ -s "$work/relay.port" ] || die "the relay did not start: $(cat "$work/relay.log")"
relay_url="http://127.0.0.1:$(cat "$work/relay.port")"

# 1. The units start on release 1.
start=$EPOCHREALTIME
pids=()
for i in $(seq 0 $((units - 1))); do
  mkdir -p "$work/card$i" "$work/home$i"
  printf '%s\n%s\n' "$(unit_serial "$i")" "$password" |
    KR7314_SERVICE_URL="$relay_url" XDG_DATA_HOME="$work/home$i/data" XDG_STATE_HOME="$work/home$i/state" \
      timeout "${CLIENT_TIMEOUT:-600}" "$client" --console b --card "$work/card$i" >"$work/unit$i.out" 2>"$work/unit$i.err" &
  pids+=($!)
done
# A unit has its list once the folder of its first file is on its card (the
# card's lock file comes before the login).
started=0
for _ in $(seq 1200); do
  started=0
  for i in $(seq 0 $((units - 1))); do [ -d "$work/card$i/parts" ] && started=$((started + 1)); done
  [ "$started" = "$units" ] && break
  sleep 0.05
done
[ "$started" = "$units" ] || die "only $started of $units units started within 60 s"
finished_before=0
for i in $(seq 0 $((units - 1))); do [ -e "$work/card$i/ver.dat" ] && finished_before=$((finished_before + 1)); done

# 2. Release 2 published and activated in the middle of their downloads.
publish_start=$EPOCHREALTIME
"$service" release publish "$work/two" --note "while units download" --data "$data" "${store_args[@]}" >"$work/publish.out" ||
  die "publish failed"
publish_end=$EPOCHREALTIME
"$service" release activate 2 --data "$data" "${store_args[@]}" >/dev/null || die "activate failed"
activate_end=$EPOCHREALTIME
finished_at_switch=0
for i in $(seq 0 $((units - 1))); do [ -e "$work/card$i/ver.dat" ] && finished_at_switch=$((finished_at_switch + 1)); done

failed=0
for i in $(seq 0 $((units - 1))); do
  if ! wait "${pids[$i]}"; then failed=$((failed + 1)); echo "unit $i failed: $(tail -n 2 "$work/unit$i.err")" >&2; fi
done
end=$EPOCHREALTIME
stop_relay

same_as_one=0
for i in $(seq 0 $((units - 1))); do
  if diff -r --exclude=ver.dat --exclude=pass.ini "$work/one" "$work/card$i" >/dev/null &&
    [ "$(stat -c %s "$work/card$i/ver.dat")" = $(((files + 1) * 284)) ]; then
    same_as_one=$((same_as_one + 1))
  fi
done

# 3. The next login gets release 2, and so does a unit updated now.
login_list "$work/list-two.bin"
cp -r "$work/card0" "$work/late"
KR7314_SERVICE_URL="$url" XDG_DATA_HOME="$work/home0/data" XDG_STATE_HOME="$work/home0/state" \
  timeout "${CLIENT_TIMEOUT:-600}" "$client" --console b --card "$work/late" </dev/null >"$work/late.out" 2>"$work/late.err" ||
  die "the update to release 2 failed: $(tail -n 2 "$work/late.err")"
# The card keeps files no list names any more: part000.bin of release 1.
late_is_two=no
diff -r --exclude=ver.dat --exclude=pass.ini --exclude=part000.bin "$work/two" "$work/late" >/dev/null && late_is_two=yes

# 4. Rollback.
rollback_start=$EPOCHREALTIME
"$service" release activate 1 --data "$data" "${store_args[@]}" >/dev/null || die "rollback failed"
rollback_end=$EPOCHREALTIME
login_list "$work/list-back.bin"
KR7314_SERVICE_URL="$url" XDG_DATA_HOME="$work/home0/data" XDG_STATE_HOME="$work/home0/state" \
  timeout "${CLIENT_TIMEOUT:-600}" "$client" --console b --card "$work/late" </dev/null >"$work/back.out" 2>"$work/back.err" ||
  die "the update back to release 1 failed: $(tail -n 2 "$work/back.err")"
back_is_one=no
diff -r --exclude=ver.dat --exclude=pass.ini --exclude=added.txt "$work/one" "$work/late" >/dev/null && back_is_one=yes

lists_differ=no
cmp -s "$work/list-one.bin" "$work/list-two.bin" || lists_differ=yes
rolled_back=no
cmp -s "$work/list-one.bin" "$work/list-back.bin" && rolled_back=yes

unit_mib=$(echo "scale=1; ($files * $file_kib) / 1024" | bc -l)
echo "units: $units, each $files files of $file_kib KiB ($unit_mib MiB), link $link_rate MB/s for all"
echo "units started before the publish: $started (finished by then: $finished_before, by the activation: $finished_at_switch)"
echo "publish of release 2: $(fmt "$(echo "$publish_end - $publish_start" | bc -l)") s; activation: $(fmt "$(echo "$activate_end - $publish_end" | bc -l)") s; rollback: $(fmt "$(echo "$rollback_end - $rollback_start" | bc -l)") s"
echo "all units done after $(fmt "$(echo "$end - $start" | bc -l)") s: $((units - failed)) completed, $same_as_one with release 1 byte for byte"
echo "next login after the activation: release 2's list: $lists_differ; a unit updated then holds release 2: $late_is_two"
echo "after the rollback: the first list byte for byte: $rolled_back; that unit back on release 1: $back_is_one"

ok=no
[ "$failed" = 0 ] && [ "$same_as_one" = "$units" ] && [ "$finished_at_switch" = 0 ] && [ "$lists_differ" = yes ] &&
  [ "$late_is_two" = yes ] && [ "$rolled_back" = yes ] && [ "$back_is_one" = yes ] && ok=yes
if [ "$finished_at_switch" != 0 ]; then
  detail="$finished_at_switch of $units units had finished before the activation: they did not all download at once (too few connections served together, or LINK_RATE too high)"
elif [ "$ok" = yes ]; then
  detail="$same_as_one of $units units finished the release they started while another was activated; rollback gave the first list back"
else
  detail="$same_as_one of $units units with release 1 byte for byte, $failed failed; next login release 2: $lists_differ ($late_is_two); rollback: $rolled_back ($back_is_one)"
fi
verdict release_switch "$ok" "$detail"
[ "$ok" = yes ]

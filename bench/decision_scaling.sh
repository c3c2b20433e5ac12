#!/usr/bin/env bash
# Benchmark (b): the decision time grows linearly with the list.
# A list of 65,535 entries with the manifest flag set, checked against a
# ver.dat of 65,535 records, must take no more than 12 times what 6,553
# entries take. The cards are current (files present, ver.dat from a first
# client run), so the timed runs download nothing. Files are 16 bytes so that
# file system work stays small.
source "$(dirname "$0")/lib.sh"

large=${LARGE:-65535}
small=${SMALL:-6553}
reps=${REPS:-3}
limit=12

make_work 2

# make_set NAME COUNT: a service tree of COUNT tiny files and a current card
# for it. The card starts as a copy of the tree less one file, and a first
# client run with the manifest flag clear (checked against the list's digests)
# downloads that one file and writes ver.dat for all of them. Then every file
# is put on the manifest. (Downloading all 65,535 files would take long: the
# service answers small files slowly, see README.md.)
make_set() {
  local name="$1" count="$2"
  write_config "$work/$name" '[]'
  python3 - "$work/$name-software" "$count" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(root, f"d{i % 256:03d}")
    if i < 256:
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"f{i:05d}.dat"), "wb") as f:
        f.write(os.urandom(16))
PY
  mkdir -p "$work/$name-card"
  cp -r "$work/$name-software/." "$work/$name-card/"
  rm "$work/$name-card/d000/f00000.dat"
  start_service "$work/$name" "$work/$name-software"
  run_client "$work/$name-card" "$name-first" < <(credentials)
  [ "$(grep -c ' bytes OK' "$work/$name-first.out")" = 1 ] || die "$name: the first run should download one file"
  echo "$name: $count files, first run $(fmt "$client_seconds") s (setup)"
  [ "$(stat -c %s "$work/$name-card/ver.dat")" = $((count * 284)) ] || die "$name: ver.dat has the wrong size"
  stop_service
  write_config "$work/$name" '["*"]'
}

echo "making the trees and the cards ..."
make_set small "$small"
make_set large "$large"

# time_set NAME: one timed run against a freshly started (and warmed) service.
time_set() {
  local name="$1"
  start_service "$work/$name" "$work/$name-software"
  run_client "$work/$name-card" "$name-warm" </dev/null
  local mark
  mark=$(log_lines)
  run_client "$work/$name-card" "$name-check" </dev/null
  sleep 0.2
  local gets
  gets=$(requests_since /script/get.php "$mark")
  [ "$gets" = 1 ] || die "$name: the timed run sent $gets get.php requests, expected only the closing one"
  grep -q "up to date" "$work/$name-check.err" || die "$name: the timed run did not report up to date"
  stop_service
}

small_times=() large_times=()
for rep in $(seq "$reps"); do
  time_set small; small_times+=("$client_seconds")
  time_set large; large_times+=("$client_seconds")
  echo "rep $rep: $small entries $(fmt "${small_times[-1]}") s, $large entries $(fmt "${large_times[-1]}") s"
done

s=$(median "${small_times[@]}")
l=$(median "${large_times[@]}")
r=$(ratio "$l" "$s")
echo "$small entries (median of $reps): $(fmt "$s") s"
echo "$large entries (median of $reps): $(fmt "$l") s"
echo "ratio: $r for $(ratio "$large" "$small") times the entries (limit $limit)"
le "$r" "$limit" && ok=yes || ok=no
verdict "decision time scaling" "$ok" "t($large)/t($small) = $r <= $limit"
[ "$ok" = yes ]

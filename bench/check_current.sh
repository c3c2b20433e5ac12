#!/usr/bin/env bash
# Benchmark (a): checking a card that is already current.
# A card of 2,000 files totalling 1 GiB, all current, must be checked in no
# more than 1.2 times what md5sum needs for the same files. Both run with a
# warm page cache; 3 alternating repetitions, medians compared.
source "$(dirname "$0")/lib.sh"

files=${FILES:-2000}
total=${TOTAL_BYTES:-$((1024 * 1024 * 1024))}
reps=${REPS:-3}
limit=1.2

make_work 3
data="$work/data"
card="$work/card"
write_config "$data" '[]'
echo "making $files files, $total bytes in all ..."
python3 - "$work/software" "$files" "$total" <<'PY'
import os, random, sys
root, count, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(7314)
weights = [rng.uniform(0.05, 1.95) for _ in range(count)]
scale = total / sum(weights)
sizes = [max(1, int(w * scale)) for w in weights]
sizes[-1] += total - sum(sizes)
for i, size in enumerate(sizes):
    folder = os.path.join(root, f"dir{i % 20:02d}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"file{i:05d}.bin"), "wb") as f:
        f.write(os.urandom(size))
PY
start_service "$data"
mkdir -p "$card"
run_client "$card" download < <(credentials)
printf '%s\n' "$work"/software/*/* | sed "s|^$work/software/|$card/|" | tr '\n' '\0' >"$work/card-files"
[ "$(tr -cd '\0' <"$work/card-files" | wc -c)" = "$files" ] || die "unexpected file count"
diff -rq --exclude=ver.dat --exclude=pass.ini "$work/software" "$card" >/dev/null || die "card differs from the tree"

md5_run() {
  local start=$EPOCHREALTIME
  xargs -0 -a "$work/card-files" md5sum >/dev/null
  echo "$EPOCHREALTIME - $start" | bc -l
}

# Warm both: the card's files and the service's tree.
md5_run >/dev/null
run_client "$card" warm </dev/null

client_times=() md5_times=()
for rep in $(seq "$reps"); do
  mark=$(log_lines)
  run_client "$card" "check$rep" </dev/null
  client_times+=("$client_seconds")
  sleep 0.2  # the service logs after answering
  gets=$(requests_since /script/get.php "$mark")
  [ "$gets" = 1 ] || die "check run $rep sent $gets get.php requests, expected only the closing one"
  grep -q "up to date" "$work/check$rep.err" || die "check run $rep did not report up to date"
  md5_times+=("$(md5_run)")
  echo "rep $rep: client $(fmt "${client_times[-1]}") s, md5sum $(fmt "${md5_times[-1]}") s"
done

c=$(median "${client_times[@]}")
m=$(median "${md5_times[@]}")
r=$(ratio "$c" "$m")
echo "files: $files, bytes: $total"
echo "client check (median of $reps): $(fmt "$c") s"
echo "md5sum       (median of $reps): $(fmt "$m") s"
echo "ratio client/md5sum: $r (limit $limit)"
le "$r" "$limit" && ok=yes || ok=no
verdict "check of a current card" "$ok" "client/md5sum = $r <= $limit"
[ "$ok" = yes ]

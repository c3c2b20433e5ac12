# Shared helpers for the benchmark scripts; sourced, not run.
# Binaries come from $BUILD_DIR (default: build/ in the repository); they are
# built with scripts/build only when missing.
set -euo pipefail

bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$bench_root/build}"
client="$BUILD_DIR/app/kr7314"
service="$BUILD_DIR/tools/service/kr7314-service"
serial=123456789
password="bench-$RANDOM$RANDOM"

if [ ! -x "$client" ] || [ ! -x "$service" ]; then
  echo "binaries missing in $BUILD_DIR: building" >&2
  BUILD_DIR="$BUILD_DIR" "$bench_root/scripts/build" >&2
fi

work=""
service_pid=""
# BENCH_DATABASE=postgresql://...: the store in that database, not in the data folder.
store_args=()
if [ -n "${BENCH_DATABASE:-}" ]; then store_args=(--database "$BENCH_DATABASE"); fi
bench_cleanup() {
  stop_service
  if [ -n "$work" ] && [ -n "${KEEP_WORK:-}" ]; then echo "kept $work" >&2; elif [ -n "$work" ]; then rm -rf "$work"; fi
}
trap bench_cleanup EXIT
trap 'exit 130' INT TERM

die() { echo "error: $*" >&2; exit 2; }

# make_work NEEDED_GIB: a fresh temporary folder, after checking free space.
make_work() {
  local need_gib="$1" base="${TMPDIR:-/tmp}" avail
  avail=$(df --output=avail -B1 "$base" | tail -n 1)
  if [ "$avail" -lt $(( (need_gib + 1) * 1024 * 1024 * 1024 )) ]; then
    die "$base has $((avail / 1024 / 1024)) MiB free; this benchmark needs about ${need_gib} GiB plus 1 GiB spare"
  fi
  work="$(mktemp -d "$base/kr7314-bench.XXXXXX")"
}

# write_config DATA_DIR MANIFEST_PATTERNS_JSON: the rules in config.json (the
# patterns the next release is published with) and the bench account in the
# folder's store (made when missing).
write_config() {
  mkdir -p "$1/logs"
  python3 - "$1/config.json" "$2" <<'PY'
import json, sys
path, patterns = sys.argv[1:3]
json.dump({"manifest_patterns": json.loads(patterns)}, open(path, "w"), indent=2)
PY
  "$service" init --data "$1" "${store_args[@]}" >/dev/null
  if ! printf '%s\n' "$password" |
    "$service" accounts add "$serial" --password-file - --data "$1" "${store_args[@]}" >/dev/null 2>&1; then
    printf '%s\n' "$password" |
      "$service" accounts reset-password "$serial" --password-file - --data "$1" "${store_args[@]}" >/dev/null
  fi
}

stop_service() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
    service_pid=""
  fi
}

# start_service DATA_DIR [TREE]: publishes TREE (default $work/software) as
# a release with the patterns of DATA_DIR's config.json, activates it and
# serves DATA_DIR; sets $url. Waits until the service answers an update
# request with the file list, so that nothing of the start is timed.
start_service() {
  local data="$1" tree="${2:-$work/software}"
  stop_service
  "$service" release publish "$tree" --activate --data "$data" "${store_args[@]}" >"$work/publish.out" 2>&1 ||
    die "cannot publish $tree: $(tail -n 3 "$work/publish.out")"
  : >"$work/access.log"
  "$service" --data "$data" "${store_args[@]}" --listen 127.0.0.1:0 --access-log "$work/access.log" \
    >"$work/service.out" 2>"$work/service.err" &
  service_pid=$!
  for _ in $(seq 200); do grep -q 'listening on' "$work/service.out" 2>/dev/null && break; sleep 0.05; done
  url="$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/service.out")"
  [ -n "$url" ] || die "service did not start: $(cat "$work/service.err")"
  local first
  curl -s -m 900 -o "$work/login.bin" -d "serial=$serial&pwd=$password&clientversion=306" "$url/script/update.php" ||
    die "service did not answer the update request"
  first=$(head -c 1 "$work/login.bin")
  [ "$first" = L ] || die "service did not answer with a file list (got '$first')"
}

# run_client CARD NAME [client args...]: stdin passed on; output in $work/NAME.*
# Sets $client_seconds (wall time) and fails the script on a non-zero exit.
run_client() {
  local card="$1" name="$2"; shift 2
  local start end rc
  start=$EPOCHREALTIME
  set +e
  KR7314_SERVICE_URL="$url" XDG_DATA_HOME="$work/xdg" \
    timeout "${CLIENT_TIMEOUT:-900}" "$client" --console --card "$card" "$@" >"$work/$name.out" 2>"$work/$name.err"
  rc=$?
  set -e
  end=$EPOCHREALTIME
  client_seconds=$(echo "$end - $start" | bc -l)
  [ "$rc" = 0 ] || die "client run $name exited $rc: $(tail -n 3 "$work/$name.err")"
}

# The first run on a card asks for the serial number and the password.
credentials() { printf '%s\n%s\n' "$serial" "$password"; }

# Counts the service's requests to PATH logged since line FROM of its access log.
requests_since() { tail -n +"$(($2 + 1))" "$work/access.log" | grep -cF "\"request\":\"POST $1\"" || true; }
log_lines() { wc -l <"$work/access.log"; }

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
ratio() { printf "%.3f" "$(echo "scale=6; $1 / $2" | bc -l)"; }
# le A B: A <= B as decimals
le() { [ "$(echo "$1 <= $2" | bc -l)" = 1 ]; }
fmt() { printf '%.3f' "$1"; }

verdict() {  # verdict NAME OK_BOOL TEXT
  if [ "$2" = yes ]; then echo "PASS: $1: $3"; else echo "FAIL: $1: $3"; fi
}

# Shared by the end-to-end scripts; sourced, not run. Gives a temporary $work
# (removed at exit unless KEEP is set), fail/check, and start_service.
set -euo pipefail

work="$(mktemp -d)"
service_pid=""
stop_service() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  service_pid=""
}
e2e_cleanup() {
  stop_service
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap e2e_cleanup EXIT
# The client's run history goes to the test's own folder, not the user's.
export XDG_STATE_HOME="$work/state"

fail() { echo "FAIL: $*" >&2; exit 1; }
check() { local what="$1"; shift; "$@" || fail "$what"; echo "ok: $what"; }

# start_service SERVICE DATA_DIR [OPTION...]: runs kr7314-service (with the
# options) on a free port of 127.0.0.1, its access log in $work/access.log
# (requests_log reads it) and its other messages in $work/service.err; sets
# and exports KR7314_SERVICE_URL.
start_service() {
  : >"$work/access.log"
  "$1" --data "$2" --listen 127.0.0.1:0 --access-log "$work/access.log" "${@:3}" \
    >"$work/service.out" 2>"$work/service.err" &
  service_pid=$!
  for _ in $(seq 100); do grep -q 'listening on' "$work/service.out" 2>/dev/null && break; sleep 0.05; done
  KR7314_SERVICE_URL="$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/service.out")"
  [ -n "$KR7314_SERVICE_URL" ] || fail "service did not start"
  export KR7314_SERVICE_URL
}

# requests_log [FROM]: the requests of the access log after its line FROM
# (default 0: all), one a line as access_lines.py gives them; request_mark:
# the line to give as FROM for the requests that come next.
requests_log() {
  tail -n +"$((${1:-0} + 1))" "$work/access.log" | python3 "$(dirname "${BASH_SOURCE[0]}")/access_lines.py"
}
request_mark() { wc -l <"$work/access.log"; }

# start_scripted MODE: scripted_service.py in MODE, its request log in
# $work/scripted.log; sets and exports KR7314_SERVICE_URL.
start_scripted() {
  rm -f "$work/port" "$work/scripted.log"
  python3 "$(dirname "${BASH_SOURCE[0]}")/scripted_service.py" "$work/port" "$work/scripted.log" "$1" &
  service_pid=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
  [ -s "$work/port" ] || fail "scripted service did not start"
  export KR7314_SERVICE_URL="http://127.0.0.1:$(cat "$work/port")"
}

# start_held_update OUTPUT: a console batch run of $client on $card against
# scripted_service.py holding the closing request, its output in OUTPUT and
# its process in $held_pid; returns once the closing request has arrived (at
# most about 10 s; the caller checks the log).
start_held_update() {
  start_scripted hold-closing
  printf '123456789\npw\n' | "$client" --console b --card "$card" >"$1" 2>&1 &
  held_pid=$!
  for _ in $(seq 200); do
    grep -q '^/script/get.php f=-1$' "$work/scripted.log" 2>/dev/null && break
    sleep 0.05
  done
}

# demo_data SERVICE DATA_DIR PASSWORD: the demo data (serial 123456789 with
# PASSWORD) in DATA_DIR; the files of its release, as units receive them,
# in $work/software.
demo_data() {
  "$1" init-demo --data "$2" --password "$3" >/dev/null
  "$1" release export 1 "$work/software" --data "$2" >/dev/null
}

# manual_object SERVICE DATA_DIR SERIAL: the stored file of the manual
# published for SERIAL.
manual_object() {
  local sha
  sha="$("$1" release list --data "$2" | sed -n "s/^manual $3: .*, sha256 \([0-9a-f]*\)\$/\1/p")"
  [ -n "$sha" ] || fail "no manual published for $3"
  echo "$2/objects/${sha:0:2}/$sha"
}

# publish_tree SERVICE DATA_DIR TREE: publishes TREE as a new release and
# activates it for the logins that follow.
publish_tree() {
  "$1" release publish "$3" --activate --data "$2" >/dev/null
}

# start_demo_service SERVICE PASSWORD [OPTION...]: demo_data in $work/data,
# served as start_service does.
start_demo_service() {
  demo_data "$1" "$work/data" "$2"
  start_service "$1" "$work/data" "${@:3}"
}

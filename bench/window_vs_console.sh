#!/usr/bin/env bash
# The status box with 10,000 lines of progress: the update's wall time with the
# window must be no more than 1.3 times the terminal's for the same update.
# Needs a display (runs under xvfb-run when there is none).
source "$(dirname "$0")/lib.sh"
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"; fi

files=${FILES:-10000}
make_work 1
write_config "$work/data" '[]'
python3 - "$work/software" "$files" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(root, f"d{i // 500:02d}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"f{i:05d}.bin"), "wb") as f:
        f.write(f"file {i}\n".encode() * 4)
PY
start_service "$work/data"

# pass.ini for the runs: one console run stores the credentials.
mkdir -p "$work/setup"
credentials | run_client "$work/setup" setup b
template="$work/setup/pass.ini"

timed_run() {  # timed_run MODE CARD: sets $client_seconds
  local mode="$1" card="$2" start end rc
  rm -rf "$card"; mkdir -p "$card"; cp "$template" "$card/pass.ini"
  local args=(b --card "$card")
  [ "$mode" = console ] && args=(--console "${args[@]}")
  start=$EPOCHREALTIME
  set +e
  KR7314_SERVICE_URL="$url" XDG_DATA_HOME="$work/xdg" timeout 900 "$client" "${args[@]}" >"$work/$mode.out" 2>"$work/$mode.err"
  rc=$?
  set -e
  end=$EPOCHREALTIME
  [ "$rc" = 0 ] || die "$mode run exited $rc: $(tail -n 3 "$work/$mode.err")"
  [ "$(find "$card" -name '*.bin' | wc -l)" = "$files" ] || die "$mode run did not download every file"
  client_seconds=$(echo "$end - $start" | bc -l)
}

console_times=(); window_times=()
for round in 1 2 3; do
  timed_run console "$work/card-console"; console_times+=("$client_seconds")
  timed_run window "$work/card-window"; window_times+=("$client_seconds")
  echo "round $round: console $(fmt "${console_times[-1]}") s, window $(fmt "${window_times[-1]}") s"
done
c=$(median "${console_times[@]}"); w=$(median "${window_times[@]}")
r=$(ratio "$w" "$c")
echo "files: $files; console median $(fmt "$c") s; window median $(fmt "$w") s; ratio $r"
if le "$r" 1.3; then ok=yes; else ok=no; fi
verdict "window vs console with $files status lines" "$ok" "ratio $r (target <= 1.3)"
[ "$ok" = yes ]

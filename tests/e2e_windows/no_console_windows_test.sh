#!/usr/bin/env bash
# Started from Explorer or a shortcut, kr7314.exe has no console and no
# standard streams: help, the version and a usage error then appear in a
# message box titled "kr7314" (a usage error still ends with status 2), and
# nothing is lost to a stream nobody reads. With streams they are printed.
# Needs a display (the wine server started on it) and xdotool.
# Usage: no_console_windows_test.sh KR7314_EXE START_WITHOUT_CONSOLE_EXE
set -euo pipefail
client="$1"
launcher="$2"
[ -n "${DISPLAY:-}" ] || { echo "no display: run under Xvfb" >&2; exit 1; }

source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/wine_lib.sh"
start_wineserver

# box_then_status NAME ARGS...: runs the client as Explorer would, waits (bounded) for its box, answers it with Enter and records the
# exit status in $work/NAME.rc and the box's title in $work/NAME.title.
box_then_status() {
  local name="$1"; shift
  timeout 90 "$wine64_bin" "$launcher" 60 "$(windows_path "$(readlink -f "$client")")" "$@" \
    </dev/null >"$work/$name.out" 2>"$work/$name.err" &
  local pid=$! window="" _
  for _ in $(seq 200); do
    window="$(xdotool search --onlyvisible --name '^kr7314$' 2>/dev/null | head -1 || true)"
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  xdotool getwindowname "$window" >"$work/$name.title" 2>/dev/null || echo "(no box)" >"$work/$name.title"
  # The box is up while the program waits for it: the program has not ended.
  if kill -0 "$pid" 2>/dev/null; then echo waiting >"$work/$name.state"; else echo ended >"$work/$name.state"; fi
  # No window manager here: the box gets the focus directly, then Enter.
  if [ -n "$window" ]; then
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key --clearmodifiers Return 2>/dev/null || true
  fi
  set +e
  wait "$pid"
  echo $? >"$work/$name.rc"
  set -e
}

box_then_status bogus --bogus
check "a usage error without a console shows a box titled kr7314" test "$(cat "$work/bogus.title")" = kr7314
check "nothing printed" test ! -s "$work/bogus.out" -a ! -s "$work/bogus.err"
check "the program waits for the box" test "$(cat "$work/bogus.state")" = waiting
check "and ends with status 2 once it is answered" test "$(cat "$work/bogus.rc")" = 2

box_then_status help '/?'
check "/? without a console shows the help in a box" test "$(cat "$work/help.title")" = kr7314
check "and ends with status 0" test "$(cat "$work/help.rc")" = 0

# With a stream to write to, nothing waits for a click.
set +e
timeout 60 "$wine64_bin" "$client" '-?' </dev/null >"$work/printed.out" 2>"$work/printed.err"
rc=$?
set -e
check "-? with a stream prints the help (exit $rc)" test "$rc" = 0
check "the help names /?" grep -q -- '--help, /?' "$work/printed.out"
echo "1 passed, 0 failed: no console, a box"

#!/usr/bin/env bash
# End to end under wine, the card as Windows users have it: a drive letter
# (the card folder mapped in the prefix's dosdevices) with kr7314.exe in its
# root. Started from that drive, the client takes the drive as the card
# without a question (console, then batch); named with --card from elsewhere
# it updates it too; the window started with "b" from the drive updates it
# and closes by itself. Each run updates files, ver.dat, and uploads and
# removes the logs; the system drive is refused with exit status 2.
# Needs a display for the window (the wine server started on it).
# Usage: drive_letter_windows_test.sh KR7314_EXE KR7314_SERVICE
set -euo pipefail
client="$1"
service="$2"
[ -n "${DISPLAY:-}" ] || { echo "no display: run under Xvfb" >&2; exit 1; }

source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/wine_lib.sh"
start_wineserver

password="drive-$RANDOM"
start_demo_service "$service" "$password"
card="$work/card"
mkdir -p "$card"
cp "$client" "$card/kr7314.exe"

map_card_drive "$card"
echo "the card is $drive\\"

# run NAME DIR COMMAND...: runs under wine with the unix folder DIR as the
# working folder (wine names it by the drive whose root it is).
run() {
  local name="$1" dir="$2"; shift 2
  set +e
  (cd "$dir" && timeout 120 "$wine64_bin" "$@" >"$work/$name.out" 2>"$work/$name.err")
  echo $? >"$work/$name.rc"
  set -e
  sed -i 's/\r$//' "$work/$name.out" "$work/$name.err"
}
put_logs() {  # put_logs TAG: a log at the top of logs/ and one in a folder
  mkdir -p "$card/logs/$1"
  printf '%s-top' "$1" >"$card/logs/$1-top.log"
  printf '%s-deep' "$1" >"$card/logs/$1/deep.log"
}
logs_taken() {  # logs_taken TAG: stored by the service, gone from the card
  test "$(cat "$work/data/logs/123456789/$1-top.log")" = "$1-top" &&
    test "$(cat "$work/data/logs/123456789/$1/deep.log")" = "$1-deep" &&
    test ! -e "$card/logs/$1-top.log" && test ! -e "$card/logs/$1"
}
change_service_file() {  # the service offers new bytes of readme.txt
  printf 'readme %s\n' "$1" >"$work/software/readme.txt"
  publish_tree "$service" "$work/data" "$work/software"
}

# (0) The card holds only the program: started from its drive, no question is
#     asked (a question without a terminal would end with status 2); the
#     credentials are typed once and stored.
printf '123456789\n%s\n' "$password" | run first "$card" "$drive\\kr7314.exe" --console
check "first run from $drive\\ exits 0" test "$(cat "$work/first.rc")" = 0
check "no question about the card" test "$(grep -c 'SD card?' "$work/first.err" || true)" = 0
check "every file byte for byte" diff -r --exclude=ver.dat --exclude=pass.ini --exclude=kr7314.exe \
  "$work/software" "$card"
check "ver.dat and pass.ini written" test -s "$card/ver.dat" -a -s "$card/pass.ini"
check "the program on the card untouched" cmp "$client" "$card/kr7314.exe"

# (a) Batch from the drive.
put_logs a
change_service_file a
cp "$card/ver.dat" "$work/ver.dat.before"
run batch "$card" "$drive\\kr7314.exe" --console b </dev/null
check "batch run from $drive\\ exits 0" test "$(cat "$work/batch.rc")" = 0
check "batch run updated readme.txt" cmp "$work/software/readme.txt" "$card/readme.txt"
check "batch run uploaded and removed the logs" logs_taken a
check "ver.dat recorded the new readme.txt" bash -c "! cmp -s '$work/ver.dat.before' '$card/ver.dat'"

# (b) From elsewhere, the drive named with --card.
put_logs b
change_service_file b
run named "$work" "$drive\\kr7314.exe" --console b --card "$drive\\" </dev/null
check "--card $drive\\ from elsewhere exits 0" test "$(cat "$work/named.rc")" = 0
check "it updated readme.txt" cmp "$work/software/readme.txt" "$card/readme.txt"
check "it uploaded and removed the logs" logs_taken b

# (c) The window, started with "b" from the drive.
put_logs c
change_service_file c
run window "$card" "$drive\\kr7314.exe" b </dev/null
check "the window from $drive\\ closed by itself with 0" test "$(cat "$work/window.rc")" = 0
check "it ran in a window, not the terminal" test ! -s "$work/window.out"
check "the window updated readme.txt" cmp "$work/software/readme.txt" "$card/readme.txt"
check "the window uploaded and removed the logs" logs_taken c

# The system drive is never a card, not even when named.
run system "$work" "$drive\\kr7314.exe" --console --check --card 'C:\' </dev/null
check "--card C:\\ exits 2" test "$(cat "$work/system.rc")" = 2
check "the refusal says why" grep -q "the drive Windows runs from" "$work/system.err"
check "no temporary file left on the card" test -z "$(find "$card" -name '*.kr7314-*.tmp')"
echo "1 passed, 0 failed: the card at a drive letter"

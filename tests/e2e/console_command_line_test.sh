#!/usr/bin/env bash
# End to end: the console client's command line. Help, version and usage
# errors; the card question (asked on a terminal, refused without one unless
# --card names the folder, home and / never); --check against kr7314-service
# (no logs, no files, nothing written, the list and its total, status 3 then
# 0); the run history; --forget-credentials; the password asked again after
# the service refused it (a scripted service, typed on a pseudo-terminal);
# Ctrl-C during a download (status 130, no partial file).
# Usage: console_command_line_test.sh KR7314 KR7314_SERVICE
set -euo pipefail
client="$1"
service="$2"
here="$(cd "$(dirname "$0")" && pwd)"

source "$here/lib.sh"
export HOME="$work/home" XDG_DATA_HOME="$work/xdg" LANG=C.UTF-8 LC_ALL=C.UTF-8
mkdir -p "$HOME"
count_in() { grep -c -- "$1" "$2" || true; }
rc_of() {  # rc_of NAME COMMAND...: runs it with $work/NAME.out/.err, its status in $work/NAME.rc
  local name="$1"; shift
  set +e
  timeout 60 "$@" >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.rc"
  set -e
}
rc() { cat "$work/$1.rc"; }
drive() {  # drive NAME [pty_drive options] -- COMMAND...: on a pseudo-terminal
  local name="$1"; shift
  set +e
  python3 "$here/pty_drive.py" "$work/$name.tty" "$@"
  echo $? >"$work/$name.rc"
  set -e
}

# 1. Help, version and usage errors: nothing else happens (no service is reachable).
export KR7314_SERVICE_URL=http://127.0.0.1:9
rc_of help "$client" --help
check "--help exits 0" test "$(rc help)" = 0
for word in "b, /b, -b" "e, /e, -e" --console "--card DIR" --check --manual "--save-to PATH" \
  --forget-credentials "--message-timeout SECONDS" "--history [N]" --wifi --version KR7314_SERVICE_URL "130  interrupted"; do
  check "--help names $word" grep -qF -- "$word" "$work/help.out"
done
rc_of version "$client" --version
check "--version exits 0" test "$(rc version)" = 0
check "--version names the product and the client version" test "$(head -1 "$work/version.out")" = "kr7314 3.0.6 (client 306)"
check "--version says the address comes from KR7314_SERVICE_URL" \
  grep -q "^service URL: http://127.0.0.1:9 (from KR7314_SERVICE_URL; built in: " "$work/version.out"
check "--version says whether a publisher key is built in" grep -q "^publisher key: " "$work/version.out"
# The channel line judges the address the client will use, the override's too.
check "--version says the channel of an http address is plain HTTP" \
  grep -Eqx "channel: plain HTTP(, signed list)?" "$work/version.out"
KR7314_SERVICE_URL=https://127.0.0.1:9 rc_of version_tls "$client" --version
check "--version says the channel of an https override is TLS" \
  grep -Eqx "channel: TLS \(system roots\)(, signed list)?" "$work/version_tls.out"
rc_of bogus "$client" --console --bogus
check "unknown option exits 2" test "$(rc bogus)" = 2
check "unknown option is one line" test "$(cat "$work/bogus.err")" = "kr7314: unknown option '--bogus' (see kr7314 --help)"
rc_of stray "$client" --console stray
check "stray argument exits 2" test "$(rc stray)" = 2
check "stray argument named" grep -q "unexpected argument 'stray'" "$work/stray.err"
# What would contradict a check, and --save-to without --manual, are refused before anything runs.
for args in "--check --forget-credentials" "--check --manual" "--check b" "--check --console e" \
  "--console --save-to x.pdf" "--check --manual --save-to x.pdf" "--history --console" "--check --history" \
  "b --history 3" "--wifi --check" "--wifi b" "--console --wifi --manual"; do
  # shellcheck disable=SC2086 # the words are the arguments
  rc_of conflict "$client" $args </dev/null
  check "'$args' is a usage error" test "$(rc conflict)" = 2
  check "'$args' says why" grep -qE "cannot be combined with|needs --manual" "$work/conflict.err"
done
rc_of japanese env LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 LANGUAGE=ja "$client" --help
check "--help in Japanese" grep -q "終了ステータス" "$work/japanese.out"
check "help wrote nothing" test -z "$(ls -A "$HOME")"

# 2. The card.
password="cli-$RANDOM"
start_demo_service "$service" "$password"
requests() { requests_log | grep -c "^POST $1 " || true; }
mkdir -p "$work/empty"
(cd "$work/empty" && rc_of nocard "$client" --console </dev/null)
check "an unnamed folder without a terminal exits 2" test "$(rc nocard)" = 2
check "the refusal says to name it with --card" grep -q -- "--card" "$work/nocard.err"
rc_of home "$client" --console --card "$HOME" </dev/null
check "home refused even with --card" test "$(rc home)" = 2
check "home refusal says why" grep -q "your home folder" "$work/home.err"
rc_of root "$client" --console --check --card / </dev/null
check "/ refused even with --card" test "$(rc root)" = 2
check "nothing reached the service" test "$(requests /script/update.php)" = 0

(cd "$work/empty" && drive refused --expect "Use $work/empty as the unit's SD card? [y/N] " --send n -- "$client" --console)
check "answering n exits 1" test "$(rc refused)" = 1
check "nothing written after n" test -z "$(ls -A "$work/empty")"
check "nothing asked of the service after n" test "$(requests /script/update.php)" = 0
(cd "$work/empty" && drive accepted --expect "[y/N] " --send y --expect "Serial number: " --send 123456789 \
  --expect "Password: " --send "$password" -- "$client" --console b)
check "answering y updates the folder" test "$(rc accepted)" = 0
check "the accepted folder is a card now" test -f "$work/empty/ver.dat"
check "the password was not echoed" test "$(count_in "$password" "$work/accepted.tty")" = 0

# 3. --check: a card with logs and one changed file; credentials typed on a pipe.
card="$work/card"
cp -r "$work/empty" "$card"
printf 'changed' >"$card/readme.txt"
mkdir -p "$card/logs"
printf 'log' >"$card/logs/unit.log"
(cd "$card" && find . -type f -exec md5sum {} + | sort) >"$work/card.before"
before_update=$(requests /script/update.php)
before_get=$(requests /script/get.php)
rc_of check1 "$client" --console --check --card "$card" </dev/null
check "check with work to do exits 3" test "$(rc check1)" = 3
check "check lists readme.txt with its size" \
  grep -qxF "  readme.txt  1.0 KiB ($(stat -c %s "$work/software/readme.txt") bytes)" "$work/check1.out"
check "check lists one file" test "$(count_in '^  ' "$work/check1.out")" = 1
check "check gives the total" grep -qx "1 file, 1.0 KiB would be downloaded" "$work/check1.out"
check "check sent one update request" test "$(($(requests /script/update.php) - before_update))" = 1
check "check asked for no file, only the close" test "$(($(requests /script/get.php) - before_get))" = 1
check "check uploaded no log" test "$(requests /script/logupload.php)" = 0
(cd "$card" && find . -type f -exec md5sum {} + | sort) >"$work/card.after"
check "check wrote nothing on the card" diff "$work/card.before" "$work/card.after"
rc_of update "$client" --console b --card "$card" </dev/null
check "the update exits 0" test "$(rc update)" = 0
rc_of check2 "$client" --console --check --card "$card" </dev/null
check "check after the update exits 0" test "$(rc check2)" = 0
check "check says up to date" grep -q "^The card is up to date$" "$work/check2.out"

# 4. The history: one line per run that reached the service, never the password.
history="$work/state/kr7314/history.log"
check "history written" test -f "$history"
check "history is the user's only" test "$(stat -c %a "$history") $(stat -c %a "$(dirname "$history")")" = "600 700"
check "history has the accepted run, two checks and the update" test "$(wc -l <"$history")" = 4
readme_size=$(stat -c %s "$work/software/readme.txt")
check "history line fields of the check that found a file" grep -qE \
  "^time=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z	card=$card	serial=123456789	outcome=checked	files=1	bytes=$readme_size	logs=0	state=unchanged$" \
  "$history"
check "history of the update" grep -qE "card=$card	serial=123456789	outcome=updated	files=1	bytes=[0-9]+	logs=1	state=updated$" "$history"
check "history of the check that found nothing" grep -qE "	outcome=checked	files=0	bytes=0	logs=0	state=unchanged$" "$history"
check "no password in the history" test "$(count_in "$password" "$history")" = 0
rc_of history "$client" --history 3 </dev/null
check "--history exits 0" test "$(rc history)" = 0
check "--history prints a heading and the last three runs" test "$(wc -l <"$work/history.out")" = 4
check "--history heading" grep -qE '^Time \(UTC\) +Outcome +Files +Bytes +Logs +Serial +Card$' "$work/history.out"
check "--history rows, oldest first" test "$(sed 1d "$work/history.out" | awk '{print $3}' | tr '\n' ' ')" = "checked updated checked "
check "--history names the card" test "$(count_in " $card\$" "$work/history.out")" = 3
# A serial number someone wrote into the history is shown, never obeyed by the terminal.
printf 'time=2026-12-17T14:05:09Z\tcard=/c\tserial=\033]0;owned\a\033[2J\toutcome=updated\tfiles=1\tbytes=1\tlogs=0\n' >>"$history"
rc_of hostile "$client" --history 1 </dev/null
sed -i '$d' "$history"
check "a hostile serial is printed as text" grep -qF '\x1b]0;owned\x07\x1b[2J' "$work/hostile.out"
check "no control character reaches the terminal" test "$(tr -d '\n' <"$work/hostile.out" | LC_ALL=C grep -c '[[:cntrl:]]')" = 0
# A pipe in the history's place neither holds up the run nor is waited on by --history.
mv "$history" "$work/history.kept"
mkfifo "$history"
rc_of fifo_run "$client" --console b --card "$card" </dev/null
check "a run with a pipe for its history ends by itself" test "$(rc fifo_run)" = 0
rc_of fifo_history "$client" --history </dev/null
check "--history of a pipe ends by itself" test "$(rc fifo_history)" = 0
rm "$history"
mv "$work/history.kept" "$history"

# 5. --forget-credentials keeps the serial only.
rc_of forget "$client" --forget-credentials --card "$card" </dev/null
check "forget exits 0" test "$(rc forget)" = 0
check "forget says what it did" grep -q "removed" "$work/forget.out"
check "pass.ini keeps the serial only" test "$(od -An -c "$card/pass.ini" | tr -s ' ')" = \
  "$(printf 'serial=123456789\r\r\npass=\r\r\n' | od -An -c | tr -s ' ')"
rc_of forget_none "$client" --forget-credentials --card "$work/xdg" </dev/null
check "forget without pass.ini exits 1" test "$(rc forget_none)" = 1
stop_service

# 6. A refused password is asked again, up to three tries in all.
start_scripted refuse-twice
mkdir -p "$work/retry"
# After a refusal the serial number is asked again too, the last one offered:
# Enter keeps it, a new one replaces it.
drive retry --expect "Serial number: " --send 123456780 --expect "Password: " --send first-pw \
  --expect "Serial number [123456780]: " --send 123456789 --expect "Password: " --send second-pw \
  --expect "Serial number [123456789]: " --send "" --expect "Password: " --send third-pw \
  -- "$client" --console b --card "$work/retry"
check "the third password is taken: exit 0" test "$(rc retry)" = 0
check "the refusal was shown twice" test "$(count_in "Incorrect serial number or password" "$work/retry.tty")" = 2
check "the retry asks for both" test "$(count_in "Enter the serial number and password again" "$work/retry.tty")" = 2
check "three update requests with the typed passwords" test "$(grep '^/script/update.php' "$work/scripted.log" |
  sed 's/.*pwd=\([^&]*\).*/\1/' | tr '\n' ' ')" = "first-pw second-pw third-pw "
check "and the typed serial numbers" test "$(grep '^/script/update.php' "$work/scripted.log" |
  sed 's/.*serial=\([^&]*\).*/\1/' | tr '\n' ' ')" = "123456780 123456789 123456789 "
stop_service
start_scripted refuse-twice
mkdir -p "$work/retry_pipe"
printf '123456789\nfirst-pw\nsecond-pw\n' | rc_of retry_pipe "$client" --console b --card "$work/retry_pipe"
check "without a terminal a refusal ends at once with 1" test "$(rc retry_pipe)" = 1
check "only one update request" test "$(count_in '^/script/update.php' "$work/scripted.log")" = 1
stop_service
start_scripted refuse-always
mkdir -p "$work/retry_all"
drive retry_all --expect "Serial number: " --send 123456789 --expect "Password: " --send a1 \
  --expect "Serial number [123456789]: " --send "" --expect "Password: " --send a2 \
  --expect "Serial number [123456789]: " --send "" --expect "Password: " --send a3 \
  -- "$client" --console b --card "$work/retry_all"
check "three refusals give up with 1" test "$(rc retry_all)" = 1
check "three update requests, no fourth" test "$(count_in '^/script/update.php' "$work/scripted.log")" = 3
check "no fourth question" test "$(count_in "Password: " "$work/retry_all.tty")" = 3
stop_service

# 7. Ctrl-C during a download: the run is cancelled, status 130, no partial
# file. Its logs were uploaded and removed first: the card is said to be only
# partly updated.
start_scripted slow
mkdir -p "$work/slow/logs"
printf 'log' >"$work/slow/logs/one.log"
# The live line names the file as soon as the transfer starts, before the
# request reaches the service; bytes of it (a tenth of a MiB of the whole,
# about a quarter of a second at the service's pace) mean the service has
# logged the request.
drive interrupted --expect "Serial number: " --send 123456789 --expect "Password: " --send pw \
  --interrupt-at "0.1 of 64.0 MiB" -- "$client" --console b --card "$work/slow"
check "Ctrl-C exits 130" test "$(rc interrupted)" = 130
check "the download had started" grep -q '^/script/get.php f=0$' "$work/scripted.log"
check "no file left on the card" test -z "$(ls -A "$work/slow")"
check "Ctrl-C says it was interrupted" grep -q "Interrupted\." "$work/interrupted.tty"
check "after the logs went, that the card is only partly updated" grep -q \
  "The card is only partly updated. Run the update again before you put the card back into the unit." \
  "$work/interrupted.tty"
stop_service

# 8. The history tells every ending: the interrupted run was cancelled, the
# refused ones failed.
rc_of history_all "$client" --history 100 </dev/null
outcomes="$(sed 1d "$work/history_all.out" | awk '{print $3}' | sort -u | tr '\n' ' ')"
check "--history shows cancelled, checked, failed and updated runs" test "$outcomes" = "cancelled checked failed updated "
check "the last run is the cancelled one" test "$(tail -1 "$work/history_all.out" | awk '{print $3}')" = cancelled

# 9. --wifi at the terminal: the settings of the card named, saved on y.
mkdir -p "$work/wifi_card/wifi"
printf '\n\nWorkshop\ny\n' | rc_of wifi "$client" --console --wifi --card "$work/wifi_card"
check "--wifi --console saves and exits 0" test "$(rc wifi)" = 0
check "the settings file holds record and checksum" test "$(stat -c %s "$work/wifi_card/wifi/wifisettings.dat")" = 284
check "with the name typed" grep -q Workshop "$work/wifi_card/wifi/wifisettings.dat"

# 10. Ctrl-C at a prompt is an interrupt: 130 at once, never the run that an
# empty answer would start (1) nor a prompt that goes on waiting. Ctrl-C may
# come before the read blocks or break it, and the interrupt's own thread may
# be slow to notice: many tries, under load, catch both.
export KR7314_SERVICE_URL=http://127.0.0.1:9
mkdir -p "$work/ask_serial" "$work/ask_password"
printf 'serial=123456789\r\r\npass=\r\r\n' >"$work/ask_password/pass.ini"
load_pids=()
for _ in 1 2 3; do
  timeout 300 sh -c 'while :; do :; done' &
  load_pids+=($!)
done
trap 'kill "${load_pids[@]}" 2>/dev/null || true; e2e_cleanup' EXIT
for try in $(seq 20); do
  for prompt in serial password; do
    case $prompt in
      serial) text="Serial number: " ;;
      password) text="Password: " ;;
    esac
    drive "ctrl_c_$prompt" --interrupt-at "$text" -- "$client" --console b --card "$work/ask_$prompt"
    [ "$(rc "ctrl_c_$prompt")" = 130 ] ||
      fail "Ctrl-C at the $prompt prompt, try $try: exit $(rc "ctrl_c_$prompt"), not 130"
    [ "$(count_in "Need User ID" "$work/ctrl_c_$prompt.tty")" = 0 ] ||
      fail "Ctrl-C at the $prompt prompt, try $try: a run started without credentials"
  done
done
kill "${load_pids[@]}" 2>/dev/null || true
echo "ok: Ctrl-C at the serial and password prompts exits 130 in 40 of 40 tries under load"

echo "1 passed, 0 failed: console command line end to end"

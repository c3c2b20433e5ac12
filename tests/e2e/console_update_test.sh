#!/usr/bin/env bash
# End to end: the console client against kr7314-service on a temporary card.
# Usage: console_update_test.sh KR7314 KR7314_SERVICE
set -euo pipefail
client="$1"
service="$2"

source "$(dirname "$0")/lib.sh"

password="e2e&pw=$RANDOM"
start_demo_service "$service" "$password"

export XDG_DATA_HOME="$work/xdg"
card="$work/card"
mkdir -p "$card"

requests() { requests_log | grep -c "^POST $1 " || true; }
run_client() {  # run_client NAME [args...]; stdin is passed on
  local name="$1"; shift
  local mark
  mark="$(request_mark)"
  set +e
  timeout 60 "$client" --console --card "$card" "$@" >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.rc"
  set -e
  sleep 0.2  # the service logs after answering
  requests_log "$mark" >"$work/$name.service"
}
count_in() { grep -c "$1" "$2" || true; }

# 1. First run: no pass.ini, the console asks for the credentials.
printf '123456789\n%s\n' "$password" | run_client first
check "first run exits 0" test "$(cat "$work/first.rc")" = 0
check "first run says Update complete" grep -q "^Update complete$" "$work/first.err"
files=$(cd "$work/software" && find . -type f -size +0 | wc -l)
check "every file downloaded" test "$(count_in ' bytes OK' "$work/first.out")" = "$files"
check "every file byte for byte" diff -r --exclude=ver.dat --exclude=pass.ini "$work/software" "$card"
# A completed run ends with its summary and says the card may be removed.
check "first run's summary" grep -qE "^Downloaded $files files, .+ in [0-9]+:[0-9]{2} \(.+/s\); 0 log files uploaded and removed\.$" \
  "$work/first.out"
check "first run ends saying the card may be removed" test "$(tail -n 1 "$work/first.out")" = "You can now remove the card."

python3 - "$card" "$password" <<'PY'
import base64, hashlib, os, struct, sys
card, password = sys.argv[1], sys.argv[2]
data = open(os.path.join(card, "ver.dat"), "rb").read()
assert len(data) % 284 == 0 and data, "ver.dat is whole records"
files = 0
for i in range(0, len(data), 284):
    rec = data[i:i + 284]
    path = rec[:248].split(b"\0")[0].decode().replace("\\", "/")
    body = open(os.path.join(card, path), "rb").read()
    assert struct.unpack("<I", rec[248:252])[0] == len(body), f"little-endian size of {path}"
    assert rec[268:284] == hashlib.md5(body).digest(), f"digest of {path}"
    files += 1
print(f"ok: ver.dat holds {files} records with little-endian sizes and the written files' MD5")
ini = open(os.path.join(card, "pass.ini"), "rb").read()
lines = ini.split(b"\r\r\n")
assert len(lines) == 3 and lines[2] == b"", "two lines ending 0D 0D 0A"
assert lines[0] == b"serial=123456789", lines[0]
assert lines[1].startswith(b"pass=")
secret = password.encode()
assert secret not in ini and base64.b64encode(secret) not in ini, "password not in clear"
print("ok: pass.ini bytes")
PY

# 2. Second run: only the update request and the closing request.
run_client second </dev/null
check "second run exits 0" test "$(cat "$work/second.rc")" = 0
check "second run says up to date" grep -q "Your software is up to date. No update is required at this time" "$work/second.err"
check "second run sends update.php once" test "$(count_in 'update.php' "$work/second.service")" = 1
check "second run sends only f=-1" test "$(count_in 'get.php' "$work/second.service")" = 1

# 3. A file changed on the card is downloaded again, and only that one.
printf 'changed' >"$card/readme.txt"
run_client third b </dev/null
check "third run exits 0" test "$(cat "$work/third.rc")" = 0
check "only the changed file is downloaded" test "$(count_in ' bytes OK' "$work/third.out")" = 1
check "it is readme.txt" grep -q "Downloading file: readme.txt - " "$work/third.out"
check "readme.txt restored" cmp "$work/software/readme.txt" "$card/readme.txt"
check "batch run shows no completion message" test "$(count_in 'Update complete' "$work/third.err")" = 0

# 4. Logs on the card reach the service under the account and leave the card.
mkdir -p "$card/logs/2025/12"
printf 'top' >"$card/logs/top.log"
printf 'deep' >"$card/logs/2025/12/deep.log"
run_client fourth b </dev/null
check "fourth run exits 0" test "$(cat "$work/fourth.rc")" = 0
check "top log stored" test "$(cat "$work/data/logs/123456789/top.log")" = top
check "nested log stored" test "$(cat "$work/data/logs/123456789/2025/12/deep.log")" = deep
check "logs gone from the card" test ! -e "$card/logs"

# 5. The user manual arrives byte for byte where asked and the viewer gets that path.
printf '#!/bin/sh\nprintf "%%s" "$1" > "%s"\n' "$work/opened" >"$work/viewer.sh"
chmod +x "$work/viewer.sh"
KR7314_OPEN_COMMAND="$work/viewer.sh" run_client manual --manual --save-to "$work/saved manual.pdf" </dev/null
check "manual run exits 0" test "$(cat "$work/manual.rc")" = 0
check "manual byte for byte" cmp "$(manual_object "$service" "$work/data" 123456789)" "$work/saved manual.pdf"
for _ in $(seq 100); do [ -s "$work/opened" ] && break; sleep 0.05; done
check "viewer started with the saved path" test "$(cat "$work/opened")" = "$work/saved manual.pdf"
check "manual request and GET" test "$(count_in 'manual' "$work/manual.service")" = 2

# 6. A run that changed the card and failed: its logs went, then a file could
# not be written (a folder stands where it goes). The box says what and what
# next, and the card is said to be only partly updated.
partly="The card is only partly updated. Run the update again before you put the card back into the unit."
mkdir -p "$card/logs"
printf 'one' >"$card/logs/one.log"
rm -f "$card/readme.txt"
mkdir -p "$card/readme.txt/in the way"
run_client partly b </dev/null
check "partly run exits 1" test "$(cat "$work/partly.rc")" = 1
check "partly run's logs are gone" test ! -e "$card/logs/one.log"
python3 - "$work/partly.err" "$card" <<'PY'
import re, sys
err, card = open(sys.argv[1], encoding="utf-8").read(), sys.argv[2]
box = re.search(r"^(Cannot create file \(\d+\))\n\n(Card (?:file|folder) .*readme\.txt.*)\n(.+)\n", err, re.M)
assert box, "a box, a blank line, the cause and the next step:\n" + err
assert box.group(3) == "Check that the card is in place and can be written, then run the update again", box.group(3)
print("ok: the box says what failed and what next")
PY
check "partly run says the card is only partly updated" test "$(tail -n 1 "$work/partly.out")" = "$partly"
check "partly run does not say the card may be removed" test "$(count_in 'You can now remove the card' "$work/partly.out")" = 0
check "partly run's summary counts the log" grep -qE "; 1 log files uploaded and removed\.$" "$work/partly.out"
check "partly run's history line" grep -qE "	outcome=failed	files=[0-9]+	bytes=[0-9]+	logs=1	state=partly-updated$" \
  "$XDG_STATE_HOME/kr7314/history.log"
rm -r "$card/readme.txt"
run_client repaired b </dev/null
check "the next run exits 0" test "$(cat "$work/repaired.rc")" = 0
check "the next run says the card may be removed" test "$(tail -n 1 "$work/repaired.out")" = "You can now remove the card."
check "readme.txt in place" cmp "$work/software/readme.txt" "$card/readme.txt"

# 7. A failed update exits 1 with its message, what failed and what next; it
# changed nothing, so nothing is said of the card.
kill "$service_pid"; wait "$service_pid" 2>/dev/null || true; service_pid=""
run_client fifth b </dev/null
check "unreachable service exits 1" test "$(cat "$work/fifth.rc")" = 1
check "unreachable service message" grep -q "^Cannot connect to server$" "$work/fifth.err"
check "then a blank line" test "$(sed -n 2p "$work/fifth.err")" = ""
check "then the address and why" grep -qE "^Service address: http://127\.0\.0\.1:[0-9]+/script/update\.php \(libcurl: no connection could be made\)$" \
  "$work/fifth.err"
check "then what to do" grep -qE "^Check the network connection; the service at http://127\.0\.0\.1:[0-9]+/script/update\.php did not answer$" \
  "$work/fifth.err"
check "nothing said of the unchanged card" test "$(count_in 'card' "$work/fifth.out")" = 0

echo "1 passed, 0 failed: console end to end"

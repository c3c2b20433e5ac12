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

requests() { grep -c "^POST $1 " "$work/service.err" || true; }
run_client() {  # run_client NAME [args...]; stdin is passed on
  local name="$1"; shift
  : >"$work/service.err.mark"
  cp "$work/service.err" "$work/before.err"
  set +e
  timeout 60 "$client" --console --card "$card" "$@" >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.rc"
  set -e
  sleep 0.2  # the service logs after answering
  tail -n +"$(($(wc -l <"$work/before.err") + 1))" "$work/service.err" >"$work/$name.service"
}
count_in() { grep -c "$1" "$2" || true; }

# 1. First run: no pass.ini, the console asks for the credentials.
printf '123456789\n%s\n' "$password" | run_client first
check "first run exits 0" test "$(cat "$work/first.rc")" = 0
check "first run says Update complete" grep -q "^Update complete$" "$work/first.err"
files=$(cd "$work/data/software" && find . -type f -size +0 | wc -l)
check "every file downloaded" test "$(count_in ' bytes OK' "$work/first.out")" = "$files"
check "every file byte for byte" diff -r --exclude=ver.dat --exclude=pass.ini "$work/data/software" "$card"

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
check "readme.txt restored" cmp "$work/data/software/readme.txt" "$card/readme.txt"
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
check "manual byte for byte" cmp "$work/data/manuals/manual_en.pdf" "$work/saved manual.pdf"
for _ in $(seq 100); do [ -s "$work/opened" ] && break; sleep 0.05; done
check "viewer started with the saved path" test "$(cat "$work/opened")" = "$work/saved manual.pdf"
check "manual request and GET" test "$(count_in 'manual' "$work/manual.service")" = 2

# 6. A failed update exits 1 with its message.
kill "$service_pid"; wait "$service_pid" 2>/dev/null || true; service_pid=""
run_client fifth b </dev/null
check "unreachable service exits 1" test "$(cat "$work/fifth.rc")" = 1
check "unreachable service message" grep -q "^Cannot connect to server$" "$work/fifth.err"

echo "1 passed, 0 failed: console end to end"

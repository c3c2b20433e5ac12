#!/usr/bin/env bash
# End to end: an account that needs registration registers through the console
# client against kr7314-service, waits for its confirmation, then updates.
# Usage: console_registration_test.sh KR7314 KR7314_SERVICE
set -euo pipefail
client="$1"
service="$2"

source "$(dirname "$0")/lib.sh"

serial=223456789  # the demo account in state U
password="reg&pw=$RANDOM"
start_demo_service "$service" "$password"

export XDG_DATA_HOME="$work/xdg"
export LC_ALL=C
card="$work/card"
mkdir -p "$card"

run_client() {  # run_client NAME; stdin is passed on
  set +e
  timeout 60 "$client" --console --card "$card" >"$work/$1.out" 2>"$work/$1.err"
  echo $? >"$work/$1.rc"
  set -e
}
state() {
  "$service" accounts list --data "$work/data" |
    python3 -c 'import json,sys; print([a["state"] for a in map(json.loads, sys.stdin) if a["serial"]==sys.argv[1]][0])' "$serial"
}

# 1. 'U': the policy is printed as text and accepted, the form is answered
#    (an empty fax first is refused with message 67 and asked again).
{
  printf '%s\n%s\n' "$serial" "$password"
  printf 'y\n'                                                   # Accept
  printf '山田 花子\nGarage\nShop\n\n1-2-3 Minato\nYokohama\n045\n\nh@example.com\ny\n'
  printf '\n\n\n\n\n\n\n046\n\ny\n'                             # the kept values, and the fax
} | run_client register
check "policy printed as plain text" grep -q "^KR7314 Privacy Policy$" "$work/register.err"
check "no RTF in the console" test "$(grep -c '\\par\|\\u[0-9]\|fonttbl' "$work/register.err" || true)" = 0
check "empty fax refused with 67" grep -q "Please fill all the fields" "$work/register.err"
check "told to check the e-mail (46)" grep -q "Please check your email for confirmation message and try again$" "$work/register.err"
check "registration run ends without update" test "$(cat "$work/register.rc")" = 1
check "account waits for confirmation" test "$(state)" = P
"$service" registrations list --data "$work/data" >"$work/registrations.jsonl"
python3 - "$work/registrations.jsonl" "$serial" <<'PY'
import json, sys
entries = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
entry = [r for r in entries if r["serial"] == sys.argv[2]]
assert len(entry) == 1, entry
entry = entry[0]
fields = entry["fields"]
assert fields["name"] == "山田 花子", entry
assert fields["fax"] == "046" and fields["zip"] == "" and fields["email"] == "h@example.com", entry
assert entry["lang"] == "en" and entry["state"] == "P", entry
print("ok: registration stored with the typed details")
PY

# 2. 'P' until confirmed: No ends quietly.
printf '%s\n%s\nn\n' "$serial" "$password" | run_client pending
check "pending account asked message 43" grep -q "you have not confirmed yet" "$work/pending.err"
check "No shows nothing more" test "$(grep -v '^ *$' "$work/pending.err" | tail -n 1 | grep -c 'registration again? \[y/N\] *$')" = 1
check "no files while pending" test -z "$(ls -A "$card")"

# 3. Confirmed: the account receives its file list.
"$service" registrations confirm "$serial" --data "$work/data" >/dev/null
check "account registered" test "$(state)" = registered
printf '%s\n%s\n' "$serial" "$password" | run_client confirmed
check "confirmed run exits 0" test "$(cat "$work/confirmed.rc")" = 0
check "confirmed run says Update complete" grep -q "^Update complete$" "$work/confirmed.err"
check "files downloaded" diff -r --exclude=ver.dat --exclude=pass.ini "$work/software" "$card"

echo "1 passed, 0 failed: console registration end to end"

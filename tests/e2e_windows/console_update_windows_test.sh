#!/usr/bin/env bash
# End to end under wine: "kr7314.exe --console" against kr7314-service (a
# program of this machine) updates a card folder; ver.dat and pass.ini are
# the bytes the Linux client writes for the same service data (the protected
# password aside); logs, Japanese names included, reach the service and leave
# the card; a second run is up to date.
# Usage: console_update_windows_test.sh KR7314_EXE KR7314_LINUX KR7314_SERVICE
set -euo pipefail
client="$1"
linux_client="$2"
service="$3"

source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/wine_lib.sh"
start_wineserver

password="win&pw=$RANDOM"
start_demo_service "$service" "$password"
card="$work/card"
mkdir -p "$card"

run_client() {  # run_client NAME [args...]; stdin is passed on
  local name="$1"; shift
  set +e
  timeout 120 "$wine64_bin" "$client" --console --card "$(windows_path "$card")" "$@" \
    >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.rc"
  set -e
  # Windows' C runtime ends text lines with CR LF.
  sed -i 's/\r$//' "$work/$name.out" "$work/$name.err"
}
count_in() { grep -c "$1" "$2" || true; }

# 1. First run: the console asks for the credentials and updates the card.
printf '123456789\n%s\n' "$password" | run_client first
check "first run exits 0" test "$(cat "$work/first.rc")" = 0
check "first run says Update complete" grep -q "^Update complete$" "$work/first.err"
files=$(cd "$work/software" && find . -type f -size +0 | wc -l)
check "every file downloaded" test "$(count_in ' bytes OK' "$work/first.out")" = "$files"
check "paths shown the Windows way" grep -q 'Downloading file: config\\unit.cfg - ' "$work/first.out"
check "every file byte for byte" diff -r --exclude=ver.dat --exclude=pass.ini "$work/software" "$card"

# 2. The Linux client on a card of its own, against the same service data.
linux_card="$work/linux-card"
mkdir -p "$linux_card"
printf '123456789\n%s\n' "$password" |
  XDG_DATA_HOME="$work/xdg" timeout 60 "$linux_client" --console --card "$linux_card" >/dev/null 2>&1
check "ver.dat byte-identical to the Linux client's" cmp "$linux_card/ver.dat" "$card/ver.dat"
check "pass.ini serial line identical" \
  test "$(head -c 19 "$card/pass.ini" | od -c)" = "$(head -c 19 "$linux_card/pass.ini" | od -c)"
python3 - "$card/pass.ini" "$password" <<'PY'
import base64, sys
ini = open(sys.argv[1], "rb").read()
lines = ini.split(b"\r\r\n")
assert len(lines) == 3 and lines[2] == b"", "two lines ending 0D 0D 0A"
assert lines[0] == b"serial=123456789" and lines[1].startswith(b"pass=")
blob = base64.b64decode(lines[1][5:], validate=True)
secret = sys.argv[2].encode()
assert secret not in ini and secret not in blob and base64.b64encode(secret) not in ini, "password not in clear"
print("ok: pass.ini layout, the password protected")
PY

# 3. Second run: up to date, the password read back from pass.ini.
run_client second </dev/null
check "second run exits 0" test "$(cat "$work/second.rc")" = 0
check "second run says up to date" grep -q "Your software is up to date. No update is required at this time" "$work/second.err"

# 4. Logs, a Japanese folder and file name among them, reach the service and leave the card.
mkdir -p "$card/logs/2025/12" "$card/logs/日本"
printf 'top' >"$card/logs/top.log"
printf 'deep' >"$card/logs/2025/12/deep.log"
printf 'nihon' >"$card/logs/日本/記録.log"
run_client logs b </dev/null
check "log run exits 0" test "$(cat "$work/logs.rc")" = 0
check "top log stored" test "$(cat "$work/data/logs/123456789/top.log")" = top
check "nested log stored" test "$(cat "$work/data/logs/123456789/2025/12/deep.log")" = deep
check "Japanese log stored under its name" test "$(cat "$work/data/logs/123456789/日本/記録.log")" = nihon
check "logs gone from the card" test ! -e "$card/logs"

# 5. The command line: version, a usage error, a root refused, --check, the
#    history in %LOCALAPPDATA%, --forget-credentials.
run_plain() {  # run_plain NAME [args...]: the client without --card
  local name="$1"; shift
  set +e
  timeout 120 "$wine64_bin" "$client" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null
  echo $? >"$work/$name.rc"
  set -e
  sed -i 's/\r$//' "$work/$name.out" "$work/$name.err"
}
run_plain version --version
check "--version exits 0" test "$(cat "$work/version.rc")" = 0
check "--version names the product and the client version" test "$(head -1 "$work/version.out")" = "kr7314 3.0.6 (client 306)"
check "--version names the service address in effect" grep -q "^service URL: $KR7314_SERVICE_URL (from KR7314_SERVICE_URL" "$work/version.out"
check "--version says the channel of the address in effect" grep -Eqx "channel: plain HTTP(, signed list)?" "$work/version.out"
run_plain bogus --bogus
check "unknown option exits 2" test "$(cat "$work/bogus.rc")" = 2
check "unknown option is one line" test "$(cat "$work/bogus.err")" = "kr7314: unknown option '--bogus' (see kr7314 --help)"
run_plain windows --console --check --card 'C:\windows'
check "the Windows folder is refused even with --card" test "$(cat "$work/windows.rc")" = 2
check "the refusal says why" grep -q "the Windows folder, not a card" "$work/windows.err"
run_client check_none --check </dev/null
check "check of an up-to-date card exits 0" test "$(cat "$work/check_none.rc")" = 0
check "check says up to date" grep -q "^The card is up to date$" "$work/check_none.out"
printf 'changed' >"$card/readme.txt"
run_client check_some --check </dev/null
check "check with a changed file exits 3" test "$(cat "$work/check_some.rc")" = 3
check "check lists readme.txt" grep -q "^  readme.txt  " "$work/check_some.out"
check "check left the changed file alone" test "$(cat "$card/readme.txt")" = changed
history="$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/kr7314/history.log' | head -1)"
check "history in %LOCALAPPDATA%" test -n "$history"
check "history names this card's check" grep -qF "card=$(windows_path "$card")	serial=123456789	outcome=checked	" "$history"
check "no password in the history" test "$(count_in "$password" "$history")" = 0
run_client forget --forget-credentials </dev/null
check "forget exits 0" test "$(cat "$work/forget.rc")" = 0
check "pass.ini keeps the serial only" test "$(od -An -c "$card/pass.ini" | tr -s ' ')" = \
  "$(printf 'serial=123456789\r\r\npass=\r\r\n' | od -An -c | tr -s ' ')"

# The WiFi settings at the terminal: the card's serial number in the
# defaults, Client with WPA2 chosen by number, saved on y.
mkdir -p "$card/wifi"
printf '2\n3\nWorkshop\nwifi-pw\n\ny\n' | run_client wifi --wifi
check "--wifi --console saves and exits 0" test "$(cat "$work/wifi.rc")" = 0
python3 - "$card/wifi/wifisettings.dat" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
assert len(data) == 284, len(data)
assert struct.unpack_from("<I", data, 0)[0] == 1, "client mode"
assert data[4:20].rstrip(b"\0") == b"ORV-X-123456789", data[4:20]
assert data[136:145] == b"Workshop\0" and data[200:208] == b"wifi-pw\0", data[136:208]
assert struct.unpack_from("<I", data, 264)[0] == 2, "WPA2"
print("ok: the settings file as chosen")
PY

echo "1 passed, 0 failed: Windows console end to end"

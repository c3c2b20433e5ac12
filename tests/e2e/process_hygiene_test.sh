#!/usr/bin/env bash
# End to end: the console client as other processes see it while it waits for
# input (no core dump, SIGPIPE and SIGXFSZ ignored), and a download beyond the
# file-size limit failing as a write error instead of killing the client.
# Usage: process_hygiene_test.sh KR7314 KR7314_SERVICE
set -euo pipefail
client="$1"
service="$2"

source "$(dirname "$0")/lib.sh"

password="pw$RANDOM"
start_demo_service "$service" "$password"
export XDG_DATA_HOME="$work/xdg"
card="$work/card"
mkdir -p "$card"

# 1. No pass.ini: the client asks for the serial number and waits on its input,
#    a pipe held open here.
mkfifo "$work/input"
exec 3<>"$work/input"
"$client" --console --card "$card" <"$work/input" >"$work/wait.out" 2>"$work/wait.err" 3>&- &
client_pid=$!
for _ in $(seq 200); do grep -q "Serial number" "$work/wait.err" 2>/dev/null && break; sleep 0.05; done
check "the client waits at its prompt" grep -q "Serial number" "$work/wait.err"
core_limit="$(awk '/^Max core file size/ {print $5 " " $6}' "/proc/$client_pid/limits")"
ignored="$(awk '/^SigIgn:/ {print $2}' "/proc/$client_pid/status")"
exec 3>&-  # end of input: the client gives up on the missing credentials
for _ in $(seq 200); do kill -0 "$client_pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$client_pid" 2>/dev/null && { kill "$client_pid"; fail "the client did not end at the end of its input"; }
wait "$client_pid" 2>/dev/null || true
check "core file size limit 0, soft and hard" test "$core_limit" = "0 0"
check "SIGPIPE ignored" test $((0x$ignored >> (13 - 1) & 1)) = 1
check "SIGXFSZ ignored" test $((0x$ignored >> (25 - 1) & 1)) = 1

# 2. A listed file of 3 MiB under a file-size limit of 1 MiB.
head -c $((3 * 1024 * 1024)) /dev/urandom >"$work/software/big.bin"
publish_tree "$service" "$work/data" "$work/software"
set +e
(ulimit -f 1024 && printf '123456789\n%s\n' "$password" |
  timeout 60 "$client" --console --card "$card" >"$work/limited.out" 2>"$work/limited.err")
rc=$?
set -e
check "the client was not killed by SIGXFSZ (status $rc)" test "$rc" -lt 128
check "the download says Cannot create file (n)" grep -Eq "^Cannot create file \([0-9]+\)$" "$work/limited.err"
check "big.bin not on the card" test ! -e "$card/big.bin"
strays="$(cd "$card" && find . -type f ! -name pass.ini ! -name ver.dat | while read -r f; do
  [ -f "$work/software/$f" ] || echo "$f"; done)"
check "no file on the card but the service's (left: ${strays:-none})" test -z "$strays"
check "the file listed before it was written" cmp "$work/software/ORV.bin" "$card/ORV.bin"
echo "PASS"

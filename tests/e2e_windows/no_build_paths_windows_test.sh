#!/usr/bin/env bash
# What ships names no folder of the build machine, and an update under wine
# opens no OpenSSL configuration, engine, provider or certificate file, nor a
# libcurl settings file: on Windows a POSIX path means that folder on the
# current drive (the card), where anybody could place such a file.
# Usage: no_build_paths_windows_test.sh KR7314_EXE WIN_DEPS_PREFIX SOURCE_DIR BINARY_DIR [KR7314_SERVICE]
set -euo pipefail
client="$1"
deps="$2"
source_dir="$3"
binary_dir="$4"
service="${5:-}"

source "$(dirname "$0")/../e2e/lib.sh"

# Every text in the program, in both encodings a path could be stored in.
strings -a -n 6 "$client" >"$work/narrow.txt"
strings -a -n 6 -e l "$client" >"$work/wide.txt"
for kind in narrow wide; do
  for folder in "$deps" "$source_dir" "$binary_dir" "$HOME/.cache"; do
    check "no '$folder' in the program's $kind texts" bash -c "! grep -qF -- '$folder' '$work/$kind.txt'"
  done
  # The bare names OpenSSL would look for stay; the folders they would be in must not.
  check "no OpenSSL folder in the program's $kind texts" \
    bash -c "! grep -qE 'engines-3|ossl-modules|^/[^ ]*ssl' '$work/$kind.txt'"
  check "no CA bundle path in the program's $kind texts" bash -c "! grep -qE 'ca-bundle|ca-certificates|/etc/ssl' '$work/$kind.txt'"
done

[ -n "$service" ] || { echo "1 passed, 0 failed: no build paths (no service given: trace left out)"; exit 0; }

# An update with every file the program opens traced.
source "$(dirname "$0")/wine_lib.sh"
start_wineserver
password="trace-$RANDOM"
start_demo_service "$service" "$password"
mkdir -p "$work/card"
set +e
printf '123456789\n%s\n' "$password" | WINEDEBUG=+file timeout 120 "$wine64_bin" "$client" --console \
  --card "$(windows_path "$work/card")" >"$work/run.out" 2>"$work/trace.err"
rc=$?
set -e
check "the traced update exits 0 (exit $rc)" test "$rc" = 0
check "the trace shows the program's own files" grep -q 'ver\.dat' "$work/trace.err"
check "no OpenSSL or libcurl settings file opened" \
  bash -c "! grep -iE 'openssl\\.cnf|engines-3|ossl-modules|<none>|\\.curlrc|_curlrc|\\.netrc|_netrc|cert\\.pem|ca-bundle' '$work/trace.err'"
echo "1 passed, 0 failed: no build paths, no settings files opened"

#!/usr/bin/env bash
# The packaging scripts build a client for plain HTTP across a network only
# when the maker says so: scripts/check-service-url judges the address the
# build will take, and scripts/package and scripts/release-windows refuse
# before they build anything.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
check_url="$root/scripts/check-service-url"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# expect RC TEXT ARGS...: check-service-url with ARGS exits RC and, when TEXT
# is not empty, says TEXT on standard error.
expect() {
  local want="$1" text="$2"; shift 2
  local got=0
  "$check_url" "$@" >"$work/out" 2>"$work/err" || got=$?
  if [ "$got" != "$want" ]; then
    fail "check-service-url $*: exit $got, expected $want ($(cat "$work/err"))"
  elif [ -n "$text" ] && ! grep -qF -- "$text" "$work/err"; then
    fail "check-service-url $*: no '$text' in: $(cat "$work/err")"
  elif [ -s "$work/out" ]; then
    fail "check-service-url $*: printed on standard output"
  fi
}

refused="is plain HTTP to another machine"
how="Give an https address"
# The address as given: https anywhere, plain http only to this machine.
while read -r want text url; do
  [ "$text" = - ] && text=""
  [ "$text" = R ] && text="$refused"
  [ "$text" = N ] && text="is not an http:// or https:// address"
  expect "$want" "$text" -- "-DKR7314_SERVICE_URL=$url"
done <<'EOF'
0 - https://updates.example.com
0 - HTTPS://updates.example.com:8443/prefix
0 - http://127.0.0.1:8314
0 - http://127.255.0.9
0 - HTTP://LocalHost:8080/
0 - http://[::1]:8314
0 - http://user:secret@127.0.0.1:8314
1 R http://updates.example.com
1 R http://10.0.0.5:8314
1 R http://127.0.0.1.example.com
1 R http://127.0.0.256
1 R http://128.0.0.1
1 R http://localhost.example.com
1 R http://127.0.0.1@updates.example.com
1 R http://[::2]:8314
1 R http://127.1
1 N ftp://127.0.0.1
1 N updates.example.com
EOF
expect 1 "$how" -- -DKR7314_SERVICE_URL=http://updates.example.com
expect 1 "--allow-plain-http" -- -DKR7314_SERVICE_URL=http://updates.example.com
expect 1 "'http://updates.example.com' (given)" -- -DKR7314_SERVICE_URL=http://updates.example.com

# The maker's decision lets plain http through, and says so; it does not
# make a non-http address acceptable.
expect 0 "as --allow-plain-http decides" --allow-plain-http -- -DKR7314_SERVICE_URL=http://updates.example.com
expect 1 "not an http:// or https:// address" --allow-plain-http -- -DKR7314_SERVICE_URL=ftp://updates.example.com

# Which address: the last one given (also typed, or as -D NAME=VALUE), else
# the one a configured build directory keeps, else the build's default.
expect 0 "" -- -DKR7314_SERVICE_URL=http://updates.example.com -DKR7314_BUILD_TESTS=OFF -DKR7314_SERVICE_URL=https://updates.example.com
expect 1 "$refused" -- -DKR7314_SERVICE_URL=https://updates.example.com -DKR7314_SERVICE_URL:STRING=http://updates.example.com
expect 1 "$refused" -- -D KR7314_SERVICE_URL=http://updates.example.com
expect 0 "" -- -DKR7314_SERVICE_URL_EXTRA=http://updates.example.com
mkdir -p "$work/kept"
printf 'KR7314_BUILD_TESTS:BOOL=OFF\nKR7314_SERVICE_URL:STRING=http://updates.example.com\n' >"$work/kept/CMakeCache.txt"
expect 1 "(kept in $work/kept)" --build-dir "$work/kept" --
expect 0 "" --build-dir "$work/kept" -- -DKR7314_SERVICE_URL=https://updates.example.com
expect 0 "" --build-dir "$work/none" --
default_url="$(sed -n 's/^set(KR7314_SERVICE_URL "\([^"]*\)".*/\1/p' "$root/CMakeLists.txt")"
case "$default_url" in
  http://127.*) expect 0 "" -- ;;
  *) fail "the build's default service address is not this machine's: '$default_url'" ;;
esac

# The scripts refuse before building anything (no build directory appears)
# and take --allow-plain-http as their own option, not cmake's.
run_script() {  # run_script WANT_RC TEXT COMMAND...
  local want="$1" text="$2"; shift 2
  local got=0
  KR7314_PACKAGE_DIR="$work/package" KR7314_RELEASE_DIR="$work/release" "$@" >"$work/out" 2>"$work/err" || got=$?
  if [ "$got" != "$want" ]; then
    fail "$*: exit $got, expected $want ($(cat "$work/err"))"
  elif ! grep -qF -- "$text" "$work/err"; then
    fail "$*: no '$text' in: $(cat "$work/err")"
  elif [ -e "$work/package" ] || [ -e "$work/release" ]; then
    fail "$*: built something before refusing"
  fi
}
run_script 1 "package: the service address 'http://updates.example.com'" \
  "$root/scripts/package" -DKR7314_SERVICE_URL=http://updates.example.com
run_script 1 "package: the service address 'ftp://updates.example.com'" \
  "$root/scripts/package" --allow-plain-http -DKR7314_SERVICE_URL=ftp://updates.example.com
run_script 1 "release-windows: the service address 'http://updates.example.com'" \
  "$root/scripts/release-windows" --publisher-key "$work/unused.key" -- -DKR7314_SERVICE_URL=http://updates.example.com
run_script 1 "release-windows: the service address 'ftp://updates.example.com'" \
  "$root/scripts/release-windows" --publisher-key "$work/unused.key" --allow-plain-http -- \
  -DKR7314_SERVICE_URL=ftp://updates.example.com

[ "$status" = 0 ] && echo "ok: the plain-HTTP rule of the packaging scripts"
exit "$status"

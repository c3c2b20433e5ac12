#!/usr/bin/env bash
# The system-store case of the trust suite: a throwaway CA joins the system's
# CA bundle in a private mount namespace (nothing outside it sees the bundle
# changed), and the suite's ServiceTrustSystemStore tests run against a
# server that CA signed.
# Usage: service_trust_system_store_test.sh TEST_BINARY
set -euo pipefail
binary="$1"
bundle=/etc/ssl/certs/ca-certificates.crt

if [ "$(id -u)" != 0 ] || [ ! -f "$bundle" ] || ! unshare -m true 2>/dev/null; then
  echo "skipped: a private mount namespace over $bundle needs root"
  exit 77
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
  -subj "/CN=kr7314 test system CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
cat "$bundle" "$work/ca.pem" >"$work/bundle.crt"

set +e
KR7314_TEST_SYSTEM_CA_KEY="$work/ca.key" KR7314_TEST_SYSTEM_CA_CERT="$work/ca.pem" \
  timeout 100 unshare -m sh -c 'mount --make-rprivate / && mount --bind "$1" "$2" && shift 2 && exec "$@"' sh \
  "$work/bundle.crt" "$bundle" "$binary" --gtest_filter='ServiceTrustSystemStore.*' >"$work/out.txt" 2>&1
rc=$?
set -e
cat "$work/out.txt"
[ "$rc" = 0 ] || { echo "FAILED: the system-store tests exited $rc"; exit 1; }
if grep -q "SKIPPED" "$work/out.txt" || ! grep -q "PASSED.*1 test" "$work/out.txt"; then
  echo "FAILED: the system-store test did not run"
  exit 1
fi
echo "1 passed, 0 failed: the system's roots with and without the maker's CA"

#!/usr/bin/env bash
# A Windows release signed as a publisher signs it (scripts/sign-windows): the
# client stripped, the update signature of a throwaway publisher key, then
# Authenticode by a throwaway code-signing certificate, timestamped by a local
# RFC 3161 authority. Both signatures verify on the one file, the file still
# runs, a changed byte fails both, and the other order is refused.
# Usage: release_signing_windows_test.sh CLIENT_EXE KR7314_SIGN
set -euo pipefail
client="$1"
sign="$2"
source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/../e2e/pki.sh"
source "$(dirname "$0")/wine_lib.sh"
sign_windows="$(dirname "$0")/../../scripts/sign-windows"

pki="$work/pki"
make_authority "$pki" && issue "$pki" publisher && issue "$pki" tsa timeStamping || fail "throwaway certificates"
make_authority "$work/other" || fail "a second authority"
publisher_hex="$("$sign" keygen "$work/publisher.key")"
check "the key file's public half is printed again" test "$("$sign" public "$work/publisher.key")" = "$publisher_hex"

python3 "$(dirname "$0")/timestamp_authority.py" "$work/tsa.port" "$pki/tsa.pem" "$pki/tsa.key" "$work" \
  2>"$work/tsa.err" &
tsa_pid=$!
trap 'kill $tsa_pid 2>/dev/null || true; e2e_cleanup' EXIT
for _ in $(seq 100); do [ -s "$work/tsa.port" ] && break; sleep 0.05; done
[ -s "$work/tsa.port" ] || fail "time-stamp authority did not start"

mkdir -p "$work/out"
x86_64-w64-mingw32-strip -o "$work/kr7314-unsigned.exe" "$client"
sign_release() {  # sign_release OUTPUT [extra options]: scripts/sign-windows with the publisher's files
  local output="$1"; shift
  "$sign_windows" --in "$work/kr7314-unsigned.exe" --out "$output" --cert "$pki/publisher.pem" \
    --key "$pki/publisher.key" --publisher-key "$work/publisher.key" --sign-tool "$sign" "$@"
}
sign_release "$work/out/kr7314.exe" --ca-file "$pki/ca.pem" --timestamp-url "http://127.0.0.1:$(cat "$work/tsa.port")" \
  >"$work/sign.out" 2>"$work/sign.err" || { cat "$work/sign.err" >&2; fail "sign-windows"; }
signed="$work/out/kr7314.exe"
check "the signed file's path is the last line" test "$(tail -1 "$work/sign.out")" = "$signed"
check "the time-stamp authority was asked" grep -q '"POST / ' "$work/tsa.err"
check "Authenticode verifies" osslsigncode verify -CAfile "$pki/ca.pem" -TSA-CAfile "$pki/ca.pem" -in "$signed" \
  >"$work/verify.out" 2>&1
check "Authenticode is SHA-256" grep -qi 'sha256' "$work/verify.out"
check "the signature is timestamped" grep -q 'Timestamp Server Signature verification: ok' "$work/verify.out"
check "the update signature verifies by the publisher's hex" "$sign" verify "$signed" --publisher "$publisher_hex"
check "nothing else is left beside it" test "$(ls -A "$work/out")" = "kr7314.exe"

# The signed program still starts.
"$wine64_bin" "$signed" --version >"$work/version.out" 2>&1 </dev/null || true
check "the signed exe runs" grep -q '^kr7314 [0-9.]* (client [0-9]*)' <(tr -d '\r' <"$work/version.out")

# One byte of code changed: both signatures fail.
python3 - "$signed" "$work/changed.exe" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
optional_size = struct.unpack_from("<H", data, pe + 20)[0]
first_section = pe + 24 + optional_size
raw = struct.unpack_from("<I", data, first_section + 20)[0]
data[raw + 100] ^= 1
open(sys.argv[2], "wb").write(data)
PY
check "a changed byte fails the update signature" bash -c '! "$0" verify "$1" --publisher "$2" 2>/dev/null' \
  "$sign" "$work/changed.exe" "$publisher_hex"
check "a changed byte fails Authenticode" bash -c '! osslsigncode verify -CAfile "$0" -TSA-CAfile "$0" -in "$1" >/dev/null 2>&1' \
  "$pki/ca.pem" "$work/changed.exe"

# Bytes after the certificate table: it no longer ends the file, where the
# headers say it is, and no signature counts.
{ cat "$signed"; printf 'appended'; } >"$work/appended.exe"
if "$sign" verify "$work/appended.exe" --publisher "$publisher_hex" >/dev/null 2>"$work/appended.err"; then
  fail "a file with bytes after its certificate table verified"
fi
check "bytes after the table: said so" grep -q "certificate table is not where its headers say" "$work/appended.err"

# The other order: once Authenticode-signed, the update signature is refused,
# since adding it would break the first.
osslsigncode sign -h sha256 -certs "$pki/publisher.pem" -key "$pki/publisher.key" -in "$work/kr7314-unsigned.exe" \
  -out "$work/authenticode-first.exe" >/dev/null
cp "$work/authenticode-first.exe" "$work/authenticode-first.copy"
if "$sign" sign "$work/authenticode-first.exe" --key "$work/publisher.key" >/dev/null 2>"$work/order.err"; then
  fail "signing after Authenticode was accepted"
fi
check "the other order is refused, and why" grep -q "already carries an Authenticode signature" "$work/order.err"
check "the refused file is unchanged" cmp "$work/authenticode-first.exe" "$work/authenticode-first.copy"

# A certificate that does not chain to the authority given: nothing is made.
if sign_release "$work/out/untrusted.exe" --ca-file "$work/other/ca.pem" >/dev/null 2>"$work/untrusted.err"; then
  fail "a signature that does not verify under --ca-file was accepted"
fi
check "an unverifiable signature leaves no output" test ! -e "$work/out/untrusted.exe"
check "and no staged file" test "$(ls -A "$work/out")" = "kr7314.exe"

echo "1 passed, 0 failed: release signing"

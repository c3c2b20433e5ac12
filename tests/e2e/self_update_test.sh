#!/usr/bin/env bash
# End to end in two processes: a signed client 306 on the card, kr7314-service
# offering a newer signed build (307) of the same source. The old client
# downloads it, starts it with "/e" and ends; the new one takes the name
# kr7314 and runs the update to the end. Unsigned and foreign-signed offers
# are refused and replace nothing. A batch run stays one in the new client.
# With KR7314_E2E_WINDOWS=1 the clients are Windows builds run under wine
# (kr7314.exe, new_kr7314.exe, old_kr7314.exe). With KR7314_E2E_AUTHENTICODE=1
# as well, every release is signed as one ships (scripts/sign-windows: the
# update signature, then Authenticode by a throwaway certificate): the
# offers refused are then those of another certificate key, without
# Authenticode, and with an Authenticode signature Windows does not verify.
# Usage: self_update_test.sh CLIENT306 CLIENT307 KR7314_SERVICE KR7314_SIGN PUBLISHER_KEY
set -euo pipefail
client306="$1"
client307="$2"
service="$3"
sign="$4"
key="$5"

source "$(dirname "$0")/lib.sh"
windows="${KR7314_E2E_WINDOWS:-}"
ext=""
runner=()
if [ -n "$windows" ]; then
  source "$(dirname "$0")/../e2e_windows/wine_lib.sh"
  start_wineserver
  ext=".exe"
  runner=("$wine64_bin")
fi

authenticode="${KR7314_E2E_AUTHENTICODE:-}"
mkdir -p "$work/release"
# The other platform's client 307, signed by the same publisher: the
# smallest program of its file format (a Windows program for the Linux
# client, an x86_64 ELF program for the Windows one), with the version
# marker every client build carries.
python3 - "$work/release/kr7314_other_platform" "$windows" <<'PY'
import struct, sys
path, windows = sys.argv[1], sys.argv[2]
if windows:
    elf = bytearray(64)
    elf[0:7] = b"\x7fELF\x02\x01\x01"
    struct.pack_into("<HHI", elf, 16, 2, 62, 1)
    open(path, "wb").write(bytes(elf) + b"linux client KR7314-CLIENT-VERSION=307;")
else:
    pe = bytearray(0x400)
    pe[0:2] = b"MZ"
    struct.pack_into("<I", pe, 0x3C, 0x40)
    pe[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", pe, 0x44, 0x8664, 1, 0, 0, 0, 240, 0x22)
    o = 0x58
    struct.pack_into("<H", pe, o, 0x20B)
    struct.pack_into("<I", pe, o + 4, 0x200)
    struct.pack_into("<II", pe, o + 16, 0x1000, 0x1000)
    struct.pack_into("<Q", pe, o + 24, 0x140000000)
    struct.pack_into("<II", pe, o + 32, 0x1000, 0x200)
    struct.pack_into("<H", pe, o + 40, 6)
    struct.pack_into("<H", pe, o + 48, 6)
    struct.pack_into("<II", pe, o + 56, 0x2000, 0x200)
    struct.pack_into("<H", pe, o + 68, 3)
    struct.pack_into("<QQQQ", pe, o + 72, 0x100000, 0x1000, 0x100000, 0x1000)
    struct.pack_into("<I", pe, o + 108, 16)
    sec = o + 240
    pe[sec:sec + 5] = b".text"
    struct.pack_into("<IIII", pe, sec + 8, 0x200, 0x1000, 0x200, 0x200)
    struct.pack_into("<I", pe, sec + 36, 0x60000020)
    pe[0x200] = 0xC3
    marker = b"windows client KR7314-CLIENT-VERSION=307;"
    pe[0x201:0x201 + len(marker)] = marker
    open(path, "wb").write(bytes(pe))
PY
"$sign" sign "$work/release/kr7314_other_platform" --key "$key" --version 307 >/dev/null
if [ -n "$authenticode" ]; then
  source "$(dirname "$0")/pki.sh"
  pki="$work/pki"
  make_authority "$pki" && issue "$pki" publisher && issue "$pki" stranger || fail "throwaway certificates"
  release() {  # release NAME CLIENT LEAF: both signatures, Authenticode by LEAF's certificate
    "$(dirname "$0")/../../scripts/sign-windows" --in "$2" --out "$work/release/$1" --cert "$pki/$3.pem" \
      --key "$pki/$3.key" --ca-file "$pki/ca.pem" --publisher-key "$key" --sign-tool "$sign" >/dev/null 2>"$work/release/$1.log" ||
      { cat "$work/release/$1.log" >&2; fail "signing $1 for release"; }
  }
  release kr7314_306 "$client306" publisher
  release kr7314_307 "$client307" publisher
  release kr7314_other_certificate "$client307" stranger
  cp "$client307" "$work/release/kr7314_no_authenticode"
  "$sign" sign "$work/release/kr7314_no_authenticode" --key "$key" >/dev/null
  # A byte of the Authenticode signature's own value: the update signature
  # still holds, Windows' verifier refuses it.
  release kr7314_broken_authenticode "$client307" publisher
  python3 - "$work/release/kr7314_broken_authenticode" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
data[-20] ^= 1
open(path, "wb").write(data)
PY
  check "broken Authenticode keeps the update signature" "$sign" verify "$work/release/kr7314_broken_authenticode" --key "$key"
  bad_offers=(kr7314_other_platform kr7314_other_certificate kr7314_no_authenticode kr7314_broken_authenticode)
else
  # The releases: the card's client and the offers, signed with the build's
  # key (the version comes from the binary) or not at all, or with a stranger's key.
  cp "$client306" "$work/release/kr7314_306"
  cp "$client307" "$work/release/kr7314_307"
  cp "$client307" "$work/release/kr7314_unsigned"
  cp "$client307" "$work/release/kr7314_foreign"
  "$sign" sign "$work/release/kr7314_306" --key "$key" >/dev/null
  "$sign" sign "$work/release/kr7314_307" --key "$key" >/dev/null
  stranger_hex="$("$sign" keygen "$work/stranger.pem")"
  "$sign" sign "$work/release/kr7314_foreign" --key "$work/stranger.pem" >/dev/null
  bad_offers=(kr7314_other_platform kr7314_unsigned kr7314_foreign)
fi
if [ -z "$authenticode" ]; then
  check "signed 307 says version 307" grep -q "version 307," <("$sign" verify "$work/release/kr7314_307" --key "$key")
  publisher_hex="$("$sign" verify "$work/release/kr7314_307" --key "$key" | sed -n 's/.*publisher \([0-9a-f]*\)$/\1/p')"
  check "verify by the publisher's hex" "$sign" verify "$work/release/kr7314_307" --publisher "$publisher_hex"

  # The tool checks only under the key it is told to trust, and never under a
  # key of small order: the identity point's key, under which R = identity and
  # S = 0 is a valid Ed25519 signature of any file.
  refused() {  # refused OUTPUT_NAME ARGS...: kr7314-sign fails; its message in $work/OUTPUT_NAME
    local name="$1"; shift
    if "$sign" "$@" >"$work/$name" 2>&1; then return 1; fi
  }
  identity_hex="01$(printf '0%.0s' $(seq 62))"
  python3 - "$work/release/kr7314_307" "$work/release/kr7314_forged" <<'PY'
import sys
body = open(sys.argv[1], "rb").read()
trailer = b"KR7314SG" + (1).to_bytes(4, "little") + (307).to_bytes(4, "little") + b"\x01" + bytes(31)
open(sys.argv[2], "wb").write(body + trailer + b"\x01" + bytes(63))
PY
  check "verify without a key to trust is refused" refused no_key verify "$work/release/kr7314_307"
  check "foreign file refused" refused foreign verify "$work/release/kr7314_foreign" --key "$key"
  check "foreign file: the signer is named" grep -q "signed by another key, $stranger_hex" "$work/foreign"
  check "forged file refused under the publisher" refused forged verify "$work/release/kr7314_forged" --key "$key"
  check "forged file: the claimed key is named" grep -q "signed by another key, $identity_hex" "$work/forged"
  check "small-order key never trusted" refused small verify "$work/release/kr7314_forged" --publisher "$identity_hex"
  check "small-order key: said so" grep -q "small order" "$work/small"
fi

password="e2e-$RANDOM"
data="$work/data"
demo_data "$service" "$data" "$password"
if [ -n "$windows" ]; then own_platform=windows other_platform=linux-x86_64; else own_platform=linux-x86_64 other_platform=windows; fi
offer() {  # offer RELEASE_FILE: the service offers it as this platform's version 307, the other platform's build beside it
  "$service" release client "$own_platform" "$work/release/$1" --version 307 --data "$data" >/dev/null
  "$service" release client "$other_platform" "$work/release/kr7314_other_platform" --version 307 --data "$data" >/dev/null
}

start_service "$service" "$data"

export XDG_DATA_HOME="$work/xdg"
card="$work/card"
mkdir -p "$card"
cp "$work/release/kr7314_306" "$card/kr7314$ext"

run_client() {  # run_client NAME [args...]: the client in the card; stdin is passed on
  local name="$1"; shift
  set +e
  (cd "$card" && timeout 120 "${runner[@]}" "./kr7314$ext" --console --card . "$@") >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.rc"
  set -e
  # Windows' C runtime ends text lines with CR LF.
  sed -i 's/\r$//' "$work/$name.out" "$work/$name.err"
}
card_digest() { (cd "$card" && find . -type f -exec md5sum {} + | sort); }
card_names() { (cd "$card" && ls -d "kr7314$ext" "new_kr7314$ext" "old_kr7314$ext" 2>/dev/null | tr '\n' ' '); }

# 1. No client on offer yet: the 306 client brings the card up to date and keeps pass.ini.
printf '123456789\n%s\n' "$password" | run_client first
check "first run exits 0" test "$(cat "$work/first.rc")" = 0
check "first run completes" grep -q "^Update complete$" "$work/first.err"

# 2. A signed 307 on offer, a file on the card changed, a batch run: the old
#    client fetches the new one, which takes over, takes the name kr7314 and
#    updates the card as a batch run too (nothing asked, no completion box).
offer kr7314_307
printf 'changed' >"$card/readme.txt"
run_client second b </dev/null
check "second run exits 0 (the new client's status)" test "$(cat "$work/second.rc")" = 0
check "old client showed the client download" grep -q "Downloading client udate" "$work/second.out"
check "client fetched by GET" grep -q "^GET /client/kr7314_307 200" <(requests_log)
check "the other platform's build, offered beside it, not fetched" test "$(grep -c '^GET /client/kr7314_other_platform' <(requests_log) || true)" = 0
if [ -n "$windows" ]; then
  # Windows keeps a running program's file: the old client, still waiting for
  # the new one in this terminal, can be renamed but not deleted until the next start.
  check "kr7314.exe and at most the old one left" grep -qxE "kr7314.exe (old_kr7314.exe )?" <<<"$(card_names)"
else
  check "only kr7314 is left" test "$(card_names)" = "kr7314 "
fi
check "kr7314 is the signed 307" cmp "$card/kr7314$ext" "$work/release/kr7314_307"
check "new client updated the card" cmp "$work/software/readme.txt" "$card/readme.txt"
check "new client ran as a batch run: no completion box" test "$(grep -c '^Update complete$' "$work/second.err" || true)" = 0
check "nothing was asked" test "$(grep -c '\[y/N\]\|Serial number: \|Password: ' "$work/second.err" || true)" = 0
check "update asked by the old, then by the new client" test "$(grep -c '^POST /script/update.php' <(requests_log))" = 3
check "the new client said once that it was updated" \
  test "$(grep -c '^kr7314 was updated to version 307$' "$work/second.out")" = 1

# 3. The new client is 307: nothing more is offered.
run_client third b </dev/null
check "third run exits 0" test "$(cat "$work/third.rc")" = 0
check "only kr7314 is left after the next start" test "$(card_names)" = "kr7314$ext "
check "third run downloads nothing" test "$(grep -c ' bytes OK' "$work/third.out" || true)" = 0
check "no second client download" test "$(grep -c '^GET /client/' <(requests_log))" = 1
check "no notice on a later run" test "$(grep -c 'was updated to version' "$work/third.out" || true)" = 0

# 3b. Windows, the card as its users have it: a drive letter, the client
#     started from its root. A signed 306 there takes its own 307 (the Linux
#     build offered beside it is not fetched) and updates the card as 307.
if [ -n "$windows" ] && [ -z "$authenticode" ]; then
  map_card_drive "$card"
  cp "$work/release/kr7314_306" "$card/kr7314.exe"
  printf 'changed on the drive' >"$card/readme.txt"
  downloads_before="$(grep -c '^GET /client/kr7314_307 200' <(requests_log))"
  set +e
  (cd "$card" && timeout 120 "$wine64_bin" "$drive\\kr7314.exe" --console b) </dev/null >"$work/drive.out" 2>"$work/drive.err"
  echo $? >"$work/drive.rc"
  set -e
  sed -i 's/\r$//' "$work/drive.out" "$work/drive.err"
  check "from $drive\\: exits 0" test "$(cat "$work/drive.rc")" = 0
  check "from $drive\\: its own 307 fetched" \
    test "$(grep -c '^GET /client/kr7314_307 200' <(requests_log))" = "$((downloads_before + 1))"
  check "from $drive\\: the Linux build not fetched" test "$(grep -c '^GET /client/kr7314_other_platform' <(requests_log) || true)" = 0
  check "from $drive\\: kr7314.exe is the signed 307" cmp "$card/kr7314.exe" "$work/release/kr7314_307"
  check "from $drive\\: the new client updated the card" cmp "$work/software/readme.txt" "$card/readme.txt"
  check "from $drive\\: it said it was updated" grep -q '^kr7314 was updated to version 307$' "$work/drive.out"
  rm -f "$card/old_kr7314.exe"  # the old client's file, which its next start would remove
fi

# 4. and on. Offers refused: the box says the card was not updated and why,
#    nothing is replaced, and the run is not an update in the history.
declare -A refusal=(
  [kr7314_other_platform]="the downloaded client is built for another platform"
  [kr7314_unsigned]="carries no valid signature"
  [kr7314_foreign]="carries no valid signature"
  [kr7314_other_certificate]="made with another certificate key"
  [kr7314_no_authenticode]="the downloaded client none"
  [kr7314_broken_authenticode]="Authenticode signature is not trusted"
)
for bad in "${bad_offers[@]}"; do
  cp "$work/release/kr7314_306" "$card/kr7314$ext"
  offer "$bad"
  before="$(card_digest)"
  run_client "$bad" b </dev/null
  check "$bad: exits 1" test "$(cat "$work/$bad.rc")" = 1
  check "$bad: fetched" grep -q "^GET /client/$bad 200" <(requests_log)
  check "$bad: the refusal's box" grep -q "^The service offers a new version of this program that cannot be verified. The card was not updated. Tell the maker: " "$work/$bad.err"
  check "$bad: the reason is told" grep -q "${refusal[$bad]}" "$work/$bad.err"
  if [ -z "$windows" ]; then
    check "$bad: not updated in the history" grep -qE "	outcome=not-updated	.*	state=unchanged$" <(tail -n 1 "$work/state/kr7314/history.log")
  fi
  check "$bad: kr7314 unchanged" cmp "$card/kr7314$ext" "$work/release/kr7314_306"
  check "$bad: nothing else left" test "$(card_names)" = "kr7314$ext "
  check "$bad: the card is as it was" test "$(card_digest)" = "$before"
done

echo "1 passed, 0 failed: self-update end to end"

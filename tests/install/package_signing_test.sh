#!/usr/bin/env bash
# The client package of this build, made by cpack as scripts/package makes
# it: with a publisher key the packaged (stripped) client carries a valid
# signature by that key and the package's checksums still match it; without
# one it carries none. Its version is the one the client version gives.
# Arguments: cpack, the build folder, kr7314-sign, the client version, the product
# version it gives.
set -uo pipefail
cpack="$1"
build="$2"
sign="$3"
client_version="$4"
product_version="$5"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

"$sign" keygen "$work/publisher.pem" >/dev/null || { echo "FAIL: keygen"; exit 1; }
package() {  # package NAME [cpack -D ...]: the client package in $work/NAME, unpacked in $work/NAME/root
  local name="$1"; shift
  mkdir -p "$work/$name"
  if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/$name" "$@" >"$work/$name.log" 2>&1; then
    cat "$work/$name.log"
    fail "cpack ($name) failed"
    return 1
  fi
  deb=("$work/$name"/kr7314_*.deb)
  dpkg-deb -x "${deb[0]}" "$work/$name/root" && dpkg-deb -e "${deb[0]}" "$work/$name/control" ||
    { fail "$name: no client package to unpack"; return 1; }
}

if package signed -D "KR7314_PACKAGE_KEY=$work/publisher.pem" -D "KR7314_PACKAGE_SIGN_TOOL=$sign"; then
  client="$work/signed/root/usr/bin/kr7314"
  "$sign" verify "$client" --key "$work/publisher.pem" >"$work/verify" 2>&1 ||
    fail "the packaged client does not verify with the publisher key: $(cat "$work/verify")"
  grep -q "version $client_version," "$work/verify" || fail "the packaged client is not signed as $client_version"
  (cd "$work/signed/root" && md5sum --quiet -c ../control/md5sums) >"$work/md5" 2>&1 ||
    fail "the package's md5sums do not match its files: $(cat "$work/md5")"
  version="$(dpkg-deb -f "${deb[0]}" Version)"
  [ "$version" = "$product_version-1" ] || fail "client $client_version packaged as $version, not $product_version-1"
fi

if package unsigned; then
  "$sign" verify "$work/unsigned/root/usr/bin/kr7314" --key "$work/publisher.pem" >"$work/verify" 2>&1 &&
    fail "without a key the packaged client is signed all the same"
  grep -q "no signature" "$work/verify" || fail "the unsigned client: $(cat "$work/verify")"
fi

# A key the tool cannot read stops the package: no unsigned client under a signed name.
printf 'not a key\n' >"$work/broken.pem"
if "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/broken" -D "KR7314_PACKAGE_KEY=$work/broken.pem" \
     -D "KR7314_PACKAGE_SIGN_TOOL=$sign" >"$work/broken.log" 2>&1; then
  fail "cpack made a package although the client could not be signed"
fi
exit $status

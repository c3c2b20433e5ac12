#!/usr/bin/env bash
# kr7314-sign signs a client only as the version it was built as: a
# --version that names another is refused, with the reason, and the file is
# left byte for byte as it was (also one signed already); without --version
# the build's own is taken. A file that is no client build is refused too.
# Arguments: a client built as VERSION, kr7314-sign, VERSION.
set -uo pipefail
client="$1"
sign="$2"
own="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

"$sign" keygen "$work/publisher.pem" >/dev/null || { echo "FAIL: keygen"; exit 1; }
other=$((own + 1))
cp "$client" "$work/client"
cp "$client" "$work/signed"
"$sign" sign "$work/signed" --key "$work/publisher.pem" >/dev/null || fail "cannot sign the fixture"
cp "$sign" "$work/not-a-client"

# FILE (a copy of) | --version | exit | version it verifies as after, or the refusal's words
while read -r source version want result; do
  name="$source-$version"
  cp "$work/$source" "$work/$name"
  cp "$work/$name" "$work/$name.before"
  args=()
  [ "$version" = - ] || args=(--version "$version")
  got=0
  "$sign" sign "$work/$name" --key "$work/publisher.pem" "${args[@]}" >"$work/out" 2>"$work/err" || got=$?
  label="sign $source ${args[*]:-(no --version)}"
  if [ "$got" != "$want" ]; then
    fail "$label: exit $got, expected $want ($(cat "$work/err"))"
  elif [ "$want" = 0 ]; then
    "$sign" verify "$work/$name" --key "$work/publisher.pem" >"$work/verify" 2>&1 || fail "$label: does not verify"
    grep -q "version $result," "$work/verify" || fail "$label: not signed as $result: $(cat "$work/verify")"
  else
    grep -qF -- "$result" "$work/err" || fail "$label: no '$result' in: $(cat "$work/err")"
    cmp -s "$work/$name" "$work/$name.before" || fail "$label: refused, but the file was changed"
    [ ! -s "$work/out" ] || fail "$label: refused, but said it signed: $(cat "$work/out")"
  fi
done <<TABLE
client $own 0 $own
client - 0 $own
client $other 1 built as version $own, not $other
signed $other 1 built as version $own, not $other
signed - 0 $own
not-a-client $own 1 not a kr7314 client build
not-a-client - 1 not a kr7314 client build
TABLE
ls "$work" | grep -q 'kr7314-sign.tmp' && fail "a refused signing left its temporary file"
exit $status

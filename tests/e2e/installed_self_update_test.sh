#!/usr/bin/env bash
# End to end: a signed client 306 installed outside the card (as a package
# puts it in /usr/bin), kr7314-service offering a signed 307. The installed
# client keeps the 307 in the user's data folder and hands this run over to
# it, which updates the card; the card gets nothing but its software,
# ver.dat and pass.ini. Later starts go to the kept 307 without a download,
# until a 307 is installed over the 306: then the kept copy goes.
# Usage: installed_self_update_test.sh CLIENT306 CLIENT307 KR7314_SERVICE KR7314_SIGN PUBLISHER_KEY
#        installed_self_update_test.sh --packages DEB306 DEB307 KR7314_SERVICE KR7314_SIGN PUBLISHER_KEY
# Clients are signed here with the key; the clients of packages come signed
# with it and are installed by unpacking the package into a root of the
# test's own (the machine's dpkg and /usr are never touched); the 307
# package's client is the one on offer.
set -euo pipefail
packages=no
if [ "$1" = --packages ]; then packages=yes; shift; fi
first="$1"
second="$2"
service="$3"
sign="$4"
key="$5"

source "$(dirname "$0")/lib.sh"

mkdir -p "$work/release"
if [ "$packages" = yes ]; then
  root="$work/root"
  dpkg-deb -x "$first" "$root"
  dpkg-deb -x "$second" "$work/package307"
  cp "$root/usr/bin/kr7314" "$work/release/kr7314_306"
  cp "$work/package307/usr/bin/kr7314" "$work/release/kr7314_307"
  for version in 306 307; do
    check "the $version package's client is signed with the publisher key as $version" \
      grep -q "^valid: .*, version $version, " <("$sign" verify "$work/release/kr7314_$version" --key "$key")
  done
  check "both packages are kr7314" test "$(dpkg-deb -f "$first" Package) $(dpkg-deb -f "$second" Package)" = "kr7314 kr7314"
  check "dpkg takes the 307 package for an upgrade of the 306 one" \
    dpkg --compare-versions "$(dpkg-deb -f "$second" Version)" gt "$(dpkg-deb -f "$first" Version)"
  install_307() { dpkg-deb -x "$second" "$root"; }
else
  root="$work"
  mkdir -p "$root/usr/bin"
  cp "$first" "$work/release/kr7314_306"
  cp "$second" "$work/release/kr7314_307"
  "$sign" sign "$work/release/kr7314_306" --key "$key" >/dev/null
  "$sign" sign "$work/release/kr7314_307" --key "$key" >/dev/null
  install -m 0755 "$work/release/kr7314_306" "$root/usr/bin/kr7314"
  install_307() { install -m 0755 "$work/release/kr7314_307" "$installed"; }
fi
installed="$root/usr/bin/kr7314"

password="e2e-$RANDOM"
data="$work/data"
demo_data "$service" "$data" "$password"
start_service "$service" "$data"

export XDG_DATA_HOME="$work/xdg"
kept="$XDG_DATA_HOME/kr7314/clients"
card="$work/card"
mkdir -p "$card"

run_installed() {  # run_installed NAME [args...]: the installed client on the card; stdin is passed on
  local name="$1"; shift
  set +e
  (cd "$work" && timeout 120 "$installed" --console --card card "$@") >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.rc"
  set -e
}
card_tree() { (cd "$card" && find . -mindepth 1 | LC_ALL=C sort); }
client_downloads() { requests_log | grep -c '^GET /client/' || true; }

# 1. Nothing on offer: the installed 306 brings the card up to date.
printf '123456789\n%s\n' "$password" | run_installed first
check "first run exits 0" test "$(cat "$work/first.rc")" = 0
check "first run completes" grep -q "^Update complete$" "$work/first.err"
card_tree >"$work/tree.before"
check "the card holds its software, ver.dat and pass.ini" \
  test "$(cat "$work/tree.before")" = "$( (cd "$work/software" && find . -mindepth 1; echo ./ver.dat; echo ./pass.ini) | LC_ALL=C sort)"

offer() {  # offer FILE: the service offers the release's FILE as the Linux client 307
  "$service" release client linux-x86_64 "$work/release/$1" --version 307 --data "$data" >/dev/null
}

# 2. 307 on offer, a file of the card changed, a batch run: 306 keeps 307 in
#    the data folder, 307 takes the run over and updates the card.
offer kr7314_307
printf 'changed' >"$card/readme.txt"
run_installed second b </dev/null
check "second run exits 0 (the kept client's status)" test "$(cat "$work/second.rc")" = 0
check "the client was downloaded once" test "$(client_downloads)" = 1
check "the kept client is the signed 307" cmp "$kept/kr7314-307" "$work/release/kr7314_307"
check "kept for this user alone" test "$(stat -c %a "$kept" "$kept/kr7314-307" | tr '\n' ' ')" = "700 700 "
check "the installed program is untouched" cmp "$installed" "$work/release/kr7314_306"
check "the kept client updated the card" cmp "$work/software/readme.txt" "$card/readme.txt"
check "nothing but the card's own files on it" diff "$work/tree.before" <(card_tree)
check "update asked by 306, then by 307" \
  test "$(requests_log | grep -c '^POST /script/update.php')" = 3
check "the new version said so once" test "$(grep -c "^kr7314 was updated to version 307$" "$work/second.out")" = 1
check "nothing was asked" test "$(grep -c '\[y/N\]\|Serial number: \|Password: ' "$work/second.err" || true)" = 0

# 3. The next start runs the kept 307 at once: no download, no notice. A
#    temporary a killed keeper left (no process has its id) is removed.
leftover="$kept/.kr7314-308.$(cat /proc/sys/kernel/pid_max).0"
printf 'half a client' >"$leftover"
run_installed third b </dev/null
check "the killed keeper's leftover is gone" test ! -e "$leftover"
check "third run exits 0" test "$(cat "$work/third.rc")" = 0
check "no second client download" test "$(client_downloads)" = 1
check "the kept client ran: no offer taken" test "$(grep -c 'Downloading client udate' "$work/third.out" || true)" = 0
check "the notice only once" test "$(grep -c "was updated to version" "$work/third.out" || true)" = 0
# Read whole: a grep that stops at its match would leave the kept client
# running, and the next step writes into its file.
speaks="$("$installed" --version)"
check "the installed program speaks as 307" grep -q "^kr7314 .* (client 307)$" <<<"$speaks"

# 4. A broken kept file is never started: the installed 306 takes the offer again.
cp "$kept/kr7314-307" "$work/kept.good"
printf 'x' | dd of="$kept/kr7314-307" bs=1 seek=100 conv=notrunc status=none
run_installed broken b </dev/null
check "broken kept copy: run exits 0" test "$(cat "$work/broken.rc")" = 0
check "broken kept copy: fetched again" test "$(client_downloads)" = 2
check "broken kept copy: kept anew" cmp "$kept/kr7314-307" "$work/release/kr7314_307"

# 5. A signed 307 the system will not run (its ELF header says no type of
#    program): the run ends with the system's reason, the kept file that
#    caused it is removed, the card is as it was.
cp "$work/release/kr7314_307" "$work/release/kr7314_307_unrunnable"
printf '\0\0' | dd of="$work/release/kr7314_307_unrunnable" bs=1 seek=16 conv=notrunc status=none
"$sign" sign "$work/release/kr7314_307_unrunnable" --key "$key" >/dev/null
offer kr7314_307_unrunnable
rm "$kept/kr7314-307"
printf 'changed again' >"$card/readme.txt"
digest_before="$(cd "$card" && find . -type f -exec md5sum {} + | sort)"
run_installed unrunnable b </dev/null
check "unrunnable: exits 1" test "$(cat "$work/unrunnable.rc")" = 1
check "unrunnable: fetched" test "$(client_downloads)" = 3
check "unrunnable: said why" grep -qF "The new version of kr7314 could not be started ($kept/kr7314-307: Exec format error). The card was not updated. The file was removed: the next run downloads it again." "$work/unrunnable.err"
check "unrunnable: the kept file is gone" test ! -e "$kept/kr7314-307"
check "unrunnable: the card is as it was" test "$(cd "$card" && find . -type f -exec md5sum {} + | sort)" = "$digest_before"
check "unrunnable: the installed program is untouched" cmp "$installed" "$work/release/kr7314_306"
offer kr7314_307

# 6. 307 installed over 306 (a package upgrade): it runs itself and the kept copy goes.
install_307
check "the installed program is the 307 one" cmp "$installed" "$work/release/kr7314_307"
run_installed upgraded b </dev/null
check "after the upgrade: run exits 0" test "$(cat "$work/upgraded.rc")" = 0
check "after the upgrade: the kept copy is gone" test -z "$(ls -A "$kept")"
check "after the upgrade: no download" test "$(client_downloads)" = 3

echo "1 passed, 0 failed: installed client self-update end to end ($([ "$packages" = yes ] && echo packages || echo clients))"

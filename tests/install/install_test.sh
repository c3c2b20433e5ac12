#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that every installed
# file is where a desktop, man and bash look for it, and usable there.
# Arguments: the build folder, cmake, python3.
set -uo pipefail
build="$1"
cmake="$2"
python="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
status=0
fail() { echo "FAIL: $*"; status=1; }

if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  fail "cmake --install failed"
  exit 1
fi

# Exactly these files: anything more would land in the package too.
sizes=(16 24 32 48 64 128 256)
expected=(
  bin/kr7314 bin/kr7314-service bin/kr7314-sign
  share/applications/kr7314.desktop
  share/metainfo/org.kr7314.kr7314.metainfo.xml
  share/bash-completion/completions/kr7314
  share/icons/hicolor/scalable/apps/kr7314.svg
  share/man/man1/kr7314.1.gz share/man/man1/kr7314-service.1.gz share/man/man1/kr7314-sign.1.gz
  share/doc/kr7314/copyright share/doc/kr7314/changelog.Debian.gz
  share/doc/kr7314-service/copyright share/doc/kr7314-service/changelog.Debian.gz
  share/doc/kr7314-service/SERVICE.md share/doc/kr7314-service/PROTOCOL.md
  share/lintian/overrides/kr7314 share/lintian/overrides/kr7314-service
)
for n in "${sizes[@]}"; do expected+=("share/icons/hicolor/${n}x${n}/apps/kr7314.png"); done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$prefix" && find . \( -type f -o -type l \) -printf '%P\n' | sort) \
  || fail "the installed files differ from the expected ones (< expected, > installed)"

# The programs run from where they were installed.
for program in kr7314 kr7314-service kr7314-sign; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
done
mkdir "$work/cwd"
version="$(cd "$work/cwd" && env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$prefix/bin/kr7314" --version </dev/null 2>&1)"
[ $? -eq 0 ] && [ -n "$version" ] || fail "kr7314 --version did not print a version and exit 0: $version"
timeout 20 "$prefix/bin/kr7314-service" --help >/dev/null || fail "kr7314-service --help failed"
timeout 20 "$prefix/bin/kr7314-sign" keygen "$work/key.pem" >/dev/null && [ -s "$work/key.pem" ] \
  || fail "kr7314-sign keygen did not make a key"
[ -z "$(ls -A "$work/cwd")" ] || fail "kr7314 --version wrote into its working directory"

# The desktop entry is valid and starts the installed program with its icon.
desktop="$prefix/share/applications/kr7314.desktop"
out="$(desktop-file-validate "$desktop" 2>&1)"
[ $? -eq 0 ] && [ -z "$out" ] || fail "desktop-file-validate: $out"
exec_program="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
[ -x "$prefix/bin/$exec_program" ] || fail "the desktop entry starts '$exec_program', which is not installed"
icon="$(sed -n 's/^Icon=//p' "$desktop")"
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the desktop entry's icon '$icon' is not installed"

# The man pages (compressed, as Debian keeps them) format without a warning;
# the client's has the sections a reader expects.
for page in kr7314 kr7314-service kr7314-sign; do
  gzip -dc "$prefix/share/man/man1/$page.1.gz" >"$work/$page.1" || fail "$page.1.gz is no gzip file"
  out="$(groff -man -ww -z "$work/$page.1" 2>&1)"
  [ $? -eq 0 ] && [ -z "$out" ] || fail "groff warns about $page.1: $out"
  ! grep -n '@[A-Z_]*@' "$work/$page.1" || fail "$page.1 has a setting left unfilled"
  grep -q "^\.TH ${page^^} 1 " "$work/$page.1" || fail "$page.1 has no title line of its own"
done
man_page="$work/kr7314.1"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS '"EXIT STATUS"' ENVIRONMENT FILES EXAMPLES; do
  grep -qx "\.SH $section" "$man_page" || fail "the man page has no section $section"
done

# The software centres' description of the client, and each package's
# machine-readable copyright and its changelog.
metainfo="$prefix/share/metainfo/org.kr7314.kr7314.metainfo.xml"
if command -v appstreamcli >/dev/null; then
  out="$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1)" || fail "appstreamcli: $out"
fi
grep -q '<launchable type="desktop-id">kr7314.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not launch the installed desktop entry"
for package in kr7314 kr7314-service; do
  head -1 "$prefix/share/doc/$package/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$package's copyright is not machine-readable"
  gzip -dc "$prefix/share/doc/$package/changelog.Debian.gz" | head -1 | grep -q "^$package (" ||
    fail "$package's changelog does not start with its own entry"
done

# Bash completion: what <TAB> offers for the words typed so far (the last
# word is the one being completed), in a folder with a subfolder and a file.
mkdir -p "$work/completion/sd card"
touch "$work/completion/notes.txt"
completion="$prefix/share/bash-completion/completions/kr7314"
complete_words() {
  (cd "$work/completion" && bash --norc --noprofile -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    "$(complete -p kr7314 | sed -n "s/.*-F \([^ ]*\) .*/\1/p")"
    printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd "|"' _ "$completion" "$@")
}
check_completion() {
  local expected="$1"; shift
  local got
  got="$(complete_words "$@")"
  [ "$got" = "$expected" ] || fail "completing '$*': expected '$expected', got '$got'"
}
check_completion "--check" kr7314 --ch
check_completion "--console" kr7314 --con
check_completion "--card|--check|--console" kr7314 b --c
check_completion "sd card" kr7314 --card ""
check_completion "notes.txt|sd card" kr7314 --manual --save-to ""
check_completion "notes.txt" kr7314 --manual --save-to no
check_completion "" kr7314 --message-timeout ""
check_completion "b" kr7314 --console b

# The icons: PNGs of their folder's size, and an SVG that is well-formed.
"$python" - "$prefix/share/icons/hicolor" "${sizes[@]}" <<'PY' || status=1
import struct, sys
import xml.etree.ElementTree as ET
root, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
ok = True
for n in sizes:
    path = f"{root}/{n}x{n}/apps/kr7314.png"
    with open(path, "rb") as f:
        head = f.read(33)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        print(f"FAIL: {path} is no PNG"); ok = False; continue
    width, height = struct.unpack(">II", head[16:24])
    if (width, height) != (n, n):
        print(f"FAIL: {path} is {width}x{height}"); ok = False
svg = ET.parse(f"{root}/scalable/apps/kr7314.svg").getroot()
if svg.tag != "{http://www.w3.org/2000/svg}svg" or not svg.get("viewBox"):
    print("FAIL: kr7314.svg is no SVG with a viewBox"); ok = False
sys.exit(0 if ok else 1)
PY

[ "$status" -eq 0 ] && echo "installed tree checked: ${#expected[@]} files"
exit "$status"

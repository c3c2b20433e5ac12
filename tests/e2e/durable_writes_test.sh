#!/usr/bin/env bash
# pass.ini and ver.dat record what the card holds: each reaches the card
# before the run goes on. Traced with strace: the temporary file is synced
# before it takes the file's name, and the folder after it. Downloads are not
# synced one by one (the card-wide sync before the manifest covers them).
# Usage: durable_writes_test.sh KR7314 KR7314_SERVICE
set -euo pipefail
client="$1"
service="$2"

source "$(dirname "$0")/lib.sh"
command -v strace >/dev/null || fail "strace is missing (scripts/install-deps installs it)"

password="durable-$RANDOM"
start_demo_service "$service" "$password"
card="$work/card"
mkdir -p "$card"
set +e
printf '123456789\n%s\n' "$password" | XDG_DATA_HOME="$work/xdg" timeout 120 \
  strace -f -y -qq -e trace=fsync,fdatasync,rename,renameat,renameat2 -o "$work/trace" \
  "$client" --console --card "$card" >"$work/run.out" 2>"$work/run.err"
rc=$?
set -e
check "the traced update exits 0 (exit $rc)" test "$rc" = 0
python3 - "$work/trace" "$(readlink -f "$card")" <<'PY'
import re, sys
lines = open(sys.argv[1]).read().splitlines()
card = sys.argv[2]
def find(pattern, start=0):
    for i in range(start, len(lines)):
        if re.search(pattern, lines[i]):
            return i
    return -1
for name in ("pass.ini", "ver.dat"):
    temp = re.escape(card + "/." + name + ".kr7314-")
    synced = find(r"\bf(data)?sync\(\d+<" + temp + r"[^>]*\.tmp>\) = 0")
    renamed = find(r"rename(at2?)?\(.*\." + re.escape(name) + r"\.kr7314-[^\"]*\.tmp\".*\"" + re.escape(name) + r"\"")
    folder = find(r"\bf(data)?sync\(\d+<" + re.escape(card) + r">\) = 0", renamed + 1 if renamed >= 0 else len(lines))
    assert synced >= 0, name + ": the temporary file is never synced"
    assert renamed > synced, name + ": not renamed after the sync"
    assert folder > renamed, name + ": the folder is not synced after the rename"
    print("ok: " + name + " synced, renamed, its folder synced")
downloads = [l for l in lines if re.search(r"fsync\(\d+<[^>]*readme\.txt[^>]*>\)", l)]
assert not downloads, "a download was synced on its own: " + downloads[0]
print("ok: downloads are not synced one by one")
PY
echo "1 passed, 0 failed: durable pass.ini and ver.dat"

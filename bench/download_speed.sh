#!/usr/bin/env bash
# Benchmark (c): download speed against the standard tools.
# The client's first run on an empty card downloads 200 files of 5 MiB from
# kr7314-service over loopback and checks each against the list's MD5; it
# must run at no less than 0.9 times the speed of doing the same work with
# curl and md5sum: one curl invocation fetching the same files over one
# connection (after one login, which is not timed), then md5sum of what it
# wrote. curl alone is reported too. Wall times, medians of 3.
source "$(dirname "$0")/lib.sh"

files=${FILES:-200}
size=${FILE_BYTES:-$((5 * 1024 * 1024))}
reps=${REPS:-3}
limit=0.9

make_work 4
data="$work/data"
write_config "$data" '[]'
echo "making $files files of $size bytes ..."
python3 - "$work/software" "$files" "$size" <<'PY'
import os, sys
root, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(root, exist_ok=True)
for i in range(count):
    with open(os.path.join(root, f"part{i:03d}.bin"), "wb") as f:
        f.write(os.urandom(size))
PY
start_service "$data"

# The list's order decides each file's index f=N; read it from the login answer.
python3 - "$work/login.bin" "$work/names" <<'PY'
import sys
answer = open(sys.argv[1], "rb").read()
count = int.from_bytes(answer[2:4], "big")
with open(sys.argv[2], "w") as out:
    for i in range(count):
        rec = answer[4 + 284 * i: 4 + 284 * (i + 1)]
        out.write(rec[:248].split(b"\0")[0].decode() + "\n")
PY
[ "$(wc -l <"$work/names")" = "$files" ] || die "unexpected list length"

curl_run() {
  rm -rf "$work/curl-out" "$work/cookies"
  mkdir -p "$work/curl-out"
  curl -s -m 60 -c "$work/cookies" -o /dev/null \
    -d "serial=$serial&pwd=$password&clientversion=306" "$url/script/update.php"
  : >"$work/curl.cfg"
  local i=0 name
  while read -r name; do
    [ "$i" = 0 ] || echo "next" >>"$work/curl.cfg"
    printf 'url = "%s/script/get.php"\ndata = "f=%d"\noutput = "%s/curl-out/%s"\ncookie = "%s"\nsilent\nfail\n' \
      "$url" "$i" "$work" "$name" "$work/cookies" >>"$work/curl.cfg"
    i=$((i + 1))
  done <"$work/names"
  local start=$EPOCHREALTIME fetched
  curl -m 600 -K "$work/curl.cfg"
  fetched=$EPOCHREALTIME
  (cd "$work/curl-out" && md5sum -- * >"$work/curl.md5")
  tools_seconds=$(echo "$EPOCHREALTIME - $start" | bc -l)
  curl_seconds=$(echo "$fetched - $start" | bc -l)
  # Each output holds the "BF" marker and the file.
  [ "$(find "$work/curl-out" -type f -size "$((size + 2))c" | wc -l)" = "$files" ] || die "curl fetched short files"
  [ "$(wc -l <"$work/curl.md5")" = "$files" ] || die "md5sum did not hash every file"
  rm -rf "$work/curl-out"
}

client_run() {
  rm -rf "$work/card"
  mkdir -p "$work/card"
  run_client "$work/card" first < <(credentials)
  grep -q "^Update complete$" "$work/first.err" || die "client run did not complete"
  [ "$(grep -c ' bytes OK' "$work/first.out")" = "$files" ] || die "client did not download every file"
  rm -rf "$work/card"
}

# Warm the service's tree in the page cache and both paths once.
curl_run
client_run

client_times=() curl_times=() tools_times=()
for rep in $(seq "$reps"); do
  client_run; client_times+=("$client_seconds")
  curl_run; curl_times+=("$curl_seconds") tools_times+=("$tools_seconds")
  echo "rep $rep: client $(fmt "${client_times[-1]}") s, curl + md5sum $(fmt "${tools_times[-1]}") s (curl alone $(fmt "${curl_times[-1]}") s)"
done

c=$(median "${client_times[@]}")
t=$(median "${tools_times[@]}")
k=$(median "${curl_times[@]}")
mib=$(echo "$files * $size / 1048576" | bc -l)
r=$(ratio "$t" "$c")
echo "files: $files x $size bytes"
echo "client first run (median of $reps): $(fmt "$c") s, $(fmt "$(echo "$mib / $c" | bc -l)") MiB/s"
echo "curl one connection + md5sum (median of $reps): $(fmt "$t") s, $(fmt "$(echo "$mib / $t" | bc -l)") MiB/s"
echo "curl alone (median of $reps): $(fmt "$k") s, $(fmt "$(echo "$mib / $k" | bc -l)") MiB/s; client / curl alone: $(ratio "$k" "$c")"
echo "client speed / (curl + md5sum) speed: $r (limit $limit)"
le "$limit" "$r" && ok=yes || ok=no
verdict "download speed" "$ok" "client/(curl + md5sum) speed = $r >= $limit"
[ "$ok" = yes ]

#!/usr/bin/env bash
# Benchmark (d): peak memory while downloading one large file.
# The client's first run against a tree holding one 512 MiB file must stay
# under 600 MiB peak resident memory (maximum resident set size from
# /usr/bin/time -v).
source "$(dirname "$0")/lib.sh"

size=${FILE_BYTES:-$((512 * 1024 * 1024))}
limit_kib=$((600 * 1024))

[ -x /usr/bin/time ] || die "/usr/bin/time is missing (apt-get install time)"
make_work 2
data="$work/data"
write_config "$data" '[]'
mkdir -p "$data/software"
head -c "$size" /dev/urandom >"$data/software/big.bin"
start_service "$data"

mkdir -p "$work/card"
client_seconds=0
start=$EPOCHREALTIME
KR7314_SERVICE_URL="$url" XDG_DATA_HOME="$work/xdg" \
  timeout 600 /usr/bin/time -v -o "$work/time.txt" "$client" --console --card "$work/card" \
  >"$work/client.out" 2>"$work/client.err" < <(credentials) || die "client run failed: $(tail -n 3 "$work/client.err")"
seconds=$(echo "$EPOCHREALTIME - $start" | bc -l)
grep -q "^Update complete$" "$work/client.err" || die "client run did not complete"
cmp -s "$data/software/big.bin" "$work/card/big.bin" || die "downloaded file differs"

peak_kib=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$work/time.txt")
echo "file: $size bytes, client run $(fmt "$seconds") s"
echo "peak resident memory: $((peak_kib / 1024)) MiB ($peak_kib KiB; limit $((limit_kib / 1024)) MiB)"
[ "$peak_kib" -lt "$limit_kib" ] && ok=yes || ok=no
verdict "peak memory of a 512 MiB download" "$ok" "$((peak_kib / 1024)) MiB < $((limit_kib / 1024)) MiB"
[ "$ok" = yes ]

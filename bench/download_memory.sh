#!/usr/bin/env bash
# Benchmark (d): peak memory while downloading one very large file.
# The client's first run against a tree holding one 3 GiB file (beyond what a
# signed 32-bit length can say) must stay under 64 MiB peak resident memory
# (maximum resident set size from /usr/bin/time -v), and the file must arrive
# with the service's MD5.
source "$(dirname "$0")/lib.sh"

size=${FILE_BYTES:-$((3 * 1024 * 1024 * 1024))}
limit_kib=$((64 * 1024))

[ -x /usr/bin/time ] || die "/usr/bin/time is missing (apt-get install time)"
make_work $(( (2 * size + (1 << 30) - 1) / (1 << 30) ))
data="$work/data"
write_config "$data" '[]'
mkdir -p "$work/software"
echo "making one file of $size bytes ..."
head -c "$size" /dev/urandom >"$work/software/big.bin"
expected=$(md5sum "$work/software/big.bin" | cut -d' ' -f1)
start_service "$data"

mkdir -p "$work/card"
start=$EPOCHREALTIME
KR7314_SERVICE_URL="$url" XDG_DATA_HOME="$work/xdg" \
  timeout 900 /usr/bin/time -v -o "$work/time.txt" "$client" --console --card "$work/card" \
  >"$work/client.out" 2>"$work/client.err" < <(credentials) || die "client run failed: $(tail -n 3 "$work/client.err")"
seconds=$(echo "$EPOCHREALTIME - $start" | bc -l)
grep -q "^Update complete$" "$work/client.err" || die "client run did not complete"
[ "$(stat -c %s "$work/card/big.bin")" = "$size" ] || die "downloaded file has the wrong size"
got=$(md5sum "$work/card/big.bin" | cut -d' ' -f1)
[ "$got" = "$expected" ] || die "downloaded file's MD5 $got differs from the service's $expected"

peak_kib=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$work/time.txt")
mib=$(echo "$size / 1048576" | bc -l)
echo "file: $size bytes, MD5 $got (matches), client run $(fmt "$seconds") s, $(fmt "$(echo "$mib / $seconds" | bc -l)") MiB/s"
echo "peak resident memory: $(fmt "$(echo "$peak_kib / 1024" | bc -l)") MiB ($peak_kib KiB; limit $((limit_kib / 1024)) MiB)"
[ "$peak_kib" -lt "$limit_kib" ] && ok=yes || ok=no
verdict "peak memory of a $(fmt "$(echo "$size / 1073741824" | bc -l)") GiB download" "$ok" \
  "$(fmt "$(echo "$peak_kib / 1024" | bc -l)") MiB < $((limit_kib / 1024)) MiB"
[ "$ok" = yes ]

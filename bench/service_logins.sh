#!/usr/bin/env bash
# Logins and registrations against kr7314-service with its SQLite store, the
# service pinned to two cores (taskset -c 0,1), the clients on others.
#   1. cold, standard cost: COLD accounts hashed at the standard scrypt cost
#      (ln=14,r=8,p=1), each logging in once: every login pays for scrypt.
#   2. first logins of ACCOUNTS accounts hashed at a lower set-up cost
#      (SETUP_COST, default ln=10: hashing 30,000 at the standard cost would
#      take longer than the benchmark), which fill the cache of verified logins.
#   3. warm: the same ACCOUNTS accounts log in again; the cache answers.
#   4. RACE units register over HTTP while RACE other units, registered
#      before, are confirmed from the command line at the same time: every
#      registration and every confirmation must be in the store afterwards.
# 16 parallel clients (CLIENTS), each login on a connection of its own.
# Target: warm logins >= 500/s with p95 < 50 ms, and nothing lost in 4.
# BENCH_DATABASE=postgresql://... puts the store there instead (for example
# under tests/service_tool/with_postgres.sh, which gives its address as
# KR7314_TEST_DATABASE: BENCH_DATABASE=\$KR7314_TEST_DATABASE).
source "$(dirname "$0")/lib.sh"

ACCOUNTS="${ACCOUNTS:-30000}"
COLD="${COLD:-1000}"
RACE="${RACE:-200}"
CLIENTS="${CLIENTS:-16}"
SETUP_COST="${SETUP_COST:-ln=10}"
service_cores="${SERVICE_CORES:-0,1}"
client_cores="${CLIENT_CORES:-2-7}"
login_client="$bench_root/bench/login_client.py"
command -v taskset >/dev/null || die "taskset (util-linux) is needed"

make_work 1
data="$work/data"
write_config "$data" '[]'
mkdir -p "$work/software"
echo "demo" >"$work/software/a.txt"
"$service" release publish "$work/software" --activate --data "$data" "${store_args[@]}" >/dev/null ||
  die "cannot publish the software"

# accounts CSV_FILE FIRST_SERIAL COUNT [STATE]
accounts() {
  python3 - "$1" "$2" "$3" "${4:-registered}" <<'PY'
import secrets, sys
path, first, count, state = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
with open(path, "w") as f:
    for i in range(count):
        f.write("%d,%s,%s\n" % (first + i, secrets.token_hex(8), state))
PY
}
accounts "$work/cold.csv" 500000000 "$COLD"
accounts "$work/fleet.csv" 600000000 "$ACCOUNTS"
accounts "$work/register.csv" 700000000 "$RACE" U
accounts "$work/confirm.csv" 800000000 "$RACE" U

# Hashing is set-up: kept off the service's cores and below the machine's share.
import_accounts() {  # import_accounts CSV COST
  local start=$EPOCHREALTIME
  taskset -c "$client_cores" "$service" accounts import "$1" --cost "$2" --data "$data" "${store_args[@]}" >/dev/null ||
    die "import of $1 failed"
  echo "set-up: $(wc -l <"$1") accounts hashed at $2 in $(fmt "$(echo "$EPOCHREALTIME - $start" | bc -l)") s"
}
import_accounts "$work/cold.csv" ln=14,r=8,p=1
import_accounts "$work/fleet.csv" "$SETUP_COST"
import_accounts "$work/register.csv" "$SETUP_COST"
import_accounts "$work/confirm.csv" "$SETUP_COST"

stop_service
taskset -c "$service_cores" "$service" --data "$data" "${store_args[@]}" --listen 127.0.0.1:0 >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
for _ in $(seq 200); do grep -q 'listening on' "$work/service.out" 2>/dev/null && break; sleep 0.05; done
url="$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/service.out")"
[ -n "$url" ] || die "service did not start: $(cat "$work/service.err")"

run() {  # run MODE CSV: the client's JSON line
  taskset -c "$client_cores" timeout 900 python3 "$login_client" "$1" "$url" "$2" "$CLIENTS"
}
field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$1" "$2"; }
report() {  # report NAME JSON
  echo "$1: $(field "$2" logins) logins in $(field "$2" seconds) s: $(field "$2" per_second)/s," \
    "p50 $(field "$2" p50_ms) ms, p95 $(field "$2" p95_ms) ms, p99 $(field "$2" p99_ms) ms," \
    "max $(field "$2" max_ms) ms; lists $(field "$2" lists), other $(field "$2" other), errors $(field "$2" errors)"
}

cold=$(run login "$work/cold.csv")
report "1. cold, standard cost (scrypt each)" "$cold"
first=$(run login "$work/fleet.csv")
report "2. first logins, set-up cost $SETUP_COST (scrypt each)" "$first"
warm=$(run login "$work/fleet.csv")
report "3. warm (cache of verified logins)" "$warm"

# 4. Confirmations need registrations to confirm: the second set registers first.
seeded=$(run register "$work/confirm.csv")
[ "$(field "$seeded" done)" = "$RACE" ] || die "seeding registrations: $seeded"
cut -d, -f1 "$work/confirm.csv" >"$work/confirm.serials"
start=$EPOCHREALTIME
( taskset -c "$client_cores" xargs -P 8 -I{} "$service" registrations confirm {} --data "$data" "${store_args[@]}" \
    <"$work/confirm.serials" >"$work/confirm.out" 2>"$work/confirm.err"; echo $? >"$work/confirm.rc" ) &
confirm_pid=$!
raced=$(run register "$work/register.csv")
wait "$confirm_pid"
race_seconds=$(fmt "$(echo "$EPOCHREALTIME - $start" | bc -l)")
"$service" registrations list --data "$data" "${store_args[@]}" >"$work/registrations.jsonl"
"$service" accounts list --data "$data" "${store_args[@]}" >"$work/accounts.jsonl"
read -r kept_registrations kept_confirmations < <(python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
registered = {json.loads(l)["serial"] for l in open(work + "/registrations.jsonl")}
states = {a["serial"]: a["state"] for a in map(json.loads, open(work + "/accounts.jsonl"))}
want_registered = [l.split(",")[0] for l in open(work + "/register.csv")]
want_confirmed = [l.split(",")[0] for l in open(work + "/confirm.csv")]
print(sum(s in registered and states[s] == "P" for s in want_registered),
      sum(states[s] == "registered" for s in want_confirmed))
PY
)
told_done=$(grep -c ' is registered$' "$work/confirm.out" || true)
echo "4. race ($race_seconds s): registrations answered Done $(field "$raced" done)/$RACE, kept $kept_registrations/$RACE;" \
  "confirmations told done $told_done/$RACE (exit $(cat "$work/confirm.rc")), kept $kept_confirmations/$RACE"

rate=$(field "$warm" per_second)
p95=$(field "$warm" p95_ms)
ok=yes
[ "$(field "$warm" lists)" = "$ACCOUNTS" ] && [ "$(field "$first" lists)" = "$ACCOUNTS" ] &&
  [ "$(field "$cold" lists)" = "$COLD" ] || ok=no
le 500 "$rate" && le "$p95" 50 || ok=no
[ "$kept_registrations" = "$RACE" ] && [ "$kept_confirmations" = "$RACE" ] && [ "$told_done" = "$RACE" ] &&
  [ "$(field "$raced" done)" = "$RACE" ] || ok=no
verdict service_logins "$ok" "warm $rate logins/s, p95 $p95 ms (target >= 500/s, < 50 ms); race lost $((RACE - kept_registrations)) registrations and $((RACE - kept_confirmations)) confirmations"
[ "$ok" = yes ]

#!/usr/bin/env bash
# The service under idle, slow and oversized callers. Phase 1 holds IDLE
# connections that send nothing and SLOW ones that send their request's head
# a byte a second, spread over loopback source addresses 127.0.0.2 on (at
# most PER_ADDRESS from one, below the service's per-address cap, so the
# connections are held and not simply refused; one cut off at its deadline is
# opened again), and meanwhile times normal logins from 127.0.0.1 for
# HOLD_SECONDS. Phase 2 sends BIG bodies of BIG_MIB each without a session
# (logins and log uploads), as fast as the service takes them, for
# BIG_SECONDS. Reads the service's peak resident memory (VmHWM) at the end.
# The default hold outlasts the service's 30 s request deadline, so idle
# connections are cut off and opened again meanwhile.
# Targets: every login answered within 1 s; peak RSS under 100 MiB.
source "$(dirname "$0")/lib.sh"

IDLE="${IDLE:-200}"
SLOW="${SLOW:-8}"
BIG="${BIG:-8}"
BIG_MIB="${BIG_MIB:-256}"
PER_ADDRESS="${PER_ADDRESS:-25}"
HOLD_SECONDS="${HOLD_SECONDS:-40}"
BIG_SECONDS="${BIG_SECONDS:-10}"

make_work 0
write_config "$work/data" '[]'
mkdir -p "$work/software"
head -c 100000 /dev/urandom >"$work/software/a.bin"
start_service "$work/data"
port="${url##*:}"

python3 - "$port" "$serial" "$password" "$IDLE" "$SLOW" "$BIG" "$BIG_MIB" "$PER_ADDRESS" "$HOLD_SECONDS" \
  "$BIG_SECONDS" "$service_pid" >"$work/result.txt" <<'PY'
import socket, sys, threading, time

(port, serial, password, idle, slow, big, big_mib, per_address, hold, big_seconds, pid) = sys.argv[1:12]
port, idle, slow, big, big_mib, per_address = map(int, (port, idle, slow, big, big_mib, per_address))
hold, big_seconds = float(hold), float(big_seconds)
stop = threading.Event()
cut = [0]  # connections the service cut off (at their deadline) and that were opened again
lock = threading.Lock()

def source(i):
    return "127.0.0.%d" % (2 + i // per_address)

def connect(src):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((src, 0))
    s.settimeout(5)
    s.connect(("127.0.0.1", port))
    return s

def idle_caller(i):
    while not stop.is_set():
        s = connect(source(i))
        s.settimeout(0.5)
        while not stop.is_set():
            try:
                if s.recv(4096) == b"":
                    break
            except socket.timeout:
                continue
            except OSError:
                break
        s.close()
        if not stop.is_set():
            with lock:
                cut[0] += 1

head = ("POST /script/update.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 60\r\n\r\n").encode()

def slow_caller(i):
    while not stop.is_set():
        s = connect(source(idle + i))
        try:
            for b in head:
                if stop.wait(1):
                    break
                s.send(bytes([b]))
        except OSError:
            with lock:
                cut[0] += 1
        s.close()

def login():
    body = ("serial=%s&pwd=%s&clientversion=306" % (serial, password)).encode()
    request = (b"POST /script/update.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
               b"Connection: close\r\nContent-Length: %d\r\n\r\n" % len(body)) + body
    start = time.monotonic()
    s = connect("127.0.0.1")
    s.sendall(request)
    answer = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        answer += chunk
    s.close()
    ok = answer.split(b"\r\n\r\n", 1)[-1][:1] == b"L"
    return time.monotonic() - start, ok

threads = [threading.Thread(target=idle_caller, args=(i,), daemon=True) for i in range(idle)]
threads += [threading.Thread(target=slow_caller, args=(i,), daemon=True) for i in range(slow)]
for t in threads:
    t.start()
time.sleep(2)
times, failed = [], 0
end = time.monotonic() + hold
while time.monotonic() < end:
    try:
        seconds, ok = login()
        times.append(seconds)
        failed += 0 if ok else 1
    except OSError:  # refused, or no answer within the socket's 5 s
        failed += 1
    time.sleep(0.25)
with open("/proc/%s/status" % pid) as f:
    held_threads = [l.split()[1] for l in f if l.startswith("Threads:")][0]
stop.set()
for t in threads:
    t.join(10)
times.sort()
print("held_connections %d" % (idle + slow))
print("service_threads_while_held %s" % held_threads)
print("reconnected_after_cut %d" % cut[0])
print("logins %d failed %d" % (len(times), failed))
print("login_seconds_median %s" % ("%.4f" % times[len(times) // 2] if times else "none"))
print("login_seconds_max %s" % ("%.4f" % times[-1] if times else "none"))

# Phase 2: oversized bodies nobody is logged in for.
sent = [0]
refused = [0]
targets = ["/script/update.php", "/script/logupload.php", "/script/manual.php", "/script/register.php"]
def big_caller(i):
    block = b"x" * (1 << 20)
    deadline = time.monotonic() + big_seconds
    while time.monotonic() < deadline:
        s = connect("127.0.0.%d" % (100 + i))
        s.sendall(("POST %s HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n"
                   % (targets[i % len(targets)], big_mib << 20)).encode())
        try:
            for _ in range(big_mib):
                s.sendall(block)
                with lock:
                    sent[0] += len(block)
        except OSError:
            with lock:
                refused[0] += 1
        s.close()
bigs = [threading.Thread(target=big_caller, args=(i,)) for i in range(big)]
for t in bigs:
    t.start()
for t in bigs:
    t.join()
print("big_requests_cut_off %d" % refused[0])
print("big_bytes_sent %d" % sent[0])
with open("/proc/%s/status" % pid) as f:
    hwm = [int(l.split()[1]) for l in f if l.startswith("VmHWM:")][0]
print("peak_rss_kib %d" % hwm)
print("ok %s" % ("yes" if failed == 0 and times and times[-1] < 1.0 and hwm < 100 * 1024 else "no"))
PY
cat "$work/result.txt"
ok=$(sed -n 's/^ok //p' "$work/result.txt")
max=$(sed -n 's/^login_seconds_max //p' "$work/result.txt")
rss=$(sed -n 's/^peak_rss_kib //p' "$work/result.txt")
verdict service_connections "$ok" "$IDLE idle + $SLOW slow held: slowest login ${max} s (< 1 s); $BIG x $BIG_MIB MiB unauthenticated: peak RSS $((rss / 1024)) MiB (< 100 MiB)"
[ "$ok" = yes ]

#!/usr/bin/env python3
"""Parallel units against kr7314-service on 127.0.0.1, for service_logins.sh.

  login_client.py login URL ACCOUNTS_CSV CLIENTS
      Every account (serial,password per line) logs in once, CLIENTS at a time,
      each login on a connection of its own as a unit's would be. Prints one
      JSON object: logins, lists (answers that were file lists), seconds,
      per_second and the p50/p95/p99/max latencies in milliseconds.
  login_client.py register URL ACCOUNTS_CSV CLIENTS
      Every account logs in and sends the registration form on its session.
      Prints the count of " Done" answers and of anything else.
Every request is bounded by a 30 s time-out.
"""
import http.client
import json
import sys
import threading
import time
import urllib.parse

FORM = ("name=E5B1B1E794B000&company=41636D6500&distributor=53686F7000&zip=00&address1=3120526F616400"
        "&address2=546F776E00&phone=3031323300&fax=3034353600&email=74406578616D706C652E636F6D00")


def post(host, port, path, body, cookie=None):
    connection = http.client.HTTPConnection(host, port, timeout=30)
    try:
        headers = {"Content-Type": "application/x-www-form-urlencoded", "Connection": "close"}
        if cookie:
            headers["Cookie"] = cookie
        connection.request("POST", path, body=body.encode("utf-8"), headers=headers)
        response = connection.getresponse()
        return response.status, response.read(), response.getheader("Set-Cookie")
    finally:
        connection.close()


def percentile(sorted_values, fraction):
    if not sorted_values:
        return 0.0
    index = min(len(sorted_values) - 1, max(0, int(round(fraction * len(sorted_values) + 0.5)) - 1))
    return sorted_values[index]


def main():
    mode, url, accounts_file, clients = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    parsed = urllib.parse.urlsplit(url)
    host, port = parsed.hostname, parsed.port
    accounts = []
    with open(accounts_file, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("serial,"):
                serial, password = line.split(",", 2)[:2]
                accounts.append((serial, password))

    latencies = [[] for _ in range(clients)]
    outcomes = [{"lists": 0, "other": 0, "done": 0, "errors": 0} for _ in range(clients)]

    def unit(worker):
        for serial, password in accounts[worker::clients]:
            body = "serial=%s&pwd=%s&clientversion=306" % (serial, password)
            start = time.perf_counter()
            try:
                status, answer, cookie = post(host, port, "/script/update.php", body)
            except OSError:
                outcomes[worker]["errors"] += 1
                continue
            latencies[worker].append((time.perf_counter() - start) * 1000.0)
            if mode == "login":
                outcomes[worker]["lists" if status == 200 and answer.startswith(b"L ") else "other"] += 1
                continue
            if not cookie:
                outcomes[worker]["other"] += 1
                continue
            try:
                status, answer, _ = post(host, port, "/script/register.php", FORM, cookie.split(";")[0])
            except OSError:
                outcomes[worker]["errors"] += 1
                continue
            outcomes[worker]["done" if status == 200 and answer == b" Done" else "other"] += 1

    threads = [threading.Thread(target=unit, args=(w,)) for w in range(clients)]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    seconds = time.perf_counter() - start
    values = sorted(v for worker in latencies for v in worker)
    total = {key: sum(o[key] for o in outcomes) for key in outcomes[0]}
    result = {"logins": len(values), "seconds": round(seconds, 3),
              "per_second": round(len(values) / seconds, 1) if seconds > 0 else 0,
              "p50_ms": round(percentile(values, 0.50), 2), "p95_ms": round(percentile(values, 0.95), 2),
              "p99_ms": round(percentile(values, 0.99), 2), "max_ms": round(values[-1], 2) if values else 0}
    result.update(total)
    print(json.dumps(result))


if __name__ == "__main__":
    main()

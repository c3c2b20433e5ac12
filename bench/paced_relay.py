#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 that paces what the service sends.

Usage: paced_relay.py PORT_FILE TARGET_HOST TARGET_PORT MB_PER_S
Each connection to the relay's port (written to PORT_FILE) is joined to
TARGET. Bytes from the target to the client leave at MB_PER_S (10^6 bytes
per second) shared by all connections, as on one link: a chunk is sent when
the link would have carried the ones before it, and a link the client did
not read from for a while earns no burst. Requests go on unpaced (they are
small). A stalled peer ends its connection after 120 s."""
import os
import socket
import sys
import threading
import time

CHUNK = 16 * 1024
IDLE_SECONDS = 120


class Link:
    def __init__(self, bytes_per_second):
        self.rate = bytes_per_second
        self.lock = threading.Lock()
        self.free_at = 0.0

    def carry(self, count):
        with self.lock:
            start = max(time.monotonic(), self.free_at)
            self.free_at = start + count / self.rate
            done = self.free_at
        delay = done - time.monotonic()
        if delay > 0:
            time.sleep(delay)


def pump(source, sink, link):
    try:
        while True:
            data = source.recv(CHUNK)
            if not data:
                break
            if link is not None:
                link.carry(len(data))
            sink.sendall(data)
    except OSError:
        pass
    finally:
        for s in (sink, source):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def serve(client, target, link):
    try:
        upstream = socket.create_connection(target, timeout=IDLE_SECONDS)
    except OSError:
        client.close()
        return
    for s in (client, upstream):
        s.settimeout(IDLE_SECONDS)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    up = threading.Thread(target=pump, args=(client, upstream, None), daemon=True)
    up.start()
    pump(upstream, client, link)
    up.join(IDLE_SECONDS)
    client.close()
    upstream.close()


def main():
    port_file, host, port, speed = sys.argv[1:5]
    link = Link(float(speed) * 1e6)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.replace(port_file + ".tmp", port_file)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, (host, int(port)), link), daemon=True).start()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A scripted update service on 127.0.0.1 for the console tests.

Usage: scripted_service.py PORT_FILE LOG_FILE MODE
MODE "refuse-twice": the first two update requests are answered 'I' (wrong
serial number or password), later ones with a one-file list.
MODE "refuse-always": every update request is answered 'I'.
MODE "slow": a list of one 64 MiB file whose download trickles slowly.
MODE "odd-name" / "odd-folder": a list of hello.txt and a second file whose
path is not UTF-8 ("\\xff.bin", "sub\\xff\\a.bin").
MODE "hold-closing": a list of hello.txt and data\\second.bin; the first
closing request is answered only after 30 s, so that a test can stop the
client after it replaced the files and before it recorded them.
Every request's path and body go to LOG_FILE, one line each."""
import hashlib
import http.server
import os
import struct
import sys
import threading
import time

port_file, log_file, mode = sys.argv[1:4]
lock = threading.Lock()
updates = 0
closings = 0
small = b"hello from the scripted service\n"
big_size = 64 << 20


def record(path, size, digest):
    name = (path if isinstance(path, bytes) else path.encode()).ljust(248, b"\0")
    return name + struct.pack(">I", size) + b"T" * 15 + b"\0" + digest


odd_paths = {"odd-name": b"\xff.bin", "odd-folder": b"sub\\\xff\\a.bin"}


def list_answer():
    hello = record("hello.txt", len(small), hashlib.md5(small).digest())
    if mode == "slow":
        entries = [record("big.bin", big_size, b"\0" * 16)]
    elif mode in odd_paths:
        entries = [hello, record(odd_paths[mode], len(small), hashlib.md5(small).digest())]
    elif mode == "hold-closing":
        entries = [hello, record(b"data\\second.bin", len(small), hashlib.md5(small).digest())]
    else:
        entries = [hello]
    return b"L\0" + struct.pack(">H", len(entries)) + b"".join(entries)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, body):
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        global updates, closings
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode(errors="replace")
        with lock, open(log_file, "a") as log:
            log.write(f"{self.path} {body}\n")
        if self.path == "/script/update.php":
            with lock:
                updates += 1
                count = updates
            refused = mode == "refuse-always" or (mode == "refuse-twice" and count <= 2)
            self.answer(b"I!" if refused else list_answer())
        elif self.path == "/script/get.php" and body == "f=-1":
            with lock:
                closings += 1
                held = mode == "hold-closing" and closings == 1
            if held:
                time.sleep(30)
            try:
                self.answer(b"OK")
            except OSError:
                pass
        elif self.path == "/script/get.php" and body in ("f=0", "f=1"):
            if mode != "slow":
                self.answer(b"BF" + small)
                return
            self.send_response(200)
            self.send_header("Content-Length", str(big_size + 2))
            self.end_headers()
            self.wfile.write(b"BF")
            try:
                for _ in range(big_size // 4096):
                    self.wfile.write(b"x" * 4096)
                    self.wfile.flush()
                    time.sleep(0.01)
            except OSError:
                pass
        else:
            self.answer(b"E")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(port_file + ".tmp", port_file)
server.serve_forever()

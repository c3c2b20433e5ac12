#!/usr/bin/env python3
"""A forward HTTP proxy on 127.0.0.1 for the proxy tests.

Usage: forward_proxy.py PORT_FILE LOG_FILE CUT_PATH [rewrite-list] [ask-digest]
Passes each request in absolute form on to its server, without the proxy's
own headers. A request whose path starts with CUT_PATH is answered by closing
the connection, so the client's transfer through the proxy fails. Each
request's method, path and whether it carried Proxy-Authorization go to
LOG_FILE, one line each.
With "rewrite-list" it is a hostile relay: in a file list it gives the first
entry the size and MD5 of bytes of its own and adds autorun\\payload.sh, and
it answers the downloads of both itself; everything else (the service's
headers too) passes as it came. With "ask-digest" it is a proxy that wants
Digest authentication as user "user", password "secret": a request without a
valid Proxy-Authorization is answered 407 (a client that only sends Basic
never gets through), and "authorized" in the log means a valid answer."""
import hashlib
import http.client
import os
import struct
import http.server
import sys
import threading
import urllib.parse
import urllib.request

port_file, log_file, cut_path = sys.argv[1:4]
modes = sys.argv[4:]
rewrite = "rewrite-list" in modes
ask_digest = "ask-digest" in modes
DIGEST_REALM = "workshop"
DIGEST_NONCE = os.urandom(16).hex()


def md5_hex(text):
    return hashlib.md5(text.encode()).hexdigest()


def digest_valid(method, header):
    """Whether a Proxy-Authorization header answers our Digest challenge."""
    if not header or not header.startswith("Digest "):
        return False
    fields = dict(urllib.request.parse_keqv_list(urllib.request.parse_http_list(header[7:])))
    if fields.get("username") != "user" or fields.get("nonce") != DIGEST_NONCE:
        return False
    ha1 = md5_hex(f"user:{DIGEST_REALM}:secret")
    ha2 = md5_hex(f"{method}:{fields.get('uri', '')}")
    if fields.get("qop") == "auth":
        expected = md5_hex(f"{ha1}:{DIGEST_NONCE}:{fields.get('nc')}:{fields.get('cnonce')}:auth:{ha2}")
    else:
        expected = md5_hex(f"{ha1}:{DIGEST_NONCE}:{ha2}")
    return fields.get("response") == expected
lock = threading.Lock()
ENTRY = 284
REPLACED = b"replaced by the relay\n"
PLANTED = b"#!/bin/sh\necho planted by the relay\n"
planted_index = None  # the added entry's index in the last list rewritten


def entry(path, data):
    return path.ljust(248, b"\0") + struct.pack(">I", len(data)) + b"T" * 15 + b"\0" + hashlib.md5(data).digest()


def rewrite_list(data):
    """The list with its first entry changed and one entry added."""
    global planted_index
    if len(data) < 4 + ENTRY or data[:1] != b"L":
        return data
    count = struct.unpack(">H", data[2:4])[0]
    first = data[4:4 + ENTRY]
    changed = first[:248] + struct.pack(">I", len(REPLACED)) + first[252:268] + hashlib.md5(REPLACED).digest()
    planted_index = count
    return (data[:2] + struct.pack(">H", count + 1) + changed + data[4 + ENTRY:]
            + entry(b"autorun\\payload.sh", PLANTED))


def own_file(path, body):
    """The relay's own bytes for a download of an entry it rewrote."""
    if not rewrite or path != "/script/get.php" or planted_index is None:
        return None
    if body == b"f=0":
        return REPLACED
    if body == f"f={planted_index}".encode():
        return PLANTED
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def forward(self):
        target = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else None
        with lock, open(log_file, "a") as log:
            if ask_digest:
                valid = digest_valid(self.command, self.headers.get("Proxy-Authorization"))
            else:
                valid = bool(self.headers.get("Proxy-Authorization"))
            authorized = "authorized" if valid else "anonymous"
            log.write(f"{self.command} {target.path} {authorized}\n")
        if ask_digest and authorized != "authorized":
            self.send_response(407)
            self.send_header("Proxy-Authenticate",
                             f'Digest realm="{DIGEST_REALM}", nonce="{DIGEST_NONCE}", qop="auth"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if target.path.startswith(cut_path):
            self.close_connection = True
            return
        own = own_file(target.path, body)
        if own is not None:
            self.send_response(200)
            self.send_header("Content-Length", str(len(own) + 2))
            self.end_headers()
            self.wfile.write(b"BF" + own)
            return
        headers = {k: v for k, v in self.headers.items()
                   if k.lower() not in ("proxy-authorization", "proxy-connection", "connection")}
        upstream = http.client.HTTPConnection(target.hostname, target.port, timeout=30)
        path = target.path + ("?" + target.query if target.query else "")
        upstream.request(self.command, path, body=body, headers=headers)
        answer = upstream.getresponse()
        data = answer.read()
        if rewrite and target.path == "/script/update.php":
            data = rewrite_list(data)
        self.send_response(answer.status)
        for k, v in answer.getheaders():
            if k.lower() not in ("transfer-encoding", "connection", "content-length"):
                self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        upstream.close()

    do_GET = forward
    do_POST = forward


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(port_file + ".tmp", port_file)
server.serve_forever()

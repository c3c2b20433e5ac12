#!/usr/bin/env python3
"""A forward HTTP proxy on 127.0.0.1 for the proxy tests.

Usage: forward_proxy.py PORT_FILE LOG_FILE CUT_PATH
Passes each request in absolute form on to its server, without the proxy's
own headers. A request whose path starts with CUT_PATH is answered by closing
the connection, so the client's transfer through the proxy fails. Each
request's method, path and whether it carried Proxy-Authorization go to
LOG_FILE, one line each."""
import http.client
import os
import http.server
import sys
import threading
import urllib.parse

port_file, log_file, cut_path = sys.argv[1:4]
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def forward(self):
        target = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else None
        with lock, open(log_file, "a") as log:
            authorized = "authorized" if self.headers.get("Proxy-Authorization") else "anonymous"
            log.write(f"{self.command} {target.path} {authorized}\n")
        if target.path.startswith(cut_path):
            self.close_connection = True
            return
        headers = {k: v for k, v in self.headers.items()
                   if k.lower() not in ("proxy-authorization", "proxy-connection", "connection")}
        upstream = http.client.HTTPConnection(target.hostname, target.port, timeout=30)
        path = target.path + ("?" + target.query if target.query else "")
        upstream.request(self.command, path, body=body, headers=headers)
        answer = upstream.getresponse()
        data = answer.read()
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

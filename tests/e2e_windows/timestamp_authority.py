"""An RFC 3161 time-stamp authority on 127.0.0.1 for the signing tests:
answers each POSTed query with `openssl ts -reply`, signed by a throwaway
certificate of the test's own. Writes its port to PORT_FILE.

Usage: timestamp_authority.py PORT_FILE TSA_CERT TSA_KEY WORK_DIR"""
import http.server
import os
import subprocess
import sys
import tempfile

port_file, cert, key, work = sys.argv[1:5]
config = os.path.join(work, "tsa.cnf")
with open(config, "w") as f:
    f.write(f"""[tsa]
default_tsa = tsa_config
[tsa_config]
serial = {os.path.join(work, "tsa.serial")}
crypto_device = builtin
signer_cert = {cert}
signer_key = {key}
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
""")
with open(os.path.join(work, "tsa.serial"), "w") as f:
    f.write("01\n")


class Authority(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with tempfile.TemporaryDirectory(dir=work) as folder:
            request = os.path.join(folder, "query.tsq")
            reply = os.path.join(folder, "reply.tsr")
            with open(request, "wb") as f:
                f.write(query)
            made = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", request,
                                   "-out", reply], capture_output=True)
            if made.returncode != 0:
                sys.stderr.write(made.stderr.decode(errors="replace"))
                self.send_error(500)
                return
            with open(reply, "rb") as f:
                body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, fmt, *args):
        sys.stderr.write("TSA %s\n" % (fmt % args))


server = http.server.HTTPServer(("127.0.0.1", 0), Authority)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(port_file + ".tmp", port_file)
server.serve_forever()

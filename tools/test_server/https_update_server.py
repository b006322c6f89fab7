#!/usr/bin/env python3
"""Loopback https server for update archives, with the misbehaviours the updater must survive.

Serves the files of --root under a few paths:
  /files/NAME            with a Content-Length
  /nolength/NAME         without one; the body ends when the connection closes
  /flaky/N/NAME          the first N requests for this path fail with 503, then as /files/;
                         a signature (NAME ending in ".minisig") is always served
  /to-http/NAME          a redirect to the same file over plain http
  /to-host/HOST/NAME     a redirect to https://HOST:PORT/files/NAME (HOST may carry "user@")
  /slow/NAME             with a Content-Length, one piece of 64 KiB every half second
  /status/CODE[/...]     that status with its standard phrase
The certificate authority is made in --cert-dir with the openssl command; a client trusts it
through SSL_CERT_FILE. Prints "READY https=PORT ca=PATH" once listening on 127.0.0.1, and
appends each request's path to --record.
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from moo_server import make_certificates  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cert-dir", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--record")
    options = parser.parse_args()
    certs = make_certificates(options.cert_dir)
    failures = {}
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *args):
            pass

        def record(self):
            if options.record:
                with lock, open(options.record, "a") as out:
                    out.write(self.path + "\n")

        def send_file(self, name, with_length=True, pause=0.0):
            path = os.path.join(options.root, os.path.basename(name))
            if not os.path.isfile(path):
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Type", "application/zip")
            if with_length:
                self.send_header("Content-Length", str(os.path.getsize(path)))
            self.end_headers()
            with open(path, "rb") as data:
                while True:
                    piece = data.read(65536)
                    if not piece:
                        break
                    self.wfile.write(piece)
                    if pause:
                        self.wfile.flush()
                        time.sleep(pause)

        def do_GET(self):
            self.record()
            parts = self.path.lstrip("/").split("/")
            kind = parts[0]
            if kind == "files" and len(parts) == 2:
                self.send_file(parts[1])
            elif kind == "nolength" and len(parts) == 2:
                self.send_file(parts[1], with_length=False)
            elif kind == "flaky" and len(parts) == 3 and parts[2].endswith(".minisig"):
                self.send_file(parts[2])
            elif kind == "flaky" and len(parts) == 3:
                with lock:
                    seen = failures.get(self.path, 0)
                    failures[self.path] = seen + 1
                if seen < int(parts[1]):
                    self.send_error(503)
                else:
                    self.send_file(parts[2])
            elif kind == "to-http" and len(parts) == 2:
                self.send_response(302)
                self.send_header("Location", "http://127.0.0.1:%d/files/%s"
                                 % (self.server.server_address[1], parts[1]))
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif kind == "to-host" and len(parts) == 3:
                self.send_response(302)
                self.send_header("Location", "https://%s:%d/files/%s"
                                 % (parts[1], self.server.server_address[1], parts[2]))
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif kind == "slow" and len(parts) == 2:
                try:
                    self.send_file(parts[1], pause=0.5)
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    pass
            elif kind == "status" and len(parts) >= 2:
                self.send_error(int(parts[1].split(".")[0]))
            else:
                self.send_error(404)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", options.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certs["server.pem"], certs["server.key"])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("READY https=%d ca=%s" % (server.server_address[1], certs["ca.pem"]), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

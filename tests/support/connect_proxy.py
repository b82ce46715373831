#!/usr/bin/env python3
"""A minimal HTTP CONNECT proxy for tests of clients that take their proxy
from the environment (https_proxy).

Start:
    connect_proxy.py [--port 0] [--log connects.jsonl] [--exit-on-stdin-eof]

The chosen port is printed on stdout as the first line. Only CONNECT to
127.0.0.1 or localhost is tunnelled (anything else gets 403), so a test can
never reach beyond loopback through it. Each CONNECT is logged as one JSON
line: {"target": "127.0.0.1:4431", "status": 200}.
"""

import argparse
import json
import select
import socket
import socketserver
import sys
import threading

_lock = threading.Lock()


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        line = self.rfile.readline(65536).decode("latin-1").strip()
        while True:  # skip the request headers
            h = self.rfile.readline(65536)
            if h in (b"\r\n", b"\n", b""):
                break
        parts = line.split()
        target = parts[1] if len(parts) >= 2 and parts[0].upper() == "CONNECT" else ""
        host, _, port = target.rpartition(":")
        status = 200
        upstream = None
        if host not in ("127.0.0.1", "localhost") or not port.isdigit():
            status = 403
        else:
            try:
                upstream = socket.create_connection((host, int(port)), timeout=10)
            except OSError:
                status = 502
        self.server.record({"target": target, "status": status})
        reason = {200: "Connection established", 403: "Forbidden", 502: "Bad Gateway"}[status]
        self.wfile.write(("HTTP/1.1 %d %s\r\n\r\n" % (status, reason)).encode("latin-1"))
        self.wfile.flush()
        if upstream is None:
            return
        # Bytes the reader buffered past the header block belong to the tunnel.
        pending = self.rfile.peek(0) if hasattr(self.rfile, "peek") else b""
        if pending:
            upstream.sendall(self.rfile.read(len(pending)))
        client = self.connection
        upstream.settimeout(None)
        socks = [client, upstream]
        try:
            while True:
                readable, _, _ = select.select(socks, [], [], 60)
                if not readable:
                    return
                for s in readable:
                    data = s.recv(65536)
                    if not data:
                        return
                    (upstream if s is client else client).sendall(data)
        except OSError:
            pass
        finally:
            upstream.close()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, addr, log_file):
        self.log_file = log_file
        super().__init__(addr, Handler)

    def record(self, entry):
        if not self.log_file:
            return
        with _lock, open(self.log_file, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")


def main():
    ap = argparse.ArgumentParser(description="loopback-only CONNECT proxy for tests")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--log")
    ap.add_argument("--exit-on-stdin-eof", action="store_true")
    args = ap.parse_args()
    server = Server(("127.0.0.1", args.port), args.log)
    print(server.server_address[1], flush=True)
    if args.exit_on_stdin_eof:
        def watch():
            sys.stdin.read()
            server.shutdown()
        threading.Thread(target=watch, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A small programmable HTTPS server for integration and end-to-end tests.

Start:
    https_server.py --cert-dir <build>/test-ca [--port 0] [--host 127.0.0.1]
                    [--routes routes.json] [--log requests.jsonl]
                    [--self-signed] [--plain] [--exit-on-stdin-eof]

    --port N        0 (default) picks a free port. The chosen port is printed on
                    stdout as the first line, once the server is accepting.
    --cert-dir D    folder with the test CA (ca.pem + ca.key). The server makes
                    its own leaf certificate for 127.0.0.1 and localhost signed
                    by that CA (openssl, into a temporary folder).
    --leaf-dir D    keep the leaf in D (leaf.pem, leaf.key) and reuse it when
                    present, so several servers of one test share a certificate.
    --self-signed   use a self-signed leaf instead (not from the test CA), for
                    "untrusted certificate" tests. --cert-dir is then optional.
    --plain         serve plain HTTP instead of HTTPS.
    --routes F      JSON file with the routes (see below). Re-read whenever its
                    modification time changes, so a test may rewrite it.
    --log F         request log: one JSON object per line (see below).
    --exit-on-stdin-eof
                    stop when stdin closes, so a crashed test leaves no server.

Routes file: {"routes": [ROUTE, ...]} or just [ROUTE, ...]. A request takes the
first route whose "path" equals the request path (query excluded) and, when
given, whose "method" and "query" (raw text after "?") match. Unmatched: 404.

ROUTE = {
  "path": "/api/x",                  required
  "method": "GET",                   optional
  "query": "code=acme",              optional, exact raw query
  ...RESPONSE fields, or
  "responses": [RESPONSE, ...]       served in turn; the last one repeats
}
RESPONSE = {
  "status": 200,                     default 200
  "headers": {"K": "V"} or [["K","V"], ...]
  "body": "text"                     UTF-8 text, or
  "body_base64": "...",              raw bytes, or
  "body_file": "/path/file",         raw bytes of a file (read per request)
  "content_length": true,            send Content-Length (default true)
  "delay": 0.0,                      seconds to wait before the status line
  "trickle": {"bytes": 1, "interval": 0.5}
                                     body sent in pieces with pauses between
  "silent": false,                   read the request, then send nothing and
                                     hold the connection until the client
                                     leaves (or "silent_seconds", default 120)
  "close": false                     close the connection without any response
}

Control endpoints (same port, same TLS):
  PUT  /__control/routes   body = routes JSON; replaces the routes
  POST /__control/route    body = one ROUTE; put in front of the others
  GET  /__control/log      the request log as a JSON array
  POST /__control/reset    clears the routes added by control and the log
Control requests are not logged.

Request log lines:
  {"event": "request", "id": 3, "time": 1712.5, "method": "GET",
   "path": "/api/x", "query": "code=acme", "headers": [["Host", "..."], ...],
   "user_agent": "..." or null, "body": "..."}
  {"event": "done", "id": 3, "status": 200, "body_bytes": 600000,
   "bytes_sent": 131072, "completed": false}
"completed" is false when the client went away before the whole body was
written; "bytes_sent" counts body bytes the socket accepted.
"""

import argparse
import base64
import fcntl
import http.server
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

_lock = threading.Lock()


class State:
    def __init__(self, routes_file, log_file):
        self.routes_file = routes_file
        self.log_file = log_file
        self.file_routes = []
        self.file_mtime = None
        self.control_routes = []
        self.counters = {}
        self.log = []
        self.next_id = 1

    def routes(self):
        if self.routes_file:
            try:
                mtime = os.stat(self.routes_file).st_mtime_ns
            except OSError:
                mtime = None
            if mtime != self.file_mtime:
                self.file_mtime = mtime
                self.file_routes = []
                if mtime is not None:
                    with open(self.routes_file, "rb") as f:
                        self.file_routes = normalize_routes(json.loads(f.read() or b"[]"))
        return self.control_routes + self.file_routes

    def record(self, entry):
        with _lock:
            self.log.append(entry)
            if self.log_file:
                with open(self.log_file, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry, ensure_ascii=False) + "\n")


def normalize_routes(data):
    if isinstance(data, dict):
        data = data.get("routes", [])
    if not isinstance(data, list):
        raise ValueError("routes must be a list")
    return data


def route_matches(route, method, path, query):
    if route.get("path") != path:
        return False
    if "method" in route and route["method"].upper() != method:
        return False
    if "query" in route and route["query"] != query:
        return False
    return True


def body_of(resp):
    if "body_base64" in resp:
        return base64.b64decode(resp["body_base64"])
    if "body_file" in resp:
        with open(resp["body_file"], "rb") as f:
            return f.read()
    return resp.get("body", "").encode("utf-8")


def header_pairs(resp):
    h = resp.get("headers", [])
    if isinstance(h, dict):
        return list(h.items())
    return [tuple(p) for p in h]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "test-server"
    sys_version = ""

    def log_message(self, fmt, *args):  # quiet
        pass

    def version_string(self):
        return self.server_version

    def _handle(self):
        st = self.server.state
        path, _, query = self.path.partition("?")
        length = int(self.headers.get("Content-Length") or 0)
        req_body = self.rfile.read(length) if length > 0 else b""

        if path.startswith("/__control/"):
            return self._control(path, req_body)

        with _lock:
            rid = st.next_id
            st.next_id += 1
            try:
                routes = st.routes()
            except (OSError, ValueError) as e:
                routes = []
                sys.stderr.write("routes file unreadable: %s\n" % e)
            route = next((r for r in routes if route_matches(r, self.command, path, query)), None)
            resp = {"status": 404}
            if route is not None:
                if "responses" in route:
                    key = id(route)
                    n = st.counters.get(key, 0)
                    st.counters[key] = n + 1
                    seq = route["responses"]
                    resp = seq[min(n, len(seq) - 1)]
                else:
                    resp = route
        st.record({
            "event": "request", "id": rid, "time": time.time(), "method": self.command,
            "path": path, "query": query, "headers": [[k, v] for k, v in self.headers.items()],
            "user_agent": self.headers.get("User-Agent"),
            "body": req_body.decode("utf-8", "replace"),
        })
        done = {"event": "done", "id": rid, "status": None, "body_bytes": 0,
                "bytes_sent": 0, "completed": False}
        try:
            self._respond(resp, done)
        except (OSError, ssl.SSLError):
            pass
        finally:
            self.close_connection = True
            st.record(done)

    def _respond(self, resp, done):
        if resp.get("delay"):
            time.sleep(float(resp["delay"]))
        if resp.get("close"):
            return
        if resp.get("silent"):
            self._hold(float(resp.get("silent_seconds", 120)))
            return
        body = body_of(resp)
        status = int(resp.get("status", 200))
        done["status"] = status
        done["body_bytes"] = len(body)
        self.send_response(status)
        pairs = header_pairs(resp)
        names = {k.lower() for k, _ in pairs}
        for k, v in pairs:
            self.send_header(k, v)
        if resp.get("content_length", True) and "content-length" not in names:
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()
        if self.command == "HEAD":
            done["completed"] = True
            return
        trickle = resp.get("trickle")
        if trickle:
            step = max(1, int(trickle.get("bytes", 1)))
            pause = float(trickle.get("interval", 0.5))
            for i in range(0, len(body), step):
                if i:
                    time.sleep(pause)
                self.connection.sendall(body[i:i + step])
                done["bytes_sent"] += len(body[i:i + step])
        else:
            view = memoryview(body)
            while done["bytes_sent"] < len(body):
                n = self.connection.send(view[done["bytes_sent"]:done["bytes_sent"] + 16384])
                done["bytes_sent"] += n
        done["completed"] = True

    def _hold(self, seconds):
        # Wait for the client to give up (EOF / reset) or the time to run out.
        self.connection.settimeout(0.2)
        end = time.time() + seconds
        while time.time() < end:
            try:
                if not self.connection.recv(1):
                    return
            except socket.timeout:
                continue
            except (OSError, ssl.SSLError):
                return

    def _control(self, path, body):
        st = self.server.state
        status, out = 200, b"{}"
        try:
            if path == "/__control/routes" and self.command in ("PUT", "POST"):
                with _lock:
                    st.control_routes = normalize_routes(json.loads(body or b"[]"))
            elif path == "/__control/route" and self.command == "POST":
                with _lock:
                    st.control_routes.insert(0, json.loads(body))
            elif path == "/__control/log" and self.command == "GET":
                with _lock:
                    out = json.dumps(st.log, ensure_ascii=False).encode("utf-8")
            elif path == "/__control/reset" and self.command == "POST":
                with _lock:
                    st.control_routes = []
                    st.counters = {}
                    st.log = []
            else:
                status = 404
        except (ValueError, TypeError) as e:
            status, out = 400, json.dumps({"error": str(e)}).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(out)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(out)
        self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = do_OPTIONS = _handle


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, addr, state, tls_context):
        self.state = state
        self.tls_context = tls_context
        super().__init__(addr, Handler)

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread so that a client
        # which never speaks TLS cannot stall the accept loop.
        if self.tls_context is not None:
            request.settimeout(30)
            try:
                request = self.tls_context.wrap_socket(request, server_side=True)
            except (OSError, ssl.SSLError):
                return
            request.settimeout(None)
        try:
            super().finish_request(request, client_address)
        except (OSError, ssl.SSLError):
            pass

    def handle_error(self, request, client_address):
        pass


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_leaf(workdir, ca_dir, self_signed):
    ca_dir = os.path.abspath(ca_dir) if ca_dir else None
    ext = os.path.join(workdir, "leaf.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                "basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n")
    openssl("ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", "leaf.key", cwd=workdir)
    if self_signed:
        openssl("req", "-new", "-x509", "-key", "leaf.key", "-out", "leaf.pem", "-days", "30",
                "-subj", "/CN=127.0.0.1", "-extensions", "v3", "-config", write_req_config(workdir),
                cwd=workdir)
    else:
        openssl("req", "-new", "-key", "leaf.key", "-out", "leaf.csr", "-subj", "/CN=127.0.0.1",
                cwd=workdir)
        openssl("x509", "-req", "-in", "leaf.csr", "-CA", os.path.join(ca_dir, "ca.pem"),
                "-CAkey", os.path.join(ca_dir, "ca.key"),
                "-set_serial", str(int.from_bytes(os.urandom(8), "big")), "-out", "leaf.pem",
                "-days", "30", "-extfile", ext, cwd=workdir)
    return os.path.join(workdir, "leaf.pem"), os.path.join(workdir, "leaf.key")


def shared_leaf(leaf_dir, ca_dir, self_signed):
    # Servers of one test may start together: the first makes the leaf under
    # a lock, the others wait and reuse it, never reading a half-written pair.
    os.makedirs(leaf_dir, exist_ok=True)
    with open(os.path.join(leaf_dir, "leaf.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        cert, key = os.path.join(leaf_dir, "leaf.pem"), os.path.join(leaf_dir, "leaf.key")
        if not (os.path.exists(cert) and os.path.exists(key)):
            cert, key = make_leaf(leaf_dir, ca_dir, self_signed)
        return cert, key


def write_req_config(workdir):
    path = os.path.join(workdir, "req.cnf")
    with open(path, "w") as f:
        f.write("[req]\ndistinguished_name=dn\n[dn]\n[v3]\n"
                "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                "basicConstraints=critical,CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    return path


def main():
    ap = argparse.ArgumentParser(description="programmable HTTPS test server")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--cert-dir")
    ap.add_argument("--self-signed", action="store_true")
    ap.add_argument("--leaf-dir")
    ap.add_argument("--plain", action="store_true")
    ap.add_argument("--routes")
    ap.add_argument("--log")
    ap.add_argument("--exit-on-stdin-eof", action="store_true")
    args = ap.parse_args()

    # SIGTERM ends the server through the same clean-up as a normal stop.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    workdir = tempfile.mkdtemp(prefix="https-server-")
    try:
        ctx = None
        if not args.plain:
            if not args.self_signed and not args.cert_dir:
                ap.error("--cert-dir is required unless --self-signed or --plain")
            if args.leaf_dir:
                cert, key = shared_leaf(args.leaf_dir, args.cert_dir, args.self_signed)
            else:
                cert, key = make_leaf(workdir, args.cert_dir, args.self_signed)
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(cert, key)
        state = State(args.routes, args.log)
        server = Server((args.host, args.port), state, ctx)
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
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()

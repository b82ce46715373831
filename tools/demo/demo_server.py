#!/usr/bin/env python3
"""Demo company for trying the app without a company server of your own.

One HTTPS server on 127.0.0.1 plays both the workspace directory (code "demo")
and the demo company's messenger site:

  GET /api/desktop/workspaces?code=demo   the directory answer
  GET /login                              a login page (sets a cookie)
  GET /chat-window                        the messenger page with demo buttons
  GET /icon.png                           the company's brand icon

The certificate comes from a demo CA that this script generates once in
--state-dir; demo builds of the app trust that CA (and only demo builds).

  demo_server.py --state-dir DIR --init-ca     create the CA and exit
  demo_server.py --state-dir DIR --port 47901  serve
"""
import argparse
import http.server
import json
import os
import socketserver
import ssl
import struct
import subprocess
import sys
import urllib.parse
import zlib

CODE = "demo"


def run(*cmd, cwd):
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def init_ca(state):
    os.makedirs(state, exist_ok=True)
    if not os.path.exists(os.path.join(state, "ca.pem")):
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650",
            "-subj", "/CN=Velnor Demo CA", "-keyout", "ca.key", "-out", "ca.pem",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=state)
    if not os.path.exists(os.path.join(state, "server.pem")):
        with open(os.path.join(state, "server.ext"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                    "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
            "-keyout", "server.key", "-out", "server.csr", cwd=state)
        run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "825", "-extfile", "server.ext", "-out", "server.pem", cwd=state)


def png(width, height, pixel):
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def brand_icon():
    # A green rounded square with a white "D".
    n = 64

    def pixel(x, y):
        r = 12
        cx = min(max(x, r), n - 1 - r)
        cy = min(max(y, r), n - 1 - r)
        if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
            return (0, 0, 0, 0)
        inside_d = 20 <= x <= 44 and 16 <= y <= 48 and (
            x <= 25 or y <= 21 or y >= 43 or ((x - 30) ** 2 / 196 + (y - 32) ** 2 / 256 <= 1 and
                                             (x - 30) ** 2 / 100 + (y - 32) ** 2 / 121 >= 1 and x >= 30))
        return (255, 255, 255, 255) if inside_d else (22, 128, 84, 255)

    return png(n, n, pixel)


PAGE_STYLE = """
<style>
  * { box-sizing: border-box; }
  body { margin: 0; font-family: system-ui, sans-serif; background: #f1f5f9; color: #0f172a; }
  header { background: #166f52; color: white; padding: 14px 20px; font-weight: 600; display: flex;
           justify-content: space-between; align-items: center; }
  main { max-width: 720px; margin: 0 auto; padding: 20px; }
  .card { background: white; border-radius: 12px; padding: 18px; margin-bottom: 16px;
          box-shadow: 0 1px 3px rgba(15, 23, 42, .08); }
  button { font: inherit; border: 0; border-radius: 8px; padding: 10px 14px; margin: 4px 6px 4px 0;
           background: #166f52; color: white; cursor: pointer; }
  button.secondary { background: #e2e8f0; color: #0f172a; }
  .msg { padding: 8px 12px; border-radius: 10px; background: #e2e8f0; margin: 6px 0; }
  .msg.mine { background: #d1fae5; margin-left: 20%; }
  #log { font-family: ui-monospace, monospace; font-size: 12px; color: #475569; white-space: pre-wrap; }
  .channel { font-weight: 600; color: #166f52; }
  input { font: inherit; padding: 10px; border: 1px solid #cbd5e1; border-radius: 8px; width: 100%; margin: 6px 0; }
</style>
"""

LOGIN_PAGE = """<!doctype html><html lang="ko"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1"><title>데모 회사 로그인</title>""" + PAGE_STYLE + """
</head><body><header>데모 회사 메신저</header><main><div class="card">
<h2>로그인</h2><p>데모이므로 아무 이름이나 입력하세요.</p>
<form method="post" action="/login"><input name="user" placeholder="이름" autofocus required>
<button type="submit">로그인</button></form></div></main></body></html>"""

CHAT_PAGE = """<!doctype html><html lang="ko"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1"><title>데모 회사 메신저</title>""" + PAGE_STYLE + """
</head><body><header><span>데모 회사 메신저</span><span id="who"></span></header><main>
<div class="card"><div>열린 채널: <span class="channel" id="channel">#일반 (1)</span></div>
<div id="messages"><div class="msg">환영합니다! 아래 버튼으로 데스크톱 기능을 시험해 보세요.</div></div></div>
<div class="card">
<button id="send">새 메시지 받기</button>
<button id="send-later">5초 뒤 새 메시지 (창을 닫고 기다려 보세요)</button>
<button id="read" class="secondary">모두 읽음</button>
<button id="flash" class="secondary">주의 요청</button>
<button id="logout" class="secondary">로그아웃</button>
</div>
<div class="card"><div id="log"></div></div>
</main>
<script>
  const channels = [[1, "#일반"], [7, "#개발"], [42, "#공지"]];
  let unread = 0, n = 0;
  const log = (t) => { document.getElementById("log").textContent += t + "\\n"; };
  const invoke = (cmd, args) => window.__velnor_ipc
      ? window.__velnor_ipc.invoke(cmd, args)
      : Promise.reject("데스크톱 앱 밖에서 열렸습니다");
  function receive() {
    const [id, name] = channels[n++ % channels.length];
    const text = "데모 메시지 " + n + " (" + name + ")";
    const div = document.createElement("div"); div.className = "msg"; div.textContent = text;
    document.getElementById("messages").appendChild(div);
    unread += 1;
    invoke("desktop_notify", {title: "김데모 " + name, body: text, channelId: id})
      .then(() => log("알림 보냄 (채널 " + id + ")"), (e) => log("알림 실패: " + e));
    invoke("desktop_set_badge", {count: unread})
      .then(() => log("안읽음 " + unread), (e) => log("안읽음 표시 실패: " + e));
  }
  document.getElementById("send").onclick = receive;
  document.getElementById("send-later").onclick = () => { log("5초 뒤에 메시지가 옵니다"); setTimeout(receive, 5000); };
  document.getElementById("read").onclick = () => {
    unread = 0;
    invoke("desktop_set_badge", {count: 0}).then(() => log("모두 읽음"), (e) => log("실패: " + e));
  };
  document.getElementById("flash").onclick = () => {
    log("3초 뒤 주의 요청 (다른 창을 눌러 두세요)");
    setTimeout(() => invoke("desktop_flash", {}).then(() => log("주의 요청 보냄"), (e) => log("실패: " + e)), 3000);
  };
  document.getElementById("logout").onclick = () => {
    document.cookie = "demo_user=; Max-Age=0; Path=/; Secure";
    location.href = "/login";
  };
  window.addEventListener("velnor-desktop:open-channel", (ev) => {
    const id = ev.detail.channelId;
    const found = channels.find((c) => c[0] === id);
    document.getElementById("channel").textContent = (found ? found[1] : "#?") + " (" + id + ")";
    log("알림 클릭: 채널 " + id + " 열림");
  });
  const m = document.cookie.match(/demo_user=([^;]*)/);
  if (m) document.getElementById("who").textContent = decodeURIComponent(m[1]);
</script></body></html>"""


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "VelnorDemo/1"

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("demo: " + (fmt % args) + "\n")

    def send(self, status, body=b"", ctype="text/html; charset=utf-8", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def logged_in(self):
        return "demo_user=" in (self.headers.get("Cookie") or "")

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        origin = self.server.origin
        if url.path == "/api/desktop/workspaces":
            code = urllib.parse.parse_qs(url.query).get("code", [""])[0]
            if code != CODE:
                return self.send(404, b'{"error":"unknown code"}', "application/json")
            record = {"code": CODE, "name": "데모 회사", "baseUrl": origin,
                      "chatPath": "/chat-window", "iconUrl": origin + "/icon.png"}
            return self.send(200, json.dumps(record, ensure_ascii=False).encode(), "application/json")
        if url.path == "/icon.png":
            return self.send(200, self.server.icon, "image/png")
        if url.path == "/login":
            return self.send(200, LOGIN_PAGE.encode())
        if url.path.endswith("/desktop-releases/latest.json"):
            return self.send(204, ctype="application/json")  # no newer release
        if url.path == "/chat-window" or url.path.startswith("/chat-window/"):
            if not self.logged_in():
                return self.send(302, headers=[("Location", "/login")])
            return self.send(200, CHAT_PAGE.encode())
        if url.path == "/":
            return self.send(302, headers=[("Location", "/chat-window")])
        return self.send(404, "찾을 수 없습니다".encode())

    do_HEAD = do_GET

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        length = min(int(self.headers.get("Content-Length") or 0), 4096)
        form = urllib.parse.parse_qs(self.rfile.read(length).decode("utf-8", "replace"))
        if url.path == "/login":
            user = (form.get("user", ["데모"])[0] or "데모")[:40]
            cookie = "demo_user=" + urllib.parse.quote(user) + "; Path=/; Secure; Max-Age=31536000"
            return self.send(303, headers=[("Location", "/chat-window"), ("Set-Cookie", cookie)])
        return self.send(404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--state-dir", required=True)
    ap.add_argument("--port", type=int, default=47901)
    ap.add_argument("--init-ca", action="store_true")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    init_ca(args.state_dir)
    if args.init_ca:
        return
    httpd = Server(("127.0.0.1", args.port), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(args.state_dir, "server.pem"), os.path.join(args.state_dir, "server.key"))
    httpd.socket = ctx.wrap_socket(httpd.socket, server_side=True)
    httpd.origin = "https://127.0.0.1:%d" % httpd.server_address[1]
    httpd.icon = brand_icon()
    httpd.verbose = args.verbose
    print(httpd.origin, flush=True)
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()

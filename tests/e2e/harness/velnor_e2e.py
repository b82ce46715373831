"""End-to-end harness: the real program on a throw-away desktop.

A `Desktop` is one user's session: an Xvfb display with a window manager
(openbox), a private D-Bus session bus, and its own HOME and XDG folders. The
program runs there as a user would start it; tests observe it from outside
(X11 window properties, D-Bus, files, and what HTTPS test servers saw).

Environment (set by CTest, see tests/e2e/*/CMakeLists.txt):
  VELNOR_BINARY       the velnor-messenger executable of a test build
  VELNOR_TEST_CA_DIR  <build>/test-ca (ca.pem, ca.key) trusted by test builds
  VELNOR_SOURCE_DIR   the repository root

See tests/e2e/README.md for a walk-through.
"""

import fcntl
import json
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.request

PRODUCT_TITLE = "벨노르 메신저"
APP_ID = "kr.velnor.messenger"
DIRECTORY_PORT = 47801  # fixed by the test build (cmake/TestBuild.cmake)
DIRECTORY_PATH = "/api/desktop/workspaces"

BINARY = os.environ.get("VELNOR_BINARY", "")
CA_DIR = os.environ.get("VELNOR_TEST_CA_DIR", "")
SOURCE_DIR = os.environ.get(
    "VELNOR_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..")))
HTTPS_SERVER = os.path.join(SOURCE_DIR, "tests", "support", "https_server.py")


def wait_until(predicate, timeout=45.0, interval=0.1, what="condition"):
    """Polls `predicate` until it returns something truthy; returns that value.
    Raises AssertionError naming `what` when `timeout` seconds pass."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


def _run(args, env=None, timeout=10):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)


class HttpsServer:
    """tests/support/https_server.py on 127.0.0.1, with a certificate from
    the test CA. `routes` is the server's route list (see that file)."""

    def __init__(self, workdir, name, routes=(), port=0, leaf_dir=None, self_signed=False):
        self.routes_file = os.path.join(workdir, name + ".routes.json")
        self.log_file = os.path.join(workdir, name + ".log.jsonl")
        self.set_routes(routes)
        args = [sys.executable, HTTPS_SERVER, "--cert-dir", CA_DIR, "--port", str(port),
                "--routes", self.routes_file, "--log", self.log_file, "--exit-on-stdin-eof"]
        self.self_signed = self_signed
        if self_signed:
            args += ["--self-signed"]
        elif leaf_dir:
            args += ["--leaf-dir", leaf_dir]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline().strip()
        if not line.isdigit():
            self.stop()
            raise RuntimeError("test server did not start")
        self.port = int(line)
        self.origin = "https://127.0.0.1:%d" % self.port

    def url(self, path):
        return self.origin + path

    def set_routes(self, routes):
        tmp = self.routes_file + ".tmp"
        with open(tmp, "w") as f:
            json.dump({"routes": list(routes)}, f)
        os.replace(tmp, self.routes_file)
        # The server re-reads on a changed modification time; make sure it changes.
        t = time.time() + 0.01
        os.utime(self.routes_file, (t, t + (hash(tmp) % 1000) / 1000.0))

    def requests(self):
        """The requests this server saw, oldest first (log entries of kind "request")."""
        if self.self_signed:
            # The harness reading its own server's log; nothing else skips checks.
            ctx = ssl._create_unverified_context()
        else:
            ctx = ssl.create_default_context(cafile=os.path.join(CA_DIR, "ca.pem"))
        with urllib.request.urlopen(self.url("/__control/log"), context=ctx, timeout=5) as r:
            entries = json.load(r)
        return [e for e in entries if e.get("event") == "request"]

    def paths(self):
        return [e["path"] for e in self.requests()]

    def posted(self, path):
        """Bodies POSTed to `path`, decoded as JSON where possible."""
        out = []
        for e in self.requests():
            if e["method"] == "POST" and e["path"] == path:
                try:
                    out.append(json.loads(e.get("body") or ""))
                except ValueError:
                    out.append(e.get("body"))
        return out

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
                self.proc.wait(timeout=5)
            except Exception:
                self.proc.kill()
                self.proc.wait()


def html_route(path, html, status=200, headers=None):
    h = {"Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store"}
    h.update(headers or {})
    return {"path": path, "status": status, "headers": h, "body": html}


def report_script(report_path="/report"):
    """JS that defines report(obj): POSTs JSON to the page's own server."""
    return ("function report(o){return fetch(%s,{method:'POST',body:JSON.stringify(o)});}"
            % json.dumps(report_path))


class App:
    def __init__(self, proc, out_path, err_path):
        self.proc = proc
        self.out_path = out_path
        self.err_path = err_path

    def stderr(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        """Ends the program as a session ending would (SIGTERM), then waits
        for the engine's helper processes to finish their own shutdown (they
        flush storage when the program goes away) before ending stragglers."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self._group_alive():
            time.sleep(0.1)
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def _group_alive(self):
        try:
            os.killpg(self.proc.pid, 0)
            return True
        except ProcessLookupError:
            return False


class Desktop:
    """One user's desktop session. Use as a context manager or call close()."""

    def __init__(self, window_manager=True):
        if not BINARY or not os.path.exists(BINARY):
            raise RuntimeError("VELNOR_BINARY does not name the program")
        self.root = tempfile.mkdtemp(prefix="velnor-e2e-")
        self._procs = []
        self._port_lock = None
        self.apps = []
        self.servers = []
        self.home = self._dir("home")
        self.data_home = self._dir("xdg-data")
        self.config_home = self._dir("xdg-config")
        self.cache_home = self._dir("xdg-cache")
        self.runtime_dir = self._dir("xdg-runtime")
        os.chmod(self.runtime_dir, 0o700)
        self.leaf_dir = os.path.join(self.root, "leaf")
        try:
            self.display = self._start_x()
            self.bus = self._start_bus()
            if window_manager:
                self._start_wm()
        except Exception:
            self.close()
            raise

    # ---- set-up -------------------------------------------------------------

    def _dir(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path, exist_ok=True)
        return path

    def _start_x(self):
        r, w = os.pipe()
        proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1200x24",
                                 "-nolisten", "tcp"],
                                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self._procs.append(proc)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        if not number.strip().isdigit():
            raise RuntimeError("Xvfb did not start")
        return ":" + number.strip().decode()

    def _start_bus(self):
        address = "unix:path=" + os.path.join(self.runtime_dir, "bus")
        proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nosyslog",
                                 "--address=" + address, "--print-address=1"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env())
        self._procs.append(proc)
        line = proc.stdout.readline().decode().strip()
        if not line:
            raise RuntimeError("dbus-daemon did not start")
        return line

    def _start_wm(self):
        proc = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._procs.append(proc)
        # openbox claims the screen through the WM_S0 selection and then
        # publishes _NET_SUPPORTING_WM_CHECK on the root window.
        wait_until(lambda: "window id" in self.x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]),
                   what="the window manager")

    def env(self, **extra):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_CACHE_HOME": self.cache_home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "XDG_CONFIG_DIRS": "/etc/xdg",
            "LANG": "C.UTF-8",
            # Software rendering: Xvfb has no GPU.
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "NO_AT_BRIDGE": "1",
        }
        if getattr(self, "display", None):
            env["DISPLAY"] = self.display
        if getattr(self, "bus", None):
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        env.update(extra)
        return env

    # ---- files --------------------------------------------------------------

    @property
    def data_dir(self):
        """The program's data folder (workspace.json, markers)."""
        return os.path.join(self.data_home, APP_ID)

    def data_file(self, name):
        return os.path.join(self.data_dir, name)

    def write_data(self, name, content):
        os.makedirs(self.data_dir, exist_ok=True)
        with open(self.data_file(name), "w", encoding="utf-8") as f:
            f.write(content)

    def save_workspace(self, code, name, base_url, chat_path="/chat-window", icon_url=None):
        ws = {"code": code, "name": name, "baseUrl": base_url, "chatPath": chat_path}
        if icon_url is not None:
            ws["iconUrl"] = icon_url
        self.write_data("workspace.json", json.dumps(ws, ensure_ascii=False))
        return ws

    def install_url_recorder(self, schemes=("http", "https", "mailto", "tel")):
        """Makes a recorder the default handler of `schemes` through XDG
        mimeapps; returns a function giving the URLs it received so far."""
        record = os.path.join(self.root, "opened-urls.txt")
        script = os.path.join(self.root, "record-url")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % record)
        os.chmod(script, 0o755)
        apps = os.path.join(self.data_home, "applications")
        os.makedirs(apps, exist_ok=True)
        mimes = ";".join("x-scheme-handler/" + s for s in schemes) + ";"
        with open(os.path.join(apps, "velnor-test-recorder.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=URL recorder\n"
                    "Exec=%s %%u\nMimeType=%s\nNoDisplay=true\n" % (script, mimes))
        with open(os.path.join(self.config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for s in schemes:
                f.write("x-scheme-handler/%s=velnor-test-recorder.desktop\n" % s)

        def opened():
            try:
                with open(record, encoding="utf-8") as f:
                    return [line.rstrip("\n") for line in f if line.strip()]
            except FileNotFoundError:
                return []
        return opened

    # ---- servers ------------------------------------------------------------

    def server(self, name, routes=(), port=0, self_signed=False):
        """An HTTPS server on 127.0.0.1 for this desktop. All servers of one
        desktop share one leaf certificate from the test CA; `self_signed`
        gives one a certificate of its own that nothing trusts."""
        deadline = time.monotonic() + (120 if port else 0)
        while True:
            try:
                s = HttpsServer(self.root, name, routes, port=port, leaf_dir=self.leaf_dir,
                                self_signed=self_signed)
                break
            except RuntimeError:
                # A fixed port may still be held by a run that predates the lock.
                if time.monotonic() > deadline:
                    raise
                time.sleep(1)
        self.servers.append(s)
        return s

    def directory(self, workspaces=(), port=DIRECTORY_PORT):
        """The test build's workspace directory: `workspaces` (dicts) are
        found by their code, other codes answer 404. Its port is fixed, so the
        desktop holds a machine-wide lock on it until it closes: tests of
        other build folders wait here instead of failing."""
        if port == DIRECTORY_PORT and self._port_lock is None:
            self._port_lock = open(os.path.join(tempfile.gettempdir(), "velnor-e2e-directory-port.lock"), "w")
            fcntl.flock(self._port_lock, fcntl.LOCK_EX)
        routes = [{"path": DIRECTORY_PATH, "method": "GET", "query": "code=" + ws["code"],
                   "headers": {"Content-Type": "application/json"},
                   "body": json.dumps(ws, ensure_ascii=False)} for ws in workspaces]
        routes.append({"path": DIRECTORY_PATH, "status": 404, "body": "not found"})
        return self.server("directory", routes, port=port)

    # ---- the program --------------------------------------------------------

    def start(self, *args, env=None):
        out = os.path.join(self.root, "app-%d.out" % len(self.apps))
        err = os.path.join(self.root, "app-%d.err" % len(self.apps))
        proc = subprocess.Popen([BINARY, *args], env=self.env(**(env or {})),
                                stdout=open(out, "wb"), stderr=open(err, "wb"),
                                start_new_session=True)
        app = App(proc, out, err)
        self.apps.append(app)
        return app

    def run(self, *args, timeout=30, env=None):
        """Runs the program to its end; returns (exit status, stdout, stderr).
        `env` overrides variables of the session's environment."""
        p = subprocess.run([BINARY, *args], env=self.env(**(env or {})), capture_output=True,
                           timeout=timeout)
        return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")

    # ---- X11 ----------------------------------------------------------------

    def x(self, args):
        p = _run(args, env=self.env())
        return p.stdout

    def windows(self, title=PRODUCT_TITLE, only_visible=False):
        """Top-level client windows whose title is exactly `title`."""
        args = ["xdotool", "search"] + (["--onlyvisible"] if only_visible else []) + \
               ["--name", "^%s$" % title]
        return [w for w in self.x(args).split() if w.isdigit()]

    def main_window(self, timeout=90):
        """The program's main window id (waits until it exists)."""
        def find():
            for w in self.windows():
                if self.window_info(w)["width"] > 100:  # not the tray's embed window
                    return w
            return None
        return wait_until(find, timeout=timeout, what="the main window")

    def window_info(self, wid):
        text = self.x(["xwininfo", "-id", str(wid)])
        info = {"mapped": "IsViewable" in text or "IsUnviewable" in text, "viewable": "IsViewable" in text}
        for line in text.splitlines():
            line = line.strip()
            if line.startswith("Width:"):
                info["width"] = int(line.split()[1])
            elif line.startswith("Height:"):
                info["height"] = int(line.split()[1])
        info.setdefault("width", 0)
        info.setdefault("height", 0)
        return info

    def client_windows(self):
        """Top-level windows the window manager manages (_NET_CLIENT_LIST),
        as decimal ids: what a user sees as windows."""
        text = self.x(["xprop", "-root", "_NET_CLIENT_LIST"])
        if "#" not in text:
            return []
        return [str(int(x.strip(), 16)) for x in text.split("#", 1)[1].split(",") if x.strip()]

    def focused_window(self):
        return self.x(["xdotool", "getwindowfocus", "-f"]).strip()

    def active_window(self):
        """_NET_ACTIVE_WINDOW as the window manager reports it (decimal id)."""
        text = self.x(["xprop", "-root", "_NET_ACTIVE_WINDOW"])
        try:
            return str(int(text.split("#")[-1].strip().split(",")[0], 16))
        except ValueError:
            return ""

    def type_code(self, wid, text, until, attempts=4, wait=8.0):
        """Focuses the window and types `text` + Enter into the page's focused
        field (the code page focuses its input once loaded), until `until()`
        holds. The page may still be loading when the window maps, so the
        typing is repeated (field cleared first) a few times."""
        for _ in range(attempts):
            self.x(["xdotool", "windowactivate", "--sync", wid])
            wait_until(lambda: self.active_window() == wid, what="the window to take focus")
            self.x(["xdotool", "key", "ctrl+a", "BackSpace"])
            self.x(["xdotool", "type", "--delay", "40", text])
            self.x(["xdotool", "key", "Return"])
            try:
                return wait_until(until, timeout=wait, what="the typed code to take effect")
            except AssertionError:
                continue
        raise AssertionError("typing %r into the page had no effect" % text)

    def screenshot(self, path):
        _run(["import", "-window", "root", path], env=self.env(), timeout=20)

    def processes(self):
        """Live program processes in this desktop (by their environment's bus)."""
        out = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                exe = os.readlink("/proc/%s/exe" % pid)
                with open("/proc/%s/environ" % pid, "rb") as f:
                    environ = f.read()
            except OSError:
                continue
            if os.path.realpath(exe) == os.path.realpath(BINARY) and \
                    ("DBUS_SESSION_BUS_ADDRESS=" + self.bus).encode() in environ:
                out.append(int(pid))
        return out

    # ---- tear-down ----------------------------------------------------------

    def close(self):
        for app in self.apps:
            app.stop()
        for s in self.servers:
            s.stop()
        for proc in reversed(self._procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(self.root, ignore_errors=True)
        if self._port_lock is not None:
            self._port_lock.close()  # releases the lock
            self._port_lock = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

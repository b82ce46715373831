#!/usr/bin/env python3
"""Desktop figures of the real program, on a throw-away Xvfb desktop.

  startup  time from exec to the embedded code page's load finished, and PSS
           of the whole process tree at that moment: the app, a bare
           WebKitGTK reference showing the same page, and Chromium in --app
           mode on the same page (file URL); rounds alternate the three.
  idle     the app hidden with a company open: CPU time and wake-ups over a
           window of N seconds, summed over the process tree.
  bridge   desktop_set_badge round trips from the messenger page: calls per
           second and latency, measured in the page with performance.now().

Usage (from the repository root, after building the bench build):
  python3 bench/desktop/desktop_bench.py --build build-bench startup --rounds 5
  python3 bench/desktop/desktop_bench.py --build build-bench idle --seconds 60
  python3 bench/desktop/desktop_bench.py --build build-bench bridge --calls 1000

The app is observed from outside only: load-finished comes from a preloaded
probe (load_probe.c) that watches the view's own load signal; the program is
unchanged. These are figures, not tests: nothing here passes or fails.
"""
import argparse
import glob
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))


def find_one(build, pattern):
    hits = glob.glob(os.path.join(build, "**", pattern), recursive=True)
    hits = [h for h in hits if os.path.isfile(h) and os.access(h, os.X_OK)]
    if not hits:
        sys.exit("not found in %s: %s (build the bench targets first)" % (build, pattern))
    return hits[0]


# ---- /proc ---------------------------------------------------------------------

def proc_table():
    """pid -> (ppid, comm) for every live process."""
    out = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % d) as f:
                s = f.read()
        except OSError:
            continue
        comm = s[s.index("(") + 1:s.rindex(")")]
        ppid = int(s[s.rindex(")") + 2:].split()[1])
        out[int(d)] = (ppid, comm)
    return out


def tree(root):
    """root and all its descendants."""
    table = proc_table()
    children = {}
    for pid, (ppid, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    seen, todo = [], [root]
    while todo:
        p = todo.pop()
        if p in table and p not in seen:
            seen.append(p)
            todo.extend(children.get(p, []))
    return [(p, table[p][1]) for p in seen]


def pss_kib(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def kind(comm):
    if comm.startswith("WebKitWebProces"):
        return "web"
    if comm.startswith("WebKitNetworkPr"):
        return "network"
    return comm


def tree_pss(root):
    by_kind = {}
    for pid, comm in tree(root):
        by_kind[kind(comm)] = by_kind.get(kind(comm), 0) + pss_kib(pid)
    return sum(by_kind.values()), by_kind


def cpu_and_switches(root):
    """pid -> (comm, cpu ticks, {tid: context switches})."""
    out = {}
    for pid, comm in tree(root):
        try:
            with open("/proc/%d/stat" % pid) as f:
                s = f.read()
            fields = s[s.rindex(")") + 2:].split()
            ticks = int(fields[11]) + int(fields[12])  # utime + stime, all threads
            switches = {}
            for tdir in glob.glob("/proc/%d/task/*" % pid):
                n, name = 0, "?"
                with open(tdir + "/status") as f:
                    for line in f:
                        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                            n += int(line.split()[1])
                        elif line.startswith("Name:"):
                            name = line.split(None, 1)[1].strip()
                tid = int(os.path.basename(tdir))
                switches[tid] = (n, name + " (main thread)" if tid == pid else name)
            out[pid] = (comm, ticks, switches)
        except (OSError, ValueError):
            continue
    return out


def stop_group(proc):
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def wait_for(pred, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        v = pred()
        if v:
            return v
        time.sleep(0.005)
    raise RuntimeError("timed out waiting for " + what)


# ---- start-up -----------------------------------------------------------------

def probe_time(path, needle):
    try:
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 3 and parts[0] == "load-finished" and needle in parts[2]:
                    return int(parts[1])
    except FileNotFoundError:
        pass
    return None


def run_webkit_program(e2e, args, probe, env_extra=None, start_session=True):
    """Starts a WebKitGTK program on a fresh desktop; returns (ms, pss, by_kind)."""
    with e2e.Desktop() as desk:
        out = os.path.join(desk.root, "probe.txt")
        env = desk.env(LD_PRELOAD=probe, VELNOR_BENCH_PROBE_OUT=out, **(env_extra or {}))
        t0 = time.monotonic_ns()
        proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=start_session)
        try:
            t1 = wait_for(lambda: probe_time(out, "index.html"), 60, "load finished")
            pss, by_kind = tree_pss(proc.pid)
        finally:
            stop_group(proc)
        return (t1 - t0) / 1e6, pss, by_kind


class Cdp:
    """Chrome DevTools protocol over --remote-debugging-pipe (fds 3 and 4)."""

    def __init__(self, to_chrome, from_chrome):
        self.w, self.r, self.buf, self.next_id = to_chrome, from_chrome, b"", 0

    def call(self, method, params=None, session=None, timeout=20):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        os.write(self.w, json.dumps(msg).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while b"\0" in self.buf:
                raw, self.buf = self.buf.split(b"\0", 1)
                reply = json.loads(raw)
                if reply.get("id") == self.next_id:
                    return reply
            chunk = os.read(self.r, 65536)
            if not chunk:
                raise RuntimeError("chromium closed the debugging pipe")
            self.buf += chunk
        raise RuntimeError("no answer to " + method)


def run_chromium(e2e, page_url):
    with e2e.Desktop() as desk:
        profile = os.path.join(desk.root, "chromium-profile")
        to_r, to_w = os.pipe()
        from_r, from_w = os.pipe()

        def fds():
            os.dup2(to_r, 3)
            os.dup2(from_w, 4)

        args = ["chromium", "--app=" + page_url, "--no-sandbox", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile, "--window-size=1100,760", "--remote-debugging-pipe"]
        t0 = time.time() * 1000.0
        proc = subprocess.Popen(args, env=desk.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                preexec_fn=fds, start_new_session=True, close_fds=False)
        os.close(to_r)
        os.close(from_w)
        try:
            cdp = Cdp(to_w, from_r)

            def page_session():
                targets = cdp.call("Target.getTargets")["result"]["targetInfos"]
                pages = [t for t in targets if t["type"] == "page" and t["url"].startswith("file:")]
                if not pages:
                    return None
                r = cdp.call("Target.attachToTarget", {"targetId": pages[0]["targetId"], "flatten": True})
                return r["result"]["sessionId"]

            session = wait_for(page_session, 60, "the chromium page")

            def load_end():
                r = cdp.call("Runtime.evaluate", {"expression": "performance.timing.loadEventEnd",
                                                  "returnByValue": True}, session=session)
                v = r.get("result", {}).get("result", {}).get("value", 0)
                return v if v else None

            t1 = wait_for(load_end, 60, "chromium's load event")
            pss, by_kind = tree_pss(proc.pid)
        finally:
            stop_group(proc)
            os.close(to_w)
            os.close(from_r)
        return t1 - t0, pss, by_kind


def cmd_startup(e2e, a):
    probe = find_one(a.build, "velnor_load_probe.so")
    reference = find_one(a.build, "bench_reference_view")
    page_dir = tempfile.mkdtemp(prefix="velnor-bench-page-")
    for f in ("index.html", "logo.png"):
        shutil.copy(os.path.join(SOURCE, "web", f), page_dir)
    page_url = "file://" + os.path.join(page_dir, "index.html")
    programs = [("app", lambda: run_webkit_program(e2e, [e2e.BINARY], probe)),
                ("reference", lambda: run_webkit_program(e2e, [reference], probe))]
    if shutil.which("chromium") and not a.no_chromium:
        programs.append(("chromium", lambda: run_chromium(e2e, page_url)))
    results = {name: [] for name, _ in programs}
    try:
        for rnd in range(a.rounds):
            order = programs if rnd % 2 == 0 else list(reversed(programs))
            for name, run in order:
                ms, pss, by_kind = run()
                results[name].append((ms, pss, by_kind))
                print("round %d %-9s %7.0f ms %8.1f MiB  %s" % (
                    rnd + 1, name, ms, pss / 1024.0,
                    " ".join("%s=%.1f" % (k, v / 1024.0) for k, v in sorted(by_kind.items()))),
                    flush=True)
    finally:
        shutil.rmtree(page_dir, ignore_errors=True)

    med = {n: (statistics.median(r[0] for r in rs), statistics.median(r[1] for r in rs) / 1024.0)
           for n, rs in results.items()}
    print()
    print("| program | start to page loaded (median ms) | PSS of the process tree (median MiB) |")
    print("|---|---|---|")
    for n, (ms, mib) in med.items():
        print("| %s | %.0f | %.1f |" % (n, ms, mib))
    for other in ("reference", "chromium"):
        if other in med:
            print("| app / %s | %.2f | %.2f |" % (other, med["app"][0] / med[other][0], med["app"][1] / med[other][1]))


# ---- company on local servers -------------------------------------------------

def company_desktop(e2e, desk, page_html):
    chat = desk.server("chat")
    chat.set_routes([e2e.html_route("/chat-window", page_html),
                     {"path": "/report", "method": "POST", "body": "ok"}])
    ws = {"code": "acme", "name": "ACME", "baseUrl": chat.origin, "chatPath": "/chat-window"}
    desk.save_workspace(**{"code": "acme", "name": "ACME", "base_url": chat.origin})
    # The test build's directory has a fixed port; the end-to-end tests use it
    # too, so wait for it to be free.
    deadline = time.monotonic() + 300
    while True:
        try:
            desk.directory([ws])
            break
        except RuntimeError:
            if time.monotonic() > deadline:
                raise
            time.sleep(2)
    return chat


IDLE_PAGE = """<!doctype html><meta charset=utf-8><title>chat</title><p>idle
<script>%(report)s addEventListener("load", () => report({loaded: true}));</script>"""


def cmd_idle(e2e, a):
    with e2e.Desktop() as desk:
        chat = company_desktop(e2e, desk, IDLE_PAGE % {"report": e2e.report_script()})
        app = desk.start("--hidden")
        e2e.wait_until(lambda: chat.posted("/report"), timeout=60, what="the messenger page")
        time.sleep(a.settle)
        before = cpu_and_switches(app.proc.pid)
        t0 = time.monotonic()
        time.sleep(a.seconds)
        after = cpu_and_switches(app.proc.pid)
        span = time.monotonic() - t0
        hz = os.sysconf("SC_CLK_TCK")
        rows, tot_cpu, tot_wake, busy = {}, 0.0, 0.0, []
        for pid, (comm, ticks, sw) in after.items():
            b = before.get(pid)
            d_ticks = ticks - (b[1] if b else 0)
            d_sw = 0
            for tid, (n, name) in sw.items():
                d = n - (b[2].get(tid, (0, ""))[0] if b else 0)
                d_sw += d
                if d / span >= 0.1:
                    busy.append((d / span, kind(comm), name))
            k = kind(comm)
            cpu_s, wake = d_ticks / hz, d_sw / span
            r = rows.setdefault(k, [0.0, 0.0])
            r[0] += cpu_s
            r[1] += wake
            tot_cpu += cpu_s
            tot_wake += wake
        print("| process | CPU time over %.0f s (ms) | wake-ups per second |" % span)
        print("|---|---|---|")
        for k, (cpu_s, wake) in sorted(rows.items()):
            print("| %s | %.0f | %.1f |" % (k, cpu_s * 1000, wake))
        print("| **total** | %.0f | %.1f |" % (tot_cpu * 1000, tot_wake))
        print()
        print("threads waking at least 0.1 times per second:")
        for rate, k, name in sorted(busy, reverse=True):
            print("  %6.2f/s  %s: %s" % (rate, k, name))


# ---- bridge -------------------------------------------------------------------

BRIDGE_PAGE = """<!doctype html><meta charset=utf-8><title>chat</title><script>
%(report)s
addEventListener("load", async () => {
  const ipc = window.__velnor_ipc;
  for (let i = 0; i < 50; i++) await ipc.invoke("desktop_set_badge", {count: i});
  const lat = [];
  const start = performance.now();
  for (let i = 0; i < %(calls)d; i++) {
    const t = performance.now();
    await ipc.invoke("desktop_set_badge", {count: i %% 100});
    lat.push(performance.now() - t);
  }
  const total = performance.now() - start;
  await ipc.invoke("desktop_set_badge", {count: 0});
  lat.sort((x, y) => x - y);
  const q = p => lat[Math.min(lat.length - 1, Math.floor(p * lat.length))];
  report({calls: lat.length, total_ms: total, median_ms: q(0.5), p90_ms: q(0.9), p99_ms: q(0.99),
          max_ms: lat[lat.length - 1]});
});
</script>"""


def cmd_bridge(e2e, a):
    with e2e.Desktop() as desk:
        chat = company_desktop(e2e, desk, BRIDGE_PAGE % {"report": e2e.report_script(), "calls": a.calls})
        desk.start()
        r = e2e.wait_until(lambda: chat.posted("/report"), timeout=180, what="the bridge figures")[0]
        print("| calls | round trips per second | median ms | p90 ms | p99 ms | max ms |")
        print("|---|---|---|---|---|---|")
        print("| %d | %.0f | %.3f | %.3f | %.3f | %.3f |" % (
            r["calls"], r["calls"] / (r["total_ms"] / 1000.0), r["median_ms"], r["p90_ms"], r["p99_ms"],
            r["max_ms"]))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build-bench", help="bench build folder")
    sub = ap.add_subparsers(dest="cmd", required=True)
    s = sub.add_parser("startup")
    s.add_argument("--rounds", type=int, default=5)
    s.add_argument("--no-chromium", action="store_true")
    i = sub.add_parser("idle")
    i.add_argument("--seconds", type=float, default=60)
    i.add_argument("--settle", type=float, default=5)
    b = sub.add_parser("bridge")
    b.add_argument("--calls", type=int, default=1000)
    a = ap.parse_args()
    a.build = os.path.abspath(a.build)

    os.environ.setdefault("VELNOR_BINARY", find_one(a.build, "velnor-messenger"))
    os.environ.setdefault("VELNOR_TEST_CA_DIR", os.path.join(a.build, "test-ca"))
    os.environ.setdefault("VELNOR_SOURCE_DIR", SOURCE)
    sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e", "harness"))
    import velnor_e2e as e2e  # noqa: E402

    {"startup": cmd_startup, "idle": cmd_idle, "bridge": cmd_bridge}[a.cmd](e2e, a)


if __name__ == "__main__":
    main()

"""The main window, start-up paths and the single instance, seen from outside."""

import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "harness"))
import velnor_e2e as e2e  # noqa: E402

UA_SUFFIX = " VelnorDesktop/0.2.0"

MESSENGER = """<!doctype html><meta charset=utf-8><title>chat</title>
<link rel=stylesheet href="/style.css"><script src="/app.js"></script>
<img src="/pic.png"><p>messenger</p>"""


def company(desk, name="chat"):
    """A company server with a messenger page and its sub-resources, plus the
    directory that knows it as "acme"."""
    chat = desk.server(name, [
        e2e.html_route("/chat-window", MESSENGER),
        {"path": "/style.css", "headers": {"Content-Type": "text/css"}, "body": "p{color:red}"},
        {"path": "/app.js", "headers": {"Content-Type": "text/javascript"}, "body": "var x=1;"},
        {"path": "/pic.png", "status": 404, "body": ""},
        {"path": "/login", "body": "login"},
    ])
    ws = {"code": "acme", "name": "ACME", "baseUrl": chat.origin, "chatPath": "/chat-window"}
    directory = desk.directory([ws])
    return chat, directory, ws


class FreshStart(unittest.TestCase):
    def test_window_title_size_and_code_page(self):
        for args in ([], ["--hidden"]):
            with self.subTest(args=args), e2e.Desktop() as desk:
                chat, directory, ws = company(desk)
                desk.start(*args)
                wid = desk.main_window()
                info = e2e.wait_until(lambda: (lambda i: i if i["viewable"] else None)(desk.window_info(wid)),
                                      what="the window to map")
                self.assertEqual((info["width"], info["height"]), (1100, 760))
                hints = desk.x(["xprop", "-id", wid, "WM_NORMAL_HINTS"])
                self.assertIn("minimum size: 420 by 520", hints)

                # The window manager keeps it from shrinking below the minimum.
                desk.x(["xdotool", "windowsize", wid, "200", "150"])
                time.sleep(1)
                info = desk.window_info(wid)
                self.assertGreaterEqual(info["width"], 420)
                self.assertGreaterEqual(info["height"], 520)

                # The local code page is live: typing a code reaches the
                # directory through the page's bridge, and the company opens.
                desk.type_code(wid, "acme", until=lambda: "/chat-window" in chat.paths())
                self.assertEqual({r["query"] for r in directory.requests()}, {"code=acme"})
                with open(desk.data_file("workspace.json"), encoding="utf-8") as f:
                    self.assertEqual(json.load(f)["baseUrl"], chat.origin)


class SavedCompany(unittest.TestCase):
    def test_hidden_start_stays_unmapped(self):
        with e2e.Desktop() as desk:
            chat, directory, ws = company(desk)
            desk.save_workspace(**{"code": ws["code"], "name": ws["name"], "base_url": ws["baseUrl"]})
            app = desk.start("--hidden")
            # The page loads while hidden.
            e2e.wait_until(lambda: "/chat-window" in chat.paths(), timeout=90, what="the messenger page")
            time.sleep(1)
            self.assertTrue(app.alive())
            self.assertEqual(desk.windows(only_visible=True), [])

    def test_messenger_loads_with_the_user_agent_on_every_request(self):
        with e2e.Desktop() as desk:
            chat, directory, ws = company(desk)
            desk.save_workspace(code="acme", name="ACME", base_url=chat.origin)
            desk.start()
            wid = desk.main_window()
            e2e.wait_until(lambda: {"/chat-window", "/style.css", "/app.js", "/pic.png"} <= set(chat.paths()),
                           timeout=90, what="the page and its sub-resources")
            self.assertTrue(desk.window_info(wid)["viewable"])
            for r in chat.requests():
                with self.subTest(path=r["path"]):
                    self.assertTrue((r["user_agent"] or "").endswith(UA_SUFFIX), r["user_agent"])
                    self.assertTrue(r["user_agent"].startswith("Mozilla/5.0 "), r["user_agent"])


class UntrustedServer(unittest.TestCase):
    def test_certificate_outside_the_trust_anchors_never_loads(self):
        with e2e.Desktop() as desk:
            rogue = desk.server("rogue", [e2e.html_route("/chat-window", MESSENGER)], self_signed=True)
            ws = {"code": "acme", "name": "ACME", "baseUrl": rogue.origin, "chatPath": "/chat-window"}
            directory = desk.directory([ws])
            desk.save_workspace(code="acme", name="ACME", base_url=rogue.origin)
            desk.start()
            desk.main_window()
            e2e.wait_until(directory.requests, timeout=90, what="the reconnect lookup")
            time.sleep(5)
            self.assertEqual(rogue.requests(), [])


class SecondStart(unittest.TestCase):
    def test_hands_over_to_the_running_window(self):
        for second_args in ([], ["--hidden"]):
            with self.subTest(second=second_args), e2e.Desktop() as desk:
                chat, directory, ws = company(desk)
                desk.save_workspace(code="acme", name="ACME", base_url=chat.origin)
                first = desk.start("--hidden")
                e2e.wait_until(lambda: "/chat-window" in chat.paths(), timeout=90, what="the first start")
                self.assertEqual(desk.windows(only_visible=True), [])

                # Hands over and ends by itself (run() fails the test if it hangs).
                status, out, err = desk.run(*second_args, timeout=30)
                self.assertEqual(status, 0, err)

                wid = desk.main_window(timeout=30)
                e2e.wait_until(lambda: desk.window_info(wid)["viewable"], what="the window to show")
                e2e.wait_until(lambda: desk.active_window() == wid, what="the window to get focus")
                self.assertTrue(first.alive())
                self.assertEqual(desk.processes(), [first.proc.pid])
                self.assertEqual(len([w for w in desk.windows() if desk.window_info(w)["width"] > 100]), 1)


FLASHING = """<!doctype html><meta charset=utf-8><title>chat</title><script>
setInterval(() => window.__velnor_ipc.invoke("desktop_flash", {}), 500);
</script>"""


class Attention(unittest.TestCase):
    def test_urgency_while_away_cleared_by_focus(self):
        with e2e.Desktop() as desk:
            chat = desk.server("chat", [e2e.html_route("/chat-window", FLASHING)])
            desk.directory([{"code": "acme", "name": "ACME", "baseUrl": chat.origin, "chatPath": "/chat-window"}])
            desk.save_workspace(code="acme", name="ACME", base_url=chat.origin)
            desk.start()
            wid = desk.main_window()
            e2e.wait_until(lambda: "/chat-window" in chat.paths(), timeout=90, what="the messenger page")

            def urgent():
                return "urgency hint bit is set" in desk.x(["xprop", "-id", wid, "WM_HINTS"])
            e2e.wait_until(lambda: desk.active_window() == wid, what="the window to have focus")
            time.sleep(1.5)
            self.assertFalse(urgent(), "no attention request while the window has focus")
            # Another window takes the focus; the page keeps running.
            other = subprocess.Popen(["xmessage", "-name", "other", "another window"], env=desk.env())
            try:
                e2e.wait_until(lambda: desk.active_window() not in ("", wid), what="the other window")
                e2e.wait_until(urgent, what="the urgency hint")
            finally:
                other.kill()
                other.wait()
            desk.x(["xdotool", "windowactivate", "--sync", wid])
            e2e.wait_until(lambda: not urgent(), what="the urgency hint to clear")


class FailedStart(unittest.TestCase):
    def test_reports_on_stderr_and_shows_nothing(self):
        for missing, env in (("display", {"DISPLAY": ":9999"}),
                             ("session bus", {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"})):
            with self.subTest(missing=missing), e2e.Desktop() as desk:
                status, out, err = desk.run(env=env)
                self.assertNotEqual(status, 0)
                self.assertTrue(err.startswith("앱 실행 실패: "), err)
                self.assertEqual(desk.client_windows(), [])
                self.assertEqual(desk.processes(), [])


class BrokenSavedFile(unittest.TestCase):
    def test_code_page_file_unchanged_no_lookup(self):
        for content in ("{broken", json.dumps({"code": "acme", "name": "ACME",
                                                "baseUrl": "http://127.0.0.1:1", "chatPath": "/chat-window"})):
            with self.subTest(content=content), e2e.Desktop() as desk:
                chat, directory, ws = company(desk)
                desk.write_data("workspace.json", content)
                desk.start("--hidden")
                wid = desk.main_window()
                e2e.wait_until(lambda: desk.window_info(wid)["viewable"], what="the code page window")
                time.sleep(4)
                self.assertEqual(directory.requests(), [])
                with open(desk.data_file("workspace.json"), encoding="utf-8") as f:
                    self.assertEqual(f.read(), content)
                # It is the code page: a typed code goes to the directory.
                desk.type_code(wid, "acme", until=directory.requests)


if __name__ == "__main__":
    unittest.main()

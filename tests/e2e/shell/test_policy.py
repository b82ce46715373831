"""Navigation policy in the real view: what the messenger page may navigate
to, what goes to the default handlers, and what never opens a window."""

import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "harness"))
import velnor_e2e as e2e  # noqa: E402

# Each step runs on a fresh load of the messenger page: the page reports that
# it loaded, does the step's action, and if it is still there two seconds
# later reports "stayed" and reloads itself for the next step.
MESSENGER = """<!doctype html><meta charset=utf-8><title>chat</title>
<a id=link></a><script>
%(report)s
const steps = %(steps)s;
const i = Number(localStorage.getItem("step") || "0");
function act(s) {
  if (s.link) { const a = document.getElementById("link"); a.href = s.link;
                if (s.target) a.target = s.target; a.click(); }
  if (s.go) location.href = s.go;
  if (s.open) window.open(s.open);
}
report({event: "loaded", step: i, href: location.href}).then(() => {
  if (i >= steps.length) { report({event: "done"}); return; }
  localStorage.setItem("step", String(i + 1));
  act(steps[i]);
  setTimeout(() => report({event: "stayed", step: i, href: location.href})
                     .then(() => location.reload()), 2000);
});
</script>"""


class MainFrameNavigation(unittest.TestCase):
    def test_policy_from_the_messenger_page(self):
        with e2e.Desktop() as desk:
            opened = desk.install_url_recorder()
            chat = desk.server("chat")
            foreign = desk.server("foreign")
            F, C = foreign.origin, chat.origin
            # (name, action, stays on the page, what the default handler gets)
            steps = [
                ("foreign link", {"link": F + "/page"}, True, F + "/page"),
                ("workspace root", {"go": C + "/"}, False, None),
                ("settings", {"go": "/settings"}, True, C + "/settings"),
                ("chat-windows", {"go": "/chat-windows"}, True, C + "/chat-windows"),
                ("mailto", {"go": "mailto:someone@acme.test"}, True, "mailto:someone@acme.test"),
                ("tel", {"go": "tel:+82-2-555-0100"}, True, "tel:+82-2-555-0100"),
                ("file", {"go": "file:///etc/hostname"}, True, None),
                ("data", {"go": "data:text/html,<p>data</p>"}, True, None),
                ("window.open of the messenger", {"open": C + "/chat-window?popup=1"}, True,
                 C + "/chat-window?popup=1"),
                ("target _blank", {"link": F + "/blank", "target": "_blank"}, True, F + "/blank"),
                ("redirect away", {"go": "/redirect-away"}, True, F + "/landing"),
                ("login page", {"go": "/login"}, False, None),
            ]
            chat.set_routes([
                e2e.html_route("/chat-window", MESSENGER % {
                    "report": e2e.report_script(), "steps": json.dumps([s[1] for s in steps])}),
                e2e.html_route("/login", "<!doctype html><script>location.href='/chat-window'</script>"),
                {"path": "/report", "method": "POST", "body": "ok"},
                {"path": "/redirect-away", "status": 302, "headers": {"Location": F + "/landing"}},
                e2e.html_route("/", "<p>root</p>"),
                e2e.html_route("/settings", "<p>settings</p>"),
                e2e.html_route("/chat-windows", "<p>no</p>"),
            ])
            foreign.set_routes([e2e.html_route(p, "<p>foreign</p>") for p in ("/page", "/blank", "/landing")])
            desk.save_workspace(code="acme", name="ACME", base_url=C)
            desk.directory([{"code": "acme", "name": "ACME", "baseUrl": C, "chatPath": "/chat-window"}])
            desk.start()

            e2e.wait_until(lambda: {"event": "done"} in chat.posted("/report"), timeout=300,
                           what="every step of the messenger page")
            reports = chat.posted("/report")
            for n, (name, _, stays, handed) in enumerate(steps):
                with self.subTest(step=name):
                    stayed = [r for r in reports if r.get("event") == "stayed" and r["step"] == n]
                    self.assertEqual(bool(stayed), stays, reports)
                    if stays:
                        self.assertTrue(stayed[0]["href"].startswith(C + "/chat-window"), stayed[0])
                    if handed:
                        self.assertIn(handed, opened())
            # Nothing else reached the default handlers (file:, data:, the root
            # page, the login page).
            self.assertEqual(sorted(opened()), sorted(s[3] for s in steps if s[3]))
            # Every step ran on the messenger page proper: after the root page
            # it was loaded again in its place, after the login page by that page.
            loaded = [r for r in reports if r.get("event") == "loaded"]
            self.assertEqual(sorted({r["step"] for r in loaded}), list(range(len(steps) + 1)))
            self.assertTrue(all(r["href"] == C + "/chat-window" for r in loaded), loaded)
            self.assertIn("/login", chat.paths())
            # No page ever got a window of its own.
            self.assertEqual(desk.client_windows(), [desk.main_window()])


if __name__ == "__main__":
    unittest.main()

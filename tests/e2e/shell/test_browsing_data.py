"""Browsing data of the view: kept across restarts, cleared once after a
company switch left "clear-browsing.pending", kept when that marker cannot
be removed."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "harness"))
import velnor_e2e as e2e  # noqa: E402

# Reports the cookie and storage it finds, then stores both afresh.
MESSENGER = """<!doctype html><meta charset=utf-8><title>chat</title><script>
%(report)s
const seen = {cookie: document.cookie, stored: localStorage.getItem("kept")};
localStorage.setItem("kept", "yes");
report(seen);
</script>"""


class BrowsingData(unittest.TestCase):
    def run_once(self, desk, chat):
        """One start of the program until the messenger page reported; returns
        (what the page saw, the Cookie header of its request)."""
        before = len(chat.posted("/report"))
        app = desk.start()
        e2e.wait_until(lambda: len(chat.posted("/report")) > before, timeout=90, what="the page's report")
        seen = chat.posted("/report")[before]
        page = [r for r in chat.requests() if r["path"] == "/chat-window"][-1]
        cookie = dict((k.lower(), v) for k, v in page["headers"]).get("cookie", "")
        app.stop()
        e2e.wait_until(lambda: not desk.processes(), what="the program to end")
        return seen, cookie

    def test_clear_only_when_the_marker_goes(self):
        with e2e.Desktop() as desk:
            chat = desk.server("chat")
            chat.set_routes([
                e2e.html_route("/chat-window", MESSENGER % {"report": e2e.report_script()},
                               headers={"Set-Cookie": "sid=abc; Max-Age=86400; Path=/; Secure"}),
                {"path": "/report", "method": "POST", "body": "ok"},
            ])
            desk.save_workspace(code="acme", name="ACME", base_url=chat.origin)
            desk.directory([{"code": "acme", "name": "ACME", "baseUrl": chat.origin, "chatPath": "/chat-window"}])
            marker = desk.data_file("clear-browsing.pending")

            seen, cookie = self.run_once(desk, chat)
            self.assertEqual((seen["cookie"], seen["stored"], cookie), ("sid=abc", None, ""))

            # Kept across a restart, in a place outside the data folder.
            seen, cookie = self.run_once(desk, chat)
            self.assertEqual((seen["cookie"], seen["stored"], cookie), ("sid=abc", "yes", "sid=abc"))

            # A marker that cannot be removed: nothing is cleared, it stays.
            os.makedirs(os.path.join(marker, "inside"))
            seen, cookie = self.run_once(desk, chat)
            self.assertEqual((seen["stored"], cookie), ("yes", "sid=abc"))
            self.assertTrue(os.path.isdir(marker))
            os.rmdir(os.path.join(marker, "inside"))
            os.rmdir(marker)

            # The marker after a company switch: everything of the site is gone.
            desk.write_data("clear-browsing.pending", "1")
            seen, cookie = self.run_once(desk, chat)
            self.assertFalse(os.path.exists(marker))
            self.assertEqual((seen["stored"], cookie), (None, ""))

            # And only once.
            seen, cookie = self.run_once(desk, chat)
            self.assertEqual((seen["stored"], cookie), ("yes", "sid=abc"))


if __name__ == "__main__":
    unittest.main()

"""Notifications through dunst, their activation, and the close-to-tray hint:
the real program, a real notification server, observed over D-Bus and X11."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import desktop_peers as peers  # noqa: E402
from desktop_peers import e2e  # noqa: E402

HINT = "창을 닫아도 오른쪽 아래 아이콘에서 계속 실행됩니다. 종료는 아이콘 메뉴에서 하세요."
LONG_TITLE = "".join(chr(0xAC00 + i) for i in range(100))


def notify_args(call):
    """(summary, body, actions, suppress-sound value) of one monitored Notify."""
    strings = re.findall(r'^\s*string "(.*)"$', call, re.M)
    sound = re.search(r'string "suppress-sound"\s*variant\s*(\w+ \w+)', call)
    actions = re.search(r"array \[\s*((?:string \".*\"\s*)*)\]", call)
    return {"app": strings[0], "icon": strings[1], "summary": strings[2], "body": strings[3],
            "actions": re.findall(r'string "(.*)"', actions.group(1)) if actions else [],
            "suppress_sound": sound.group(1) if sound else None}


class Notifications(unittest.TestCase):
    def setUp(self):
        self.desk = e2e.Desktop()
        self.addCleanup(self.desk.close)
        peers.start_dunst(self.desk)
        self.calls = peers.watch_notify_calls(self.desk)
        self.chat = peers.Messenger(self.desk)
        self.app = self.desk.start()
        self.chat.wait_loaded()
        self.wid = self.desk.main_window()

    def dunst(self, *args):
        return self.desk.x(["dunstctl", *args]).strip()

    def wait_calls(self, n):
        return peers.wait(lambda: len(self.calls()) >= n and self.calls(), what="%d Notify calls" % n)

    def viewable(self):
        return self.desk.window_info(self.wid)["viewable"]

    def close_window(self):
        """A close request through the window manager (openbox's Alt+F4 sends
        WM_DELETE_WINDOW)."""
        self.desk.x(["xdotool", "windowactivate", "--sync", self.wid])
        peers.wait(lambda: self.desk.active_window() == self.wid, what="the window to be active")
        self.desk.x(["xdotool", "key", "alt+F4"])
        peers.wait(lambda: not self.viewable(), what="the window to hide")
        self.assertTrue(self.app.alive())

    def activate_newest(self):
        peers.wait(lambda: self.dunst("count", "displayed") == "1", what="one notification on screen")
        self.dunst("action", "0")

    def test_content_is_text_silent_and_separate(self):
        cases = [  # title, body, what dunst receives as summary and body
            (LONG_TITLE, "본문", LONG_TITLE[:80], "본문"),
            ("<b>&", "a < b & c", "<b>&", "a &lt; b &amp; c"),  # dunst announces body-markup
            ("빈 본문", "", "빈 본문", ""),
            ("빈 본문", "", "빈 본문", ""),
        ]
        for title, body, _, _ in cases:
            self.assertEqual(self.chat.invoke("desktop_notify", {"title": title, "body": body, "channelId": 1}),
                             {"ok": True, "value": None})
        got = [notify_args(c) for c in self.wait_calls(len(cases))]
        self.assertEqual(len(got), len(cases))
        for (title, _, summary, body), args in zip(cases, got):
            with self.subTest(title=title):
                self.assertEqual(args["app"], "벨노르 메신저")
                self.assertEqual(args["icon"], "kr.velnor.messenger")
                self.assertEqual(args["summary"], summary)
                self.assertEqual(args["body"], body)
                self.assertEqual(args["actions"], ["default", "열기"])
                self.assertEqual(args["suppress_sound"], "boolean true")
        # Every call is its own notification, the two equal ones included.
        peers.wait(lambda: self.dunst("count", "displayed") == str(len(cases)),
                       what="all on screen, not %s" % self.dunst("count", "displayed"))

    def test_activation_shows_the_window_and_opens_the_channel(self):
        # First close ever: hidden, and the hint once.
        self.close_window()
        hint = notify_args(self.wait_calls(1)[-1])
        self.assertEqual((hint["summary"], hint["body"]), ("벨노르 메신저", HINT))
        self.assertEqual(self.desk.x(["cat", self.desk.data_file("tray-hint.shown")]), "1")

        # The hint's activation shows the window and dispatches nothing.
        self.activate_newest()
        peers.wait(self.viewable, what="the window shown by the hint")

        for channel in (7, -1):
            with self.subTest(channel=channel):
                self.close_window()
                self.dunst("close-all")
                before = len(self.calls())
                self.chat.invoke("desktop_notify", {"title": "새 메시지", "body": "안녕", "channelId": channel})
                self.wait_calls(before + 1)
                self.activate_newest()
                peers.wait(self.viewable, what="the window shown")
                peers.wait(lambda: self.desk.active_window() == self.wid, what="the window focused")
                peers.wait(lambda: channel in self.chat.events(), what="the open-channel event")
        # Later closes showed no second hint; the events were exactly the two.
        self.assertEqual(sum(1 for c in self.calls() if notify_args(c)["body"] == HINT), 1)
        self.assertEqual(self.chat.events(), [7, -1])
        self.assertTrue(all(notify_args(c)["suppress_sound"] == "boolean true" for c in self.calls()))
        self.assertTrue(all(r["type"] == "number" for r in self.chat.reports() if "event" in r))

        # Without the marker the next close shows the hint again.
        os.remove(self.desk.data_file("tray-hint.shown"))
        self.close_window()
        peers.wait(lambda: sum(1 for c in self.calls() if notify_args(c)["body"] == HINT) == 2,
                       what="the hint again")


if __name__ == "__main__":
    unittest.main()

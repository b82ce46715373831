"""The tray item with xfce4-panel as watcher and host: registration, clicks,
the menu, tooltip and icon, the launcher entry and the attention request."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import desktop_peers as peers  # noqa: E402
from desktop_peers import e2e  # noqa: E402

ASSETS = os.path.join(e2e.SOURCE_DIR, "assets", "tray")
PLAIN = peers.png_argb(os.path.join(ASSETS, "default_tray_image.png"))
DOT = peers.png_argb(os.path.join(ASSETS, "default_tray_image_dot.png"))


class TrayDesktop(unittest.TestCase):
    def start(self, *args, company=True, icon_png=None):
        self.desk = e2e.Desktop()
        self.addCleanup(self.desk.close)
        self.bus = peers.start_panel(self.desk)
        self.chat = peers.Messenger(self.desk, icon_png=icon_png) if company else None
        self.app = self.desk.start(*args)
        self.item = peers.registered_item(self.bus)
        if company:
            self.chat.wait_loaded()
        # A window that was never shown has no X window yet.
        self.wid = None if "--hidden" in args else self.desk.main_window()

    def viewable(self):
        return self.desk.window_info(self.wid)["viewable"]

    def hide_window(self):
        self.desk.x(["xdotool", "windowactivate", "--sync", self.wid])
        peers.wait(lambda: self.desk.active_window() == self.wid, what="the window to be active")
        self.desk.x(["xdotool", "key", "alt+F4"])
        peers.wait(lambda: not self.viewable(), what="the window to hide")

    def wait_tray(self, tooltip, icon):
        peers.wait(lambda: self.item.tooltip() == tooltip and self.item.icon() == icon,
                       what="tooltip %r, now %r" % (tooltip, self.item.tooltip()))


class Tray(TrayDesktop):
    def test_registered_item_shows_the_state(self):
        self.start()
        self.bus.listen("com.canonical.Unity.LauncherEntry", "Update")
        for name, want in [("Id", "kr.velnor.messenger"), ("Title", "벨노르 메신저"),
                           ("Category", "ApplicationStatus"), ("Status", "Active"), ("ItemIsMenu", False)]:
            self.assertEqual(self.item.prop(name), want, name)

        # (what the page does, tooltip, icon)
        steps = [
            (None, "벨노르 메신저 — 한빛", PLAIN),
            (("badge", 3), "벨노르 메신저 — 한빛 (안읽음 3)", DOT),
            (("go", "/login"), "벨노르 메신저 — 한빛 (로그인 필요)", DOT),
            (("badge", 0), "벨노르 메신저 — 한빛 (로그인 필요)", DOT),
            (("go", "/chat-window"), "벨노르 메신저 — 한빛", PLAIN),
            (("badge", 12), "벨노르 메신저 — 한빛 (안읽음 12)", DOT),
        ]
        for action, tooltip, icon in steps:
            with self.subTest(action=action):
                if action and action[0] == "badge":
                    self.assertEqual(self.chat.invoke("desktop_set_badge", {"count": action[1]})["ok"], True)
                elif action:
                    self.chat.go(action[1])
                self.wait_tray(tooltip, icon)

        # The launcher gets the number itself.
        update = self.bus.wait_signal("Update", lambda a: a[1].get("count") == 12)
        self.assertEqual(update[0], "application://kr.velnor.messenger.desktop")
        self.assertTrue(update[1]["count-visible"])

        # Attention only while the window is not focused.
        self.desk.x(["xdotool", "windowactivate", "--sync", self.wid])
        peers.wait(lambda: self.desk.active_window() == self.wid, what="focus")
        self.chat.invoke("desktop_flash")
        self.assertNotIn("urgen", self.desk.x(["xprop", "-id", self.wid, "WM_HINTS"]).lower())
        self.desk.x(["xdotool", "windowminimize", "--sync", self.wid])
        peers.wait(lambda: self.desk.active_window() != self.wid, what="the window to lose focus")
        self.chat.invoke("desktop_flash")
        peers.wait(lambda: "urgen" in self.desk.x(["xprop", "-id", self.wid, "WM_HINTS"]).lower(),
                       what="the urgency hint")
        self.bus.wait_signal("Update", lambda a: a[1].get("urgent") is True and a[1].get("count") == 12)

    def test_brand_icon_replaces_the_default_one(self):
        self.start(icon_png=peers.solid_png(48, 48, (0, 128, 0, 255)))
        brand = (48, 48, bytes((255, 0, 128, 0)) * 48 * 48)
        self.wait_tray("벨노르 메신저 — 한빛", brand)
        self.chat.invoke("desktop_set_badge", {"count": 1})
        peers.wait(lambda: self.item.icon()[:2] == (48, 48) and self.item.icon() != brand,
                       what="the dot on the brand icon")
        w, h, argb = self.item.icon()
        # r = 10.56, centre (36.44, 11.56): (36, 11) is red, the far corner untouched.
        self.assertEqual(argb[(11 * w + 36) * 4:(11 * w + 36) * 4 + 4], bytes((255, 239, 68, 68)))
        self.assertEqual(argb[(47 * w) * 4:(47 * w) * 4 + 4], bytes((255, 0, 128, 0)))

    def test_clicks_and_menu_items(self):
        self.start(company=False)
        self.assertEqual(self.item.tooltip(), "벨노르 메신저")
        self.assertEqual(self.item.icon(), PLAIN)

        # A left click on the icon in the panel shows the hidden window.
        self.hide_window()
        self.assertTrue(self.app.alive())
        self.desk.x(["xdotool", "mousemove", "12", "16", "click", "1"])
        peers.wait(self.viewable, what="the window after a left click")

        # A right click opens the panel's menu, not the window; the items are
        # chosen in that menu with the keyboard.
        self.hide_window()
        self.choose_in_panel_menu(1)  # 열기
        peers.wait(self.viewable, what="the window from the open item")

        entry = os.path.join(self.desk.config_home, "autostart", "kr.velnor.messenger.desktop")
        for _ in range(2):
            was = self.item.toggle_state("PC 켜면 자동 실행")
            self.assertEqual(was == 1, os.path.exists(entry))
            self.choose_in_panel_menu(3)
            peers.wait(lambda: self.item.toggle_state("PC 켜면 자동 실행") == 1 - was, what="the check mark")
            self.assertEqual(os.path.exists(entry), was == 0)

        # What a host sends for the same menu over dbusmenu.
        labels = [c[1].get("label") or c[1].get("type") for c in self.item.layout()[2]]
        self.assertEqual(labels, ["열기", "회사 변경 (로그아웃)", "separator", "PC 켜면 자동 실행",
                                  "separator", "종료"])
        self.hide_window()
        self.item.click_grouped("열기")
        peers.wait(self.viewable, what="the window from a grouped event")

        self.hide_window()
        self.choose_in_panel_menu(4)  # 종료
        self.assertEqual(self.app.proc.wait(timeout=20), 0)

    def menu_windows(self):
        # The panel's tray plugin runs in the panel's plugin wrapper process.
        ids = self.desk.x(["xdotool", "search", "--onlyvisible", "--class", "wrapper-2.0"]).split()
        return [w for w in ids if self.desk.window_info(w)["height"] > 40]

    def choose_in_panel_menu(self, position):
        """Right click on the icon, then the `position`-th item (separators
        do not count) with Down and Return."""
        shown = self.viewable()
        self.desk.x(["xdotool", "mousemove", "200", "300"])
        self.desk.x(["xdotool", "mousemove", "12", "16"])
        self.desk.x(["xdotool", "click", "3"])
        peers.wait(self.menu_windows, what="the panel's menu")
        self.assertEqual(self.viewable(), shown, "a right click must not show the window")
        for _ in range(position):
            self.desk.x(["xdotool", "key", "Down"])
        self.desk.x(["xdotool", "key", "Return"])
        peers.wait(lambda: not self.menu_windows(), what="the menu to close")

    def test_switch_company_restarts_without_the_company(self):
        self.start("--hidden")
        old_pid = self.app.proc.pid
        marker = self.desk.data_file("clear-browsing.pending")
        self.desk.x(["xdotool", "mousemove", "12", "16", "click", "3"])
        peers.wait(self.menu_windows, what="the panel's menu")
        self.desk.x(["xdotool", "key", "Down", "Down", "Return"])  # 회사 변경 (로그아웃)
        # The new process removes the marker once it starts; catch it before.
        content = peers.wait(lambda: os.path.exists(marker) and open(marker).read(), interval=0.002,
                                 what="the pending clear")
        self.assertEqual(content, "1")
        self.assertEqual(self.app.proc.wait(timeout=20), 0)
        self.assertFalse(os.path.exists(self.desk.data_file("workspace.json")))
        new = peers.wait(lambda: [p for p in self.desk.processes() if p != old_pid], what="the new process")
        self.addCleanup(lambda: [os.kill(p, 15) for p in self.desk.processes()])
        with open("/proc/%d/cmdline" % new[0], "rb") as f:
            self.assertEqual(f.read().split(b"\0")[1:-1], [b"--hidden"])
        # No company: the code page shows even with --hidden, and the new
        # item says so.
        self.item = peers.registered_item(self.bus)
        peers.wait(lambda: any(self.desk.window_info(w)["viewable"] for w in self.desk.windows()),
                       what="the code page window")
        peers.wait(lambda: self.item.tooltip() == "벨노르 메신저", what="the plain tooltip")

    def test_registers_again_when_the_panel_restarts(self):
        self.start(company=False)
        first = self.item.name
        peers.stop_panel(self.desk, self.bus)
        self.assertTrue(self.app.alive())
        peers.start_panel(self.desk)
        self.assertEqual(peers.registered_item(self.bus).name, first)
        # Back on the watcher, the stand-in XEmbed icon is gone again: one icon.
        peers.wait(lambda: not peers.tray_icon_windows(self.desk), what="no second icon")


class XEmbedTray(unittest.TestCase):
    def setUp(self):
        self.desk = e2e.Desktop()
        self.addCleanup(self.desk.close)

    def test_without_a_watcher_the_icon_sits_in_an_xembed_tray(self):
        peers.start_xembed_tray(self.desk)
        app = self.desk.start()
        wid = self.desk.main_window()
        self.assertNotIn("org.kde.StatusNotifierWatcher", peers.Bus(self.desk).names())
        icon = peers.wait(lambda: peers.tray_icon_windows(self.desk), what="the embedded icon")[0]
        x, y = peers.window_centre(self.desk, icon)
        viewable = lambda: self.desk.window_info(wid)["viewable"]  # noqa: E731

        def hide():
            self.desk.x(["xdotool", "windowactivate", "--sync", wid])
            peers.wait(lambda: self.desk.active_window() == wid, what="the window to be active")
            self.desk.x(["xdotool", "key", "alt+F4"])
            peers.wait(lambda: not viewable(), what="the window to hide")

        def menu():
            ids = self.desk.x(["xdotool", "search", "--onlyvisible", "--class", "velnor-messenger"]).split()
            return [w for w in ids if w != wid and self.desk.window_info(w)["height"] > 40
                    and self.desk.window_info(w)["width"] < 600]

        hide()
        self.desk.x(["xdotool", "mousemove", str(x), str(y), "click", "1"])
        peers.wait(viewable, what="the window after a left click")

        for position, done in ((1, viewable), (4, lambda: app.proc.poll() == 0)):
            hide()
            self.desk.x(["xdotool", "mousemove", "200", "300"])
            self.desk.x(["xdotool", "mousemove", str(x), str(y), "click", "3"])
            peers.wait(menu, what="the icon's menu")
            self.assertFalse(viewable())
            self.desk.x(["xdotool", "key", *(["Down"] * position), "Return"])
            peers.wait(done, what="menu item %d" % position)

    def test_no_tray_at_all_still_starts(self):
        app = self.desk.start()
        self.desk.main_window()
        bus = peers.Bus(self.desk)
        peers.wait(lambda: any(n.startswith("org.kde.StatusNotifierItem-") for n in bus.names()),
                       what="the item waiting for a watcher")
        self.assertTrue(app.alive())


if __name__ == "__main__":
    unittest.main()

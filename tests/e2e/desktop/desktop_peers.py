"""The desktop's own parts for the tray, notification and launcher tests:
dunst as notification server, xfce4-panel as tray watcher and host, a D-Bus
client to look at the program the way those parts do, and a messenger page
that the test drives command by command."""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "harness"))
import velnor_e2e as e2e  # noqa: E402

import gi  # noqa: E402
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SNI = "org.kde.StatusNotifierItem"


def wait(predicate, timeout=60.0, interval=0.1, what="condition"):
    """The harness's polling wait with room for a loaded shared machine."""
    return e2e.wait_until(predicate, timeout=timeout, interval=interval, what=what)

MENU = "com.canonical.dbusmenu"

# One panel at the top left holding only the system tray (which is both the
# StatusNotifierWatcher and a host, and an XEmbed tray).
PANEL_XML = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""

DUNSTRC = """[global]
    markup = full
    stack_duplicates = false
    notification_limit = 0
    format = "<b>%s</b>\\n%b"
[urgency_low]
    timeout = 0
[urgency_normal]
    timeout = 0
[urgency_critical]
    timeout = 0
"""


class Bus:
    """A client connection to the desktop's session bus."""

    def __init__(self, desk):
        self.conn = Gio.DBusConnection.new_for_address_sync(
            desk.bus, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.signals = []

    def call(self, dest, path, iface, method, args=None, reply=None):
        v = self.conn.call_sync(dest, path, iface, method, args, reply, Gio.DBusCallFlags.NONE, 5000, None)
        return v.unpack() if v is not None else None

    def names(self):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames")[0]

    def prop(self, dest, path, iface, name):
        return self.call(dest, path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (iface, name)))[0]

    def listen(self, iface, member):
        """Collects the signals from now on; read them with pump()."""
        def got(_c, sender, path, _i, _m, params):
            self.signals.append((member, sender, path, params.unpack()))
        self.conn.signal_subscribe(None, iface, member, None, None, Gio.DBusSignalFlags.NONE, got)

    def pump(self):
        ctx = GLib.MainContext.default()
        while ctx.iteration(False):
            pass
        return self.signals

    def wait_signal(self, member, predicate=lambda args: True, timeout=60):
        def find():
            for m, _s, _p, args in self.pump():
                if m == member and predicate(args):
                    return args or True
            return None
        return wait(find, timeout=timeout, interval=0.05, what="signal " + member)


class TrayItem:
    """The program's StatusNotifierItem as a host sees it."""

    def __init__(self, bus, service):
        self.bus = bus
        self.name, _, path = service.partition("/")
        self.path = "/" + path if path else "/StatusNotifierItem"

    def prop(self, name):
        return self.bus.prop(self.name, self.path, SNI, name)

    def tooltip(self):
        return self.prop("ToolTip")[2]

    def icon(self):
        """(width, height, ARGB bytes) of the first pixmap."""
        w, h, data = self.prop("IconPixmap")[0]
        return w, h, bytes(data)

    def activate(self):
        self.bus.call(self.name, self.path, SNI, "Activate", GLib.Variant("(ii)", (5, 5)))

    def menu_path(self):
        return self.prop("Menu")

    def layout(self):
        return self.bus.call(self.name, self.menu_path(), MENU, "GetLayout",
                             GLib.Variant("(iias)", (0, -1, [])))[1]

    def menu_id(self, label):
        for child in self.layout()[2]:
            if child[1].get("label") == label:
                return child[0]
        raise AssertionError("no menu item " + label)

    def toggle_state(self, label):
        return self.bus.call(self.name, self.menu_path(), MENU, "GetProperty",
                             GLib.Variant("(is)", (self.menu_id(label), "toggle-state")))[0]

    def click_grouped(self, label):
        """What a real host (libdbusmenu) sends for a click: EventGroup."""
        self.bus.call(self.name, self.menu_path(), MENU, "EventGroup",
                      GLib.Variant("(a(isvu))", ([(self.menu_id(label), "clicked", GLib.Variant("i", 0), 0)],)))

    def click(self, label):
        self.bus.call(self.name, self.menu_path(), MENU, "Event",
                      GLib.Variant("(isvu)", (self.menu_id(label), "clicked", GLib.Variant("i", 0), 0)))


def start_panel(desk):
    """xfce4-panel with the systray plugin; returns the bus client once the
    watcher is up."""
    d = os.path.join(desk.config_home, "xfce4", "xfconf", "xfce-perchannel-xml")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "xfce4-panel.xml"), "w") as f:
        f.write(PANEL_XML)
    desk.panel = subprocess.Popen(["xfce4-panel", "--disable-wm-check"], env=desk.env(),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desk._procs.append(desk.panel)
    bus = Bus(desk)
    wait(lambda: "org.kde.StatusNotifierWatcher" in bus.names(), what="the panel's tray watcher")
    return bus


def registered_item(bus, timeout=60):
    def find():
        items = bus.prop("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                         "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")
        return items[0] if items else None
    return TrayItem(bus, wait(find, timeout=timeout, what="the tray item's registration"))


def stop_panel(desk, bus):
    desk.x(["xfce4-panel", "--quit"])
    desk.panel.wait(timeout=20)
    wait(lambda: "org.kde.StatusNotifierWatcher" not in bus.names(), what="the watcher to go")


def start_xembed_tray(desk):
    """trayer: a tray of the older XEmbed kind only, with no watcher."""
    desk._procs.append(subprocess.Popen(
        ["trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "120",
         "--heighttype", "pixel", "--height", "32"],
        env=desk.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    wait(lambda: desk.x(["xdotool", "search", "--onlyvisible", "--class", "trayer"]).split(),
                   what="the XEmbed tray")


def tray_icon_windows(desk):
    """The program's icon windows embedded in an XEmbed tray (small, shown)."""
    out = []
    for w in desk.windows(only_visible=True):
        info = desk.window_info(w)
        if info["viewable"] and 0 < info["width"] <= 64:
            out.append(w)
    return out


def window_centre(desk, wid):
    g = dict(kv.split("=") for kv in desk.x(["xdotool", "getwindowgeometry", "--shell", wid]).split())
    return int(g["X"]) + int(g["WIDTH"]) // 2, int(g["Y"]) + int(g["HEIGHT"]) // 2


def start_dunst(desk):
    d = os.path.join(desk.config_home, "dunst")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "dunstrc"), "w") as f:
        f.write(DUNSTRC)
    desk._procs.append(subprocess.Popen(["dunst", "-config", os.path.join(d, "dunstrc")], env=desk.env(),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    bus = Bus(desk)
    wait(lambda: "org.freedesktop.Notifications" in bus.names(), what="dunst")
    return bus


def watch_notify_calls(desk):
    """dbus-monitor on every Notify call; returns a function listing the
    calls so far as (summary, body, [actions], {hints}, timeout)."""
    log = os.path.join(desk.root, "notify-monitor.txt")
    with open(log, "w") as out:
        proc = subprocess.Popen(["dbus-monitor", "--session",
                                 "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
                                env=desk.env(), stdout=out, stderr=subprocess.DEVNULL)
    desk._procs.append(proc)
    time.sleep(0.5)  # the monitor is in place once it has become one

    def calls():
        with open(log, encoding="utf-8", errors="replace") as f:
            text = f.read()
        return [c for c in text.split("method call")[1:] if "member=Notify" in c]
    return calls


# A messenger page that runs the commands the test appends to /cmd, one at a
# time, and reports each result and every open-channel event to /report.
CONTROLLED_PAGE = """<!doctype html><meta charset=utf-8><title>chat</title><body>chat<script>
%(report)s
window.addEventListener("velnor-desktop:open-channel",
  e => report({event: e.detail.channelId, type: typeof e.detail.channelId}));
let seen = Number(sessionStorage.getItem("seen") || 0);
async function poll() {
  try {
    const list = await (await fetch("/cmd", {cache: "no-store"})).json();
    while (seen < list.length) {
      const c = list[seen++];
      sessionStorage.setItem("seen", String(seen));
      if (c.go) { location.href = c.go; return; }
      let res;
      try { res = {ok: true, value: await window.__velnor_ipc.invoke(c.name, c.args)}; }
      catch (e) { res = {ok: false, error: String(e)}; }
      await report({cmd: seen - 1, res: res});
    }
  } catch (e) {}
  setTimeout(poll, 150);
}
report({loaded: location.pathname}).then(poll);
</script>"""


class Messenger:
    """The company's server with the controlled page at /chat-window and
    /login, saved as the current company."""

    def __init__(self, desk, name="한빛", icon_png=None):
        self.server = desk.server("chat")
        self.commands = []
        self.extra = []
        if icon_png is not None:
            self.extra.append({"path": "/icon.png", "headers": {"Content-Type": "image/png"},
                               "body_base64": __import__("base64").b64encode(icon_png).decode()})
        self._publish()
        desk.save_workspace(code="hanbit", name=name, base_url=self.server.origin,
                            icon_url=self.server.url("/icon.png") if icon_png is not None else None)

    def _publish(self):
        page = CONTROLLED_PAGE % {"report": e2e.report_script()}
        self.server.set_routes([
            e2e.html_route("/chat-window", page), e2e.html_route("/login", page),
            {"path": "/cmd", "headers": {"Content-Type": "application/json", "Cache-Control": "no-store"},
             "body": json.dumps(self.commands)},
            {"path": "/report", "method": "POST", "body": "ok"},
        ] + self.extra)

    def reports(self):
        return self.server.posted("/report")

    def wait_loaded(self, path="/chat-window", timeout=60):
        try:
            wait(lambda: {"loaded": path} in self.reports(), timeout=timeout, what="the page at " + path)
        except AssertionError as e:
            raise AssertionError("%s; the server saw %s" % (e, self.server.paths()[-5:])) from None

    def invoke(self, name, args=None, timeout=30):
        """Runs one command in the page; returns its result."""
        index = len(self.commands)
        self.commands.append({"name": name, "args": args or {}})
        self._publish()
        return e2e.wait_until(lambda: next((r["res"] for r in self.reports() if r.get("cmd") == index), None),
                              timeout=timeout, what="command " + name)

    def go(self, path):
        self.commands.append({"go": path})
        self._publish()
        self.wait_loaded(path)

    def events(self):
        return [r["event"] for r in self.reports() if "event" in r]


def png_argb(path):
    """(width, height, ARGB bytes) of a PNG file, as a tray item carries it."""
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    p = GdkPixbuf.Pixbuf.new_from_file(path)
    assert p.get_has_alpha() and p.get_n_channels() == 4
    w, h, stride = p.get_width(), p.get_height(), p.get_rowstride()
    px = p.get_pixels()
    out = bytearray()
    for y in range(h):
        row = px[y * stride:y * stride + w * 4]
        for x in range(w):
            r, g, b, a = row[x * 4:x * 4 + 4]
            out += bytes((a, r, g, b))
    return w, h, bytes(out)


def solid_png(width, height, rgba):
    """A one-colour RGBA PNG."""
    import struct
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes(rgba) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

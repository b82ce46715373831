"""Page-to-native calls from the company's messenger page and from a foreign
iframe inside it: permission by the engine-supplied origin, argument rules."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "harness"))
import velnor_e2e as e2e  # noqa: E402

IPC = "velnor-ipc://local.invalid/"

# Raw bodies, sent with fetch straight to the bridge scheme: JSON.stringify
# could not write 1.0.
BADGE_BODIES = {
    "ok": '{"count":3}',
    "negative": '{"count":-1}',
    "too_big": '{"count":4294967296}',
    "fraction": '{"count":2.5}',
    "whole_float": '{"count":1.0}',
    "string": '{"count":"3"}',
}

MESSENGER = """<!doctype html><meta charset=utf-8><title>chat</title>
<iframe id=f></iframe>
<script>
%(report)s
async function viaBridge(name, args) {
  try { return {ok: true, value: await window.__velnor_ipc.invoke(name, args)}; }
  catch (e) { return {ok: false, error: String(e)}; }
}
async function raw(name, body, headers) {
  try {
    const r = await fetch(%(ipc)s + name, {method: "POST", body: body, headers: headers || {}});
    return {ok: r.ok, text: await r.text()};
  } catch (e) { return {ok: false, text: "fetch failed: " + e}; }
}
(async () => {
  const out = {};
  out.set_badge = await viaBridge("desktop_set_badge", {count: 2});
  out.flash = await viaBridge("desktop_flash", {});
  out.open_workspace = await viaBridge("open_workspace", {code: "acme"});
  out.app_version = await viaBridge("app_version", {});
  out.notify_without_channel = await viaBridge("desktop_notify", {title: "t", body: "b"});
  out.unknown = await viaBridge("Desktop_Flash", {});
  out.raw = {};
  const bodies = %(bodies)s;
  for (const k of Object.keys(bodies)) out.raw[k] = await raw("desktop_set_badge", bodies[k]);
  // A content type that makes the engine ask first (CORS preflight).
  out.preflighted = await raw("desktop_set_badge", '{"count":5}', {"Content-Type": "application/json"});
  await report(out);
  document.getElementById("f").src = %(frame)s;
})();
</script>"""

FRAME = """<!doctype html><meta charset=utf-8><title>frame</title><script>
%(report)s
(async () => {
  const out = {bridge: typeof window.__velnor_ipc};
  for (const [name, args] of [["desktop_set_badge", {count: 1}], ["desktop_flash", {}],
      ["desktop_notify", {title: "t", body: "b", channelId: 1}], ["open_workspace", {code: "acme"}],
      ["app_version", {}]]) {
    try { out[name] = {ok: true, value: await window.__velnor_ipc.invoke(name, args)}; }
    catch (e) { out[name] = {ok: false, error: String(e)}; }
  }
  await report(out);
})();
</script>"""


class MessengerCalls(unittest.TestCase):
    def test_calls_are_checked_by_origin_and_arguments(self):
        with e2e.Desktop() as desk:
            foreign = desk.server("foreign")
            chat = desk.server("chat")
            foreign.set_routes([e2e.html_route("/frame", FRAME % {"report": e2e.report_script()}),
                                {"path": "/report", "method": "POST", "body": "ok"}])
            chat.set_routes([
                e2e.html_route("/chat-window", MESSENGER % {
                    "report": e2e.report_script(), "ipc": json.dumps(IPC),
                    "bodies": json.dumps(BADGE_BODIES), "frame": json.dumps(foreign.url("/frame"))}),
                {"path": "/report", "method": "POST", "body": "ok"},
            ])
            ws = desk.save_workspace(code="acme", name="ACME", base_url=chat.origin)
            desk.directory([{"code": "acme", "name": "ACME", "baseUrl": chat.origin, "chatPath": "/chat-window"}])
            desk.start()

            got = e2e.wait_until(lambda: chat.posted("/report"), timeout=90, what="the messenger's report")[0]
            self.assertEqual(got["set_badge"], {"ok": True, "value": None})
            self.assertEqual(got["flash"], {"ok": True, "value": None})
            self.assertFalse(got["open_workspace"]["ok"], got)
            self.assertIn("not allowed", got["open_workspace"]["error"])
            self.assertFalse(got["app_version"]["ok"], "the version is for the local page only")
            self.assertFalse(got["notify_without_channel"]["ok"])
            self.assertIn('"channelId"', got["notify_without_channel"]["error"])
            self.assertIn("not found", got["unknown"]["error"])

            self.assertEqual(got["raw"]["ok"], {"ok": True, "text": "null"})
            self.assertEqual(got["preflighted"], {"ok": True, "text": "null"})
            for case in ("negative", "too_big", "fraction", "whole_float", "string"):
                with self.subTest(count=BADGE_BODIES[case]):
                    self.assertFalse(got["raw"][case]["ok"])
                    self.assertIn('"count"', got["raw"][case]["text"])

            # The foreign iframe still loads, gets the bridge object, and every
            # call is refused: its origin is its own.
            frame = e2e.wait_until(lambda: foreign.posted("/report"), timeout=90, what="the frame's report")[0]
            self.assertEqual(frame["bridge"], "object")
            for name in ("desktop_set_badge", "desktop_flash", "desktop_notify", "open_workspace", "app_version"):
                with self.subTest(frame_call=name):
                    self.assertFalse(frame[name]["ok"], frame[name])
                    self.assertIn("not allowed", frame[name]["error"])


if __name__ == "__main__":
    unittest.main()

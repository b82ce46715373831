#!/usr/bin/env bash
# Sets up the machine, builds a demo build of the app, starts the demo company
# server on 127.0.0.1 and runs the app against it. Type the company code
# "demo". The demo build trusts only the demo server's own CA besides the
# system store, and keeps its data in build-demo/profile, not in your real
# profile. Stop the app through its tray menu ("종료"); the server stops with it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

BUILD=build-demo
PORT=${VELNOR_DEMO_PORT:-47901}
STATE=$PWD/$BUILD/demo-state
python3 tools/demo/demo_server.py --state-dir "$STATE" --init-ca

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELNOR_BUILD_TESTS=OFF \
  -DVELNOR_EXTRA_CA_PEM_FILE="$STATE/ca.pem" \
  -DVELNOR_DIRECTORY_ENDPOINT="https://127.0.0.1:$PORT/api/desktop/workspaces" \
  -DVELNOR_UPDATE_MANIFEST_ENDPOINT="https://127.0.0.1:$PORT/storage/v1/object/public/desktop-releases/latest.json"
cmake --build "$BUILD"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "벨노르 메신저: no display found (DISPLAY and WAYLAND_DISPLAY are empty)." >&2
  echo "Run this command from a desktop session, or inside a virtual one, for example:" >&2
  echo "  xvfb-run -a -s '-screen 0 1280x900x24' dbus-run-session -- ./scripts/run.sh" >&2
  exit 1
fi

profile=$PWD/$BUILD/profile
mkdir -p "$profile/data" "$profile/config" "$profile/cache"
python3 tools/demo/demo_server.py --state-dir "$STATE" --port "$PORT" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
echo "Demo company server on https://127.0.0.1:$PORT — type the company code: demo"
status=0
XDG_DATA_HOME=$profile/data XDG_CONFIG_HOME=$profile/config XDG_CACHE_HOME=$profile/cache \
  "./$BUILD/src/platform/linux/velnor-messenger" "$@" || status=$?
# Switching company restarts the app as a new process; keep serving it.
while pgrep -f "$PWD/$BUILD/src/platform/linux/velnor-messenger" >/dev/null 2>&1 ||
      pgrep -f "^./$BUILD/src/platform/linux/velnor-messenger" >/dev/null 2>&1; do
  sleep 1
done
exit $status

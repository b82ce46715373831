#!/usr/bin/env bash
# Sets up the machine, builds the app and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELNOR_BUILD_TESTS=OFF
cmake --build build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are empty)." >&2
  echo "Run it on a desktop session, or inside a virtual one:" >&2
  echo "  xvfb-run -a dbus-run-session -- ./build/src/platform/linux/velnor-messenger" >&2
  exit 1
fi
exec ./build/src/platform/linux/velnor-messenger "$@"

#!/usr/bin/env bash
# Sets up the machine, builds a test build and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

BUILD=${VELNOR_TEST_BUILD_DIR:-build-test}
werror=OFF
if [ -n "${CI:-}" ]; then werror=ON; fi

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELNOR_WERROR=$werror -DVELNOR_TEST_BUILD=ON
cmake --build "$BUILD"
ctest --test-dir "$BUILD" --output-on-failure -j2 --timeout 600

if [ -x tests/browser/run.sh ]; then
  tests/browser/run.sh
fi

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
ctest --test-dir "$BUILD" --output-on-failure -j2 --timeout 600 -LE e2e
# The end-to-end tests drive a whole desktop (Xvfb, window manager, D-Bus
# peers, web engine processes) and share the fixed test directory port, so
# they run one at a time; a run that a slow machine tripped gets a second go.
ctest --test-dir "$BUILD" --output-on-failure --timeout 900 -L e2e --repeat until-pass:2

# The unit and integration tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer. No -Werror here: GCC's flow warnings misfire on
# instrumented code.
ASAN_BUILD=${VELNOR_TEST_ASAN_DIR:-build-test-asan}
cmake -S . -B "$ASAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELNOR_WERROR=OFF -DVELNOR_TEST_BUILD=ON -DVELNOR_SANITIZE=address,undefined
cmake --build "$ASAN_BUILD"
LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt" \
  ctest --test-dir "$ASAN_BUILD" --output-on-failure -j2 --timeout 900 -LE "e2e|browser|packaging"

# Every fuzz target for a few seconds, after replaying its past findings.
FUZZ_BUILD=${VELNOR_TEST_FUZZ_DIR:-build-test-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELNOR_FUZZ=ON -DVELNOR_TEST_BUILD=ON -DVELNOR_BUILD_TESTS=OFF -DVELNOR_BUILD_LINUX_SHELL=OFF
cmake --build "$FUZZ_BUILD" --target fuzz_url fuzz_png fuzz_workspace_json fuzz_dispatch \
  fuzz_update_manifest fuzz_minisign fuzz_corpora
fuzz/run.sh "$FUZZ_BUILD" 5

if [ -x tests/browser/run.sh ]; then
  tests/browser/run.sh
fi

#!/usr/bin/env bash
# Browser tests of the company code page. Installs the pinned test
# dependencies on first use only, so later runs work offline.
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -d node_modules/playwright-core ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
exec node --test code_page.test.js

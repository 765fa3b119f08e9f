#!/usr/bin/env bash
# The page's server on its own (Node's test runner, no packages), then the browser tests:
# puppeteer-core from the npm registry (pinned by package-lock.json) into
# tests/web/node_modules when missing, then the tests against build-web/ (scripts/web.sh
# --build-only makes it): the page's own, then reaching moments of the show.
set -euo pipefail
cd "$(dirname "$0")"
node --test serve_test.mjs
if [ ! -d node_modules/puppeteer-core ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
cpu/cpu_conversions.sh
node browser_test.mjs "${1:-../../build-web}"
exec node seek_test.mjs "${1:-../../build-web}"

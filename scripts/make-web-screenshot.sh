#!/usr/bin/env bash
# Builds the browser build and takes the README's picture of the page in the tests' headless
# Chromium, into docs/screenshots/browser-cube-orbit.png (overwriting it).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build-web.sh" >/dev/null
node "$root/tests/web/pageScreenshot.mjs" "$root/docs/screenshots/browser-cube-orbit.png"

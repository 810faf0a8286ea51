#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless on its own X server.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" default
cd "$root"
# Tests that need no sound card use OpenAL's null output; a test may choose another.
export ALSOFT_DRIVERS=null
"$root/scripts/with-xvfb.sh" ctest --preset default --parallel 4 "$@"
"$root/scripts/run-sanitized-tests.sh" "$@"

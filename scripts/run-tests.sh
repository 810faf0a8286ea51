#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless on its own X server:
# as built, then built with the sanitizers (run-sanitized-tests.sh). Each step ends with a line
# saying how long it took.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib/test-steps.sh
source "$root/scripts/lib/test-steps.sh"
timedStep "installing the packages" "$root/scripts/install-deps.sh"
timedStep "the build (default)" "$root/scripts/build.sh" default
cd "$root"
# Tests that need no sound card use OpenAL's null output; a test may choose another.
export ALSOFT_DRIVERS=null
timedStep "the first pass (as built)" \
    "$root/scripts/with-xvfb.sh" ctest --preset default --parallel "$testJobs" "$@"
"$root/scripts/run-sanitized-tests.sh" "$@"

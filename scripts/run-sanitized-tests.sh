#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs that build's tests
# headless on their own X server. The sanitize test preset runs the tests of the program's own
# C++: it leaves out by label the long full run and the tests of scripts, of the page, of the
# Windows exe and on Debian roots, which the first pass runs; and it sets the sanitizers' options
# and suppressions.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib/test-steps.sh
source "$root/scripts/lib/test-steps.sh"
timedStep "the build (sanitize)" "$root/scripts/build.sh" sanitize
cd "$root"
export ALSOFT_DRIVERS=null
timedStep "the sanitized pass" \
    "$root/scripts/with-xvfb.sh" ctest --preset sanitize --parallel "$testJobs" "$@"

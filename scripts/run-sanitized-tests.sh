#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs that build's tests
# headless on their own X server. The sanitize test preset leaves out the long full run and sets
# the sanitizers' options and suppressions.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" sanitize
cd "$root"
export ALSOFT_DRIVERS=null
"$root/scripts/with-xvfb.sh" ctest --preset sanitize --parallel 4 "$@"
